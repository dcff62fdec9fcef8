import QtQuick
import Plumquill

// A button with a halo in the primary colour that swells over a second and fades back over the
// next, for as long as it is shown; the button alone where the platform asks for reduced motion.
// The button goes inside and fills it.
Item {
    id: root
    default property alias content: holder.data
    property bool reducedMotion: false
    property real glow: 0
    readonly property bool glowing: !reducedMotion
    implicitWidth: holder.children.length > 0 ? holder.children[0].implicitWidth : 0
    implicitHeight: holder.children.length > 0 ? holder.children[0].implicitHeight : 0

    GlowHalo {
        objectName: "glowHalo"
        visible: root.glowing
        anchors.fill: parent
        anchors.margins: -margin
        color: AppTheme.primary
        radius: 24
        glow: root.glow
    }
    Item {
        id: holder
        anchors.fill: parent
    }
    SequentialAnimation on glow {
        running: root.glowing && root.visible
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: 1000 }
        NumberAnimation { from: 1; to: 0; duration: 1000 }
    }
}
