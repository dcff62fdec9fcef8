import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Generating invoice": the four steps of a save, done ones ticked, the running one spinning.
// Neither a tap outside nor Escape closes it; the save does.
AppDialog {
    id: root
    objectName: "generationDialog"
    property InvoiceCreateController controller
    title: controller ? controller.generationTitle : ""
    closePolicy: Popup.NoAutoClose
    width: Math.min(380, parent ? parent.width - 32 : 380)
    parent: Overlay.overlay

    contentItem: ColumnLayout {
        spacing: 14
        Column {
            id: stepRows
            Layout.fillWidth: true
            spacing: 14
            Repeater {
                model: root.controller ? root.controller.generationRows : []
                delegate: RowLayout {
                    required property var modelData
                    required property int index
                    objectName: "stepRow" + index
                    width: stepRows.width
                    spacing: 12
                    Item {
                        implicitWidth: 20
                        implicitHeight: 20
                        // The new indicator scales in as the state changes.
                        scale: 1
                        Behavior on scale { enabled: !Motion.reducedMotion; NumberAnimation { duration: 220; easing.type: Easing.OutBack } }
                        AppIcon {
                            anchors.fill: parent
                            visible: modelData.state === "done"
                            name: "check_circle"
                            color: AppTheme.primary
                        }
                        ProgressCircle {
                            anchors.centerIn: parent
                            visible: modelData.state === "inProgress"
                            color: AppTheme.dialogTextColor
                            lineWidth: 2
                        }
                        Rectangle {
                            anchors.centerIn: parent
                            visible: modelData.state === "pending"
                            width: 16
                            height: 16
                            radius: 8
                            color: "transparent"
                            border.width: 1.5
                            border.color: Qt.tint(AppTheme.dialogTextColor, Qt.rgba(AppTheme.dialogBackground.r, AppTheme.dialogBackground.g, AppTheme.dialogBackground.b, 0.3))
                        }
                    }
                    PlainLabel {
                        objectName: "stepLabel" + index
                    Layout.fillWidth: true
                        text: modelData.label
                        color: modelData.state === "pending"
                               ? Qt.tint(AppTheme.dialogTextColor, Qt.rgba(AppTheme.dialogBackground.r, AppTheme.dialogBackground.g, AppTheme.dialogBackground.b, 0.45))
                               : AppTheme.dialogTextColor
                        font.pixelSize: 15
                    }
                }
            }
        }
    }
}
