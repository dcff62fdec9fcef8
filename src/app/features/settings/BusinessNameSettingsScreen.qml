import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Business Name".
SettingsPage {
    id: root
    objectName: "businessNameSettingsScreen"
    property BusinessNameSettingsController controller
    readonly property bool ready: controller !== null
    title: "Business Name"

    PlainLabel {
        Layout.fillWidth: true
        text: "Shown on the home screen and lets you tell this project apart from any others you manage."
        font.pixelSize: 13
        color: AppTheme.onSurfaceVariant
    }
    PlainLabel {
        objectName: "businessNameLabel"
        text: "Business name"
        font.pixelSize: 12
        color: AppTheme.onSurfaceVariant
    }
    TextField {
        objectName: "businessNameField"
        Layout.fillWidth: true
        Accessible.name: "Business name"
        selectByMouse: true
        focus: true
        text: root.ready ? root.controller.name : ""
        onTextEdited: root.controller.name = text
        onAccepted: if (root.controller.canSave) root.controller.handleSave()
        Component.onCompleted: forceActiveFocus()
    }
    PlainLabel {
        objectName: "businessNameError"
        visible: root.ready && root.controller.nameError !== ""
        text: root.ready ? root.controller.nameError : ""
        font.pixelSize: 12
        color: AppTheme.error
    }
    LiftButton {
        objectName: "saveButton"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 8
        text: "Save"
        enabled: root.ready && root.controller.canSave
        onClicked: root.controller.handleSave()
    }
    SettingsFooter {
        controller: root.controller
        contextLabel: "Business Name"
    }
}
