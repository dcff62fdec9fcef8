import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Tax": whether a tax is tracked, its name, whether amounts include it and its default rate.
Item {
    id: page
    objectName: "taxSetupStep"
    property OnboardingController controller
    implicitHeight: column.implicitHeight + 48

    ColumnLayout {
        id: column
        x: 24
        y: 24
        width: page.width - 48
        spacing: 8

        Label { Layout.fillWidth: true; wrapMode: Text.Wrap; text: "Do you need to track a tax like GST?"; font.pixelSize: 18; font.weight: Font.DemiBold; color: AppTheme.onSurface }
        PlainLabel {
            Layout.fillWidth: true
            text: "If you need to record a tax — like GST or VAT — on your receipts, choose its name below and set the rate. Leave it set to \"None\" if you don't need to track a tax at all — you can turn this on later from Settings if you change your mind."
            color: AppTheme.onSurfaceVariant
        }
        Label { text: "Tax name"; color: AppTheme.onSurfaceVariant; font.pixelSize: 12 }
        PlainComboBox {
            objectName: "taxNameBox"
            Layout.preferredWidth: 240
            model: page.controller.taxOptions
            currentIndex: page.controller.taxOptions.indexOf(page.controller.taxOption)
            onActivated: function (index) { page.controller.chooseTaxOption(page.controller.taxOptions[index]) }
        }
        PlainLabel {
            objectName: "customTaxNameLabel"
            visible: page.controller.showCustomTaxName
            text: "Custom tax name"
            font.pixelSize: 12
            color: AppTheme.onSurfaceVariant
        }
        TextField {
            objectName: "customTaxNameField"
            visible: page.controller.showCustomTaxName
            Layout.fillWidth: true
            Accessible.name: "Custom tax name"
            placeholderText: "e.g. Levy, Duty"
            onVisibleChanged: if (visible) text = page.controller.taxNameText
            Component.onCompleted: text = page.controller.taxNameText
            onTextEdited: page.controller.setTaxNameText(text)
        }
        PlainLabel {
            objectName: "taxNameError"
            visible: page.controller.taxNameError !== ""
            text: page.controller.taxNameError
            font.pixelSize: 12
            color: AppTheme.error
        }
        Switch {
            objectName: "taxInclusiveSwitch"
            visible: page.controller.showTaxDetails
            Layout.fillWidth: true
            checked: page.controller.taxInclusive
            onToggled: page.controller.setTaxInclusive(checked)
            // With a text the style puts the switch at the left, beside the texts, not over them.
            text: page.controller.inclusiveTitle
            contentItem: Column {
                leftPadding: 56
                PlainLabel { width: parent.width - parent.leftPadding; text: page.controller.inclusiveTitle; color: AppTheme.onSurface }
                PlainLabel { width: parent.width - parent.leftPadding; text: page.controller.inclusiveSubtitle; font.pixelSize: 12; color: AppTheme.onSurfaceVariant }
            }
        }
        PlainLabel { visible: page.controller.showTaxDetails; Layout.fillWidth: true; text: page.controller.rateLabel; color: AppTheme.onSurfaceVariant; font.pixelSize: 12 }
        TextField {
            objectName: "taxRateField"
            visible: page.controller.showTaxDetails
            Layout.preferredWidth: 160
            placeholderText: "e.g. 10"
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            Component.onCompleted: text = page.controller.taxRateText
            onTextEdited: page.controller.setTaxRateText(text)
        }
        PlainLabel {
            objectName: "taxRateError"
            visible: page.controller.showTaxDetails && page.controller.taxRateError !== ""
            text: page.controller.taxRateError
            font.pixelSize: 12
            color: AppTheme.error
        }
        PlainLabel {
            visible: page.controller.showTaxDetails
            Layout.fillWidth: true
            text: "Used to auto-fill new receipts — always overridable on an individual receipt"
            font.pixelSize: 12
            color: AppTheme.onSurfaceVariant
        }
    }
}
