import QtQuick
import Plumquill

// An edge hint that the view scrolls further that way: a dark fade along the edge with a pulsing
// red arrow. Never takes pointer input, so the content under it stays usable.
Item {
    id: root
    // "up", "down", "left" or "right"
    property string direction: "down"
    property bool shown: false
    readonly property bool vertical: direction === "up" || direction === "down"
    width: vertical ? (parent ? parent.width : 0) : 56
    height: vertical ? 56 : (parent ? parent.height : 0)
    x: direction === "right" && parent ? parent.width - width : 0
    y: direction === "down" && parent ? parent.height - height : 0
    enabled: false
    opacity: shown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 200 } }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: root.vertical ? Gradient.Vertical : Gradient.Horizontal
            GradientStop {
                position: 0
                color: root.direction === "up" || root.direction === "left" ? Qt.rgba(0, 0, 0, 0.45) : "transparent"
            }
            GradientStop {
                position: 1
                color: root.direction === "up" || root.direction === "left" ? "transparent" : Qt.rgba(0, 0, 0, 0.45)
            }
        }
    }
    PulsingGlow {
        haloColor: "red"
        haloWidth: 50
        haloHeight: 50
        active: root.shown
        anchors.horizontalCenter: root.vertical ? parent.horizontalCenter : undefined
        anchors.verticalCenter: root.vertical ? undefined : parent.verticalCenter
        anchors.top: root.direction === "up" ? parent.top : undefined
        anchors.topMargin: 4
        anchors.bottom: root.direction === "down" ? parent.bottom : undefined
        anchors.bottomMargin: 4
        anchors.left: root.direction === "left" ? parent.left : undefined
        anchors.leftMargin: 4
        anchors.right: root.direction === "right" ? parent.right : undefined
        anchors.rightMargin: 4
        AppIcon {
            width: 40
            height: 40
            name: "arrow_" + root.direction
            color: "red"
        }
    }
}
