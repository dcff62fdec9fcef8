import QtQuick
import QtQuick.Controls
import Plumquill

// The statistic chips (Processed, Deleted, Remaining, and the invoice counts when shown),
// centred and wrapping onto further lines; the home screen and the processing screen show it.
Item {
    id: root
    property var chips
    implicitHeight: chipFlow.implicitHeight
    Flow {
        id: chipFlow
        readonly property int perLine: Math.max(1, Math.floor((parent.width + spacing) / (74 + 12 + spacing)))
        width: Math.min(parent.width, Math.min(chipRepeater.count, perLine) * (74 + 12 + spacing) - spacing)
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 10
        Repeater {
            id: chipRepeater
            model: root.chips
            delegate: Rectangle {
                required property string label
                required property string valueText
                required property bool loading
                required property bool failed
                required property bool glowing
                objectName: "chip_" + label
                width: 74 + 12
                height: 60 + 12
                radius: 10
                color: "transparent"
                border.color: AppTheme.outlineVariant
                Item {
                    anchors.fill: parent
                    anchors.margins: 6
                    Item {
                        anchors.top: parent.top
                        anchors.left: parent.left
                        anchors.right: parent.right
                        height: 34
                        ProgressCircle {
                            anchors.centerIn: parent
                            visible: loading
                            color: AppTheme.primary
                        }
                        AppIcon {
                            objectName: "chipError"
                            anchors.centerIn: parent
                            width: 22
                            height: 22
                            visible: failed
                            name: "error_outline"
                            color: AppTheme.error
                            ToolTip.visible: failed && chipErrorHover.hovered
                            ToolTip.text: "Couldn't check this count"
                            HoverHandler { id: chipErrorHover }
                        }
                        Label {
                            objectName: "chipValue"
                            anchors.centerIn: parent
                            visible: !loading && !failed
                            text: valueText
                            textFormat: Text.PlainText
                            font.pixelSize: 22
                            color: glowing ? "#C62828" : AppTheme.onSurface
                        }
                    }
                    Label {
                        anchors.bottom: parent.bottom
                        anchors.left: parent.left
                        anchors.right: parent.right
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: label
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: AppTheme.onSurfaceVariant
                    }
                }
            }
        }
    }
}
