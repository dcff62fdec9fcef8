import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The tax editor, titled with the tax's name.
SettingsPage {
    id: root
    objectName: "taxSettingsScreen"
    property TaxSettingsController controller
    readonly property bool ready: controller !== null
    title: ready ? controller.title : "Tax"

    PlainLabel {
        Layout.fillWidth: true
        text: "Every country/region calls this something different \u2014 pick yours from the list, or choose Custom to type your own. Choose None to not track tax at all."
        font.pixelSize: 13
        color: AppTheme.onSurfaceVariant
    }
    Label { text: "Tax name"; color: AppTheme.onSurfaceVariant; font.pixelSize: 12 }
    PlainComboBox {
        objectName: "taxNameBox"
        Layout.preferredWidth: 260
        model: root.ready ? root.controller.presets : []
        currentIndex: root.ready ? root.controller.presets.indexOf(root.controller.choice) : -1
        onActivated: function (index) { root.controller.choose(root.controller.presets[index]) }
    }
    PlainLabel {
        objectName: "customTaxNameLabel"
        visible: root.ready && root.controller.customShown
        text: "Custom tax name"
        font.pixelSize: 12
        color: AppTheme.onSurfaceVariant
    }
    TextField {
        objectName: "customTaxNameField"
        visible: root.ready && root.controller.customShown
        Layout.fillWidth: true
        Accessible.name: "Custom tax name"
        placeholderText: "e.g. Levy, Duty"
        selectByMouse: true
        text: root.ready ? root.controller.taxName : ""
        onTextEdited: root.controller.taxName = text
    }
    PlainLabel {
        objectName: "taxNameError"
        visible: root.ready && root.controller.taxNameError !== ""
        text: root.ready ? root.controller.taxNameError : ""
        font.pixelSize: 12
        color: AppTheme.error
    }
    Switch {
        objectName: "taxInclusiveSwitch"
        visible: root.ready && root.controller.taxShown
        Layout.fillWidth: true
        checked: root.ready && root.controller.inclusive
        onToggled: root.controller.inclusive = checked
        // With a text the style puts the switch at the left, beside the texts, not over them.
        text: root.ready ? root.controller.inclusiveTitle : ""
        contentItem: Column {
            leftPadding: 56
            PlainLabel { width: parent.width - parent.leftPadding; text: root.ready ? root.controller.inclusiveTitle : ""; color: AppTheme.onSurface }
            PlainLabel {
                width: parent.width - parent.leftPadding
                text: root.ready ? root.controller.inclusiveSubtitle : ""
                font.pixelSize: 12
                color: AppTheme.onSurfaceVariant
            }
        }
    }
    PlainLabel {
        visible: root.ready && root.controller.taxShown
        Layout.fillWidth: true
        text: root.ready ? root.controller.rateLabel : ""
        color: AppTheme.onSurfaceVariant
        font.pixelSize: 12
    }
    TextField {
        objectName: "taxRateField"
        visible: root.ready && root.controller.taxShown
        Layout.preferredWidth: 160
        placeholderText: "e.g. 10"
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        selectByMouse: true
        text: root.ready ? root.controller.rate : ""
        onTextEdited: root.controller.rate = text
    }
    PlainLabel {
        objectName: "taxRateError"
        visible: root.ready && root.controller.taxShown && root.controller.rateError !== ""
        text: root.ready ? root.controller.rateError : ""
        font.pixelSize: 12
        color: AppTheme.error
    }
    PlainLabel {
        visible: root.ready && root.controller.taxShown
        Layout.fillWidth: true
        text: "Used to auto-fill new receipts \u2014 always overridable on an individual receipt"
        font.pixelSize: 12
        color: AppTheme.onSurfaceVariant
    }
    LiftButton {
        objectName: "saveButton"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 8
        text: "Save"
        enabled: root.ready && root.controller.canSave
        onClicked: root.controller.handleSaveTax()
    }
    PlainLabel {
        objectName: "saveAgainNote"
        visible: root.ready && root.controller.saveAgainNote !== ""
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: root.ready ? root.controller.saveAgainNote : ""
        font.pixelSize: 12
        color: AppTheme.error
    }
    SettingsFooter {
        controller: root.controller
        contextLabel: "Tax"
    }
}
