import QtQuick
import QtQuick.Controls
import Plumquill

// One action of the processing screen's app bar: a round button with a glyph and a tooltip.
ToolButton {
    id: control
    property string glyph: ""
    property string tip: ""
    property bool working: false
    property color glyphColor: AppTheme.appBarForeground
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
        Label {
            anchors.centerIn: parent
            visible: !control.working
            text: control.glyph
            font.pixelSize: 20
            color: control.enabled ? control.glyphColor : AppTheme.disabledForeground
        }
    }
}
