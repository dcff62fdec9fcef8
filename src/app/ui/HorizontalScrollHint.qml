import QtQuick
import QtQuick.Controls
import Plumquill

// A horizontally scrolling area for wide tables: always-visible scroll bar, dragging with any
// mouse, the mouse wheel scrolling sideways, and edge hints while more lies that way.
// With startAtEnd the view keeps to its right end while its content and size settle (content
// often arrives after the view is made) until the user scrolls it; scrollToEnd() starts that again.
Item {
    id: root
    default property alias content: flick.flickableData
    property alias contentWidth: flick.contentWidth
    property alias contentX: flick.contentX
    property bool startAtEnd: false
    // Whether the view still keeps to its end: cleared by the user's first scroll.
    property bool keepingToEnd: startAtEnd
    readonly property bool showLeft: flick.contentX > 0.5
    readonly property bool showRight: flick.contentX < flick.contentWidth - flick.width - 0.5
    clip: true

    Flickable {
        id: flick
        objectName: "horizontalFlickable"
        anchors.fill: parent
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.horizontal: ScrollBar {
            policy: ScrollBar.AlwaysOn
            onPressedChanged: if (pressed) root.keepingToEnd = false
        }
        onMovementStarted: root.keepingToEnd = false
        onContentWidthChanged: root.followEnd()
        onWidthChanged: root.followEnd()

        WheelHandler {
            // A mouse wheel turn scrolls sideways; trackpads keep the view's own handling.
            acceptedDevices: PointerDevice.Mouse
            onWheel: function (event) {
                const delta = event.angleDelta.x !== 0 ? event.angleDelta.x : event.angleDelta.y
                if (delta === 0)
                    return
                const maximum = Math.max(0, flick.contentWidth - flick.width)
                root.keepingToEnd = false
                flick.contentX = Math.max(0, Math.min(maximum, flick.contentX - delta))
                event.accepted = true
            }
        }
    }
    ScrollHintIndicator { objectName: "leftHint"; direction: "left"; shown: root.showLeft }
    ScrollHintIndicator { objectName: "rightHint"; direction: "right"; shown: root.showRight }

    // Shows the right end now and keeps to it until the user scrolls again.
    function scrollToEnd() {
        keepingToEnd = true
        followEnd()
    }
    function followEnd() {
        if (keepingToEnd)
            Qt.callLater(moveToEnd)
    }
    function moveToEnd() {
        if (keepingToEnd)
            flick.contentX = Math.max(0, flick.contentWidth - flick.width)
    }

    Component.onCompleted: followEnd()
}
