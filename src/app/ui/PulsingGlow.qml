import QtQuick
import Plumquill

// A child with a repeating halo behind it: every 2400 ms the halo grows from 0.7 to 1.55 times
// its size and fades out in the first 1680 ms. Inactive, a faint halo rests behind the child.
Item {
    id: root
    default property alias content: holder.data
    property color haloColor: "red"
    property bool active: true
    property real haloWidth: 50
    property real haloHeight: 50
    property real cycle: 0
    implicitWidth: Math.max(holder.childrenRect.width, haloWidth)
    implicitHeight: Math.max(holder.childrenRect.height, haloHeight)

    NumberAnimation on cycle {
        id: pulse
        from: 0
        to: 1
        duration: 2400
        loops: Animation.Infinite
        running: root.active
    }
    onActiveChanged: if (!active) cycle = 0

    Rectangle {
        objectName: "halo"
        anchors.centerIn: parent
        width: root.haloWidth
        height: root.haloHeight
        radius: Math.min(width, height) / 2
        color: root.haloColor
        scale: Motion.pulseScale(root.cycle)
        opacity: Motion.pulseOpacity(root.cycle)
    }
    Item {
        id: holder
        anchors.centerIn: parent
        width: childrenRect.width
        height: childrenRect.height
    }
}
