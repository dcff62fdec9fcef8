import QtQuick
import QtQuick.Controls
import Plumquill

// One action of a receipt screen's app bar or image controls: a round button with a drawn
// icon (or a plain text glyph) and a tooltip. Icons are drawn, so they show without any
// symbol font installed.
ToolButton {
    id: control
    property string iconName: ""
    property string glyph: ""
    property string tip: ""
    property bool working: false
    property color glyphColor: AppTheme.appBarForeground
    readonly property color shownColor: control.enabled ? control.glyphColor : AppTheme.disabledForeground
    implicitWidth: 44
    implicitHeight: 44
    ToolTip.visible: hovered && tip !== ""
    ToolTip.text: tip
    ToolTip.delay: 500
    Accessible.name: tip

    contentItem: Item {
        BusyIndicator {
            anchors.centerIn: parent
            width: 20
            height: 20
            visible: control.working
            running: control.working
        }
        AppIcon {
            objectName: "actionIcon"
            anchors.centerIn: parent
            width: 22
            height: 22
            visible: !control.working && control.iconName !== ""
            name: control.iconName
            color: control.shownColor
        }
        Label {
            anchors.centerIn: parent
            visible: !control.working && control.iconName === ""
            text: control.glyph
            font.pixelSize: 20
            color: control.shownColor
        }
    }
}
