import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Import Receipts by Email": the user's own forwarding address, with a copy button.
Item {
    id: page
    objectName: "emailForwardingSetupStep"
    property OnboardingController controller
    implicitHeight: column.implicitHeight + 48

    ColumnLayout {
        id: column
        x: 24
        y: 24
        width: page.width - 48
        spacing: 0

        Label { Layout.fillWidth: true; wrapMode: Text.Wrap; text: "Import receipts by email"; font.pixelSize: 22; color: AppTheme.onSurface }
        PlainLabel {
            Layout.fillWidth: true
            Layout.topMargin: 12
            text: "Forward or filter receipt emails — from suppliers, online orders, anywhere — to your own address below, and they land straight in \"Receipts To Be Processed\". Entirely optional: press Next to skip, and set this up anytime later from Settings."
            color: AppTheme.onSurfaceVariant
        }
        ProgressCircle {
            objectName: "emailLoading"
            visible: page.controller.emailState === "loading"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 44
            Layout.bottomMargin: 24
            color: AppTheme.primary
        }
        PlainLabel {
            objectName: "emailFailed"
            visible: page.controller.emailState === "failed"
            Layout.fillWidth: true
            Layout.topMargin: 20
            text: "Couldn't generate an address right now — you can set this up anytime later from Settings."
            color: AppTheme.onSurface
        }
        Rectangle {
            visible: page.controller.emailState === "ready"
            Layout.fillWidth: true
            Layout.topMargin: 20
            Layout.preferredHeight: 64
            radius: 12
            color: AppTheme.surfaceContainer
            RowLayout {
                anchors.fill: parent
                anchors.margins: 16
                TextEdit {
                    objectName: "emailAddress"
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    text: page.controller.emailAddress
                    font.family: "monospace"
                    font.pointSize: 16
                    color: AppTheme.onSurface
                }
                ToolButton {
                    objectName: "copyAddressButton"
                    ToolTip.visible: hovered
                    ToolTip.text: "Copy"
                    onClicked: page.controller.copyAddress()
                    AppIcon { anchors.centerIn: parent; width: 20; height: 20; name: "copy"; color: AppTheme.onSurfaceVariant }
                }
            }
        }
    }
}
