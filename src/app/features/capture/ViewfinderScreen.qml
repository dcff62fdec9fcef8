import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The camera's viewfinder: the live preview to frame the receipt, Capture and Cancel. Leaving
// with Back or Cancel takes no photo.
Rectangle {
    id: root
    objectName: "viewfinderScreen"
    property ViewfinderController controller
    color: AppTheme.surface

    Rectangle {
        id: appBar
        anchors { top: parent.top; left: parent.left; right: parent.right }
        height: 56
        color: AppTheme.appBarBackground
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 8
            ToolButton {
                objectName: "backButton"
                Accessible.name: "Back"
                contentItem: AppIcon { name: "arrow_left"; color: AppTheme.appBarForeground; implicitWidth: 22; implicitHeight: 22 }
                onClicked: root.controller.cancel()
            }
            Label {
                Layout.fillWidth: true
                text: "Take a photo"
                textFormat: Text.PlainText
                elide: Text.ElideNone
                font.pixelSize: 20
                color: AppTheme.appBarForeground
            }
        }
    }

    Item {
        id: area
        anchors { top: appBar.bottom; left: parent.left; right: parent.right; bottom: buttons.top; margins: 16 }
        // The preview fitted into the area, keeping its aspect ratio.
        readonly property real imageAspect: root.controller.hasPreview
                                            ? root.controller.previewWidth / root.controller.previewHeight : 1
        readonly property real fitWidth: Math.min(width, height * imageAspect)
        readonly property real fitHeight: fitWidth / imageAspect

        ReceiptImageItem {
            objectName: "viewfinderPreview"
            visible: root.controller.hasPreview && root.controller.phase !== "failed"
            width: area.fitWidth
            height: area.fitHeight
            anchors.centerIn: parent
            image: root.controller.preview
        }

        ColumnLayout {
            objectName: "viewfinderStarting"
            anchors.centerIn: parent
            width: Math.min(parent.width, 320)
            visible: root.controller.phase === "starting" || root.controller.phase === "capturing"
            spacing: 12
            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                running: parent.visible
            }
            Label {
                objectName: "viewfinderStatus"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.controller.statusText
                textFormat: Text.PlainText
                color: root.controller.hasPreview ? "white" : AppTheme.onSurface
                style: root.controller.hasPreview ? Text.Outline : Text.Normal
                styleColor: "black"
            }
        }

        Label {
            objectName: "viewfinderFailed"
            anchors.centerIn: parent
            width: Math.min(parent.width, 400)
            visible: root.controller.phase === "failed"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.controller.errorText
            textFormat: Text.PlainText
            color: AppTheme.error
        }
    }

    ColumnLayout {
        id: buttons
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
        spacing: 8
        Label {
            objectName: "viewfinderCaptureError"
            Layout.fillWidth: true
            visible: root.controller.phase === "ready" && root.controller.errorText !== ""
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.controller.errorText
            textFormat: Text.PlainText
            color: AppTheme.error
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 16
            LiftOutlinedButton {
                objectName: "viewfinderCancelButton"
                text: "Cancel"
                onClicked: root.controller.cancel()
            }
            LiftButton {
                objectName: "captureButton"
                text: "Capture"
                iconName: "camera"
                visible: root.controller.phase !== "failed"
                enabled: root.controller.canCapture
                busy: root.controller.phase === "capturing"
                onClicked: root.controller.capture()
            }
        }
    }
}
