import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The crop screen of a camera photo: the photo with the crop rectangle and its four yellow
// corner handles, and Done. Leaving with Back crops nothing.
Rectangle {
    id: root
    objectName: "cropScreen"
    property CropController controller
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
                onClicked: Navigator.pop()
            }
            Label {
                Layout.fillWidth: true
                text: "Crop receipt"
                textFormat: Text.PlainText
                font.pixelSize: 20
                color: AppTheme.appBarForeground
            }
            AppTextButton {
                objectName: "cropDoneButton"
                text: "Done"
                enabled: !root.controller.cropping
                foregroundColor: enabled ? AppTheme.appBarForeground : AppTheme.disabledForeground
                onClicked: root.controller.done()
            }
        }
    }

    Item {
        id: area
        anchors { top: appBar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
        // The photo fitted into the area, keeping its aspect ratio.
        readonly property real imageAspect: root.controller.hasImage ? root.controller.imageWidth / root.controller.imageHeight : 1
        readonly property real fitWidth: Math.min(width, height * imageAspect)
        readonly property real fitHeight: fitWidth / imageAspect

        ReceiptImageItem {
            id: photo
            objectName: "cropPhoto"
            width: area.fitWidth
            height: area.fitHeight
            anchors.centerIn: parent
            image: root.controller.image
        }
        Rectangle {
            id: cropFrame
            objectName: "cropFrame"
            x: photo.x + root.controller.cropRect.x * photo.width
            y: photo.y + root.controller.cropRect.y * photo.height
            width: root.controller.cropRect.width * photo.width
            height: root.controller.cropRect.height * photo.height
            color: "transparent"
            border.color: "white"
            border.width: 2
        }
        Repeater {
            model: [{ edges: "left|top", fx: 0, fy: 0 }, { edges: "right|top", fx: 1, fy: 0 },
                    { edges: "left|bottom", fx: 0, fy: 1 }, { edges: "right|bottom", fx: 1, fy: 1 }]
            Rectangle {
                id: handle
                required property var modelData
                objectName: "cropHandle"
                width: 8
                height: 8
                radius: 4
                color: "#FFEB3B"
                x: cropFrame.x + modelData.fx * cropFrame.width - width / 2
                y: cropFrame.y + modelData.fy * cropFrame.height - height / 2
                MouseArea {
                    anchors.centerIn: parent
                    width: 32
                    height: 32
                    onPositionChanged: (mouse) => {
                        const p = mapToItem(photo, mouse.x, mouse.y)
                        root.controller.dragHandle(handle.modelData.edges, p.x / photo.width, p.y / photo.height)
                    }
                }
            }
        }
    }

    AppDialog {
        objectName: "croppingDialog"
        closePolicy: Popup.NoAutoClose
        visible: root.controller.cropping
        contentItem: RowLayout {
            spacing: 16
            BusyIndicator { Layout.preferredWidth: 20; Layout.preferredHeight: 20; running: parent.visible }
            Label { text: "Cropping photo…"; color: AppTheme.dialogTextColor }
        }
    }
}
