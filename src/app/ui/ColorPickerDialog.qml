import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The picker of the colour row: a saturation-and-value area over a hue slider. "Done" accepts
// the pending colour; "Cancel" or a tap outside keeps everything as it was.
AppDialog {
    id: dialog
    property color pendingColor: "white"
    property real hue: 0
    property real saturation: 0
    property real brightness: 1
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    function openWith(c) {
        hue = Math.max(0, c.hsvHue)
        saturation = c.hsvSaturation
        brightness = c.hsvValue
        pendingColor = c
        open()
    }
    function update() { pendingColor = Qt.hsva(hue, saturation, brightness, 1) }

    contentItem: ColumnLayout {
        spacing: 12
        Item {
            id: area
            objectName: "saturationValueArea"
            Layout.preferredWidth: 300
            Layout.preferredHeight: 300 * 0.8
            Rectangle {
                anchors.fill: parent
                radius: 4
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "white" }
                    GradientStop { position: 1; color: Qt.hsva(dialog.hue, 1, 1, 1) }
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: 4
                gradient: Gradient {
                    GradientStop { position: 0; color: "transparent" }
                    GradientStop { position: 1; color: "black" }
                }
            }
            Rectangle {
                width: 14; height: 14; radius: 7
                color: "transparent"
                border.color: "white"; border.width: 2
                x: dialog.saturation * area.width - 7
                y: (1 - dialog.brightness) * area.height - 7
            }
            MouseArea {
                anchors.fill: parent
                function pick(mouse) {
                    dialog.saturation = Math.max(0, Math.min(1, mouse.x / width))
                    dialog.brightness = 1 - Math.max(0, Math.min(1, mouse.y / height))
                    dialog.update()
                }
                onPressed: function (mouse) { pick(mouse) }
                onPositionChanged: function (mouse) { pick(mouse) }
            }
        }
        Item {
            id: hueBar
            objectName: "hueSlider"
            Layout.preferredWidth: 300
            Layout.preferredHeight: 18
            Rectangle {
                anchors.fill: parent
                radius: 9
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0 / 6; color: "#FF0000" }
                    GradientStop { position: 1 / 6; color: "#FFFF00" }
                    GradientStop { position: 2 / 6; color: "#00FF00" }
                    GradientStop { position: 3 / 6; color: "#00FFFF" }
                    GradientStop { position: 4 / 6; color: "#0000FF" }
                    GradientStop { position: 5 / 6; color: "#FF00FF" }
                    GradientStop { position: 6 / 6; color: "#FF0000" }
                }
            }
            Rectangle {
                width: 18; height: 18; radius: 9
                color: Qt.hsva(dialog.hue, 1, 1, 1)
                border.color: "white"; border.width: 2
                x: dialog.hue * (hueBar.width - width)
            }
            MouseArea {
                anchors.fill: parent
                function pick(mouse) {
                    dialog.hue = Math.max(0, Math.min(1, mouse.x / width))
                    dialog.update()
                }
                onPressed: function (mouse) { pick(mouse) }
                onPositionChanged: function (mouse) { pick(mouse) }
            }
        }
    }
    footer: DialogButtonBox {
        alignment: Qt.AlignRight
        background: null
        AppTextButton {
            objectName: "cancelButton"
            text: "Cancel"
            foregroundColor: AppTheme.primary
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        LiftButton {
            objectName: "doneButton"
            text: "Done"
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
}
