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
    // Space kept free at each side for the edge hints, so nothing of the content sits under
    // them (a row of tabs); 0 lays the hints over the content's edges.
    property int hintGutter: 0
    // Whether the view still keeps to its end: cleared by the user's first scroll.
    property bool keepingToEnd: startAtEnd
    readonly property bool showLeft: flick.contentX > 0.5
    readonly property bool showRight: flick.contentX < flick.contentWidth - flick.width - 0.5
    clip: true

    Flickable {
        id: flick
        objectName: "horizontalFlickable"
        anchors.fill: parent
        anchors.leftMargin: root.hintGutter
        anchors.rightMargin: root.hintGutter
        // Nothing of the content shows in the gutters, where the hints sit.
        clip: true
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        // Content that fits has nothing to move: the view then takes no wheel turn, leaving it to
        // the page around it (a Flickable swallows wheel events even when it cannot move).
        interactive: contentWidth > width + 0.5
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.horizontal: ScrollBar {
            // Always visible while there is something to scroll to; a table that fits shows no
            // empty track across it.
            policy: flick.contentWidth > flick.width + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            onPressedChanged: if (pressed) root.keepingToEnd = false
        }
        onMovementStarted: root.keepingToEnd = false
        onContentWidthChanged: root.followEnd()
        onWidthChanged: root.followEnd()

        WheelHandler {
            // A mouse wheel turn scrolls sideways; trackpads keep the view's own handling.
            // Content that fits has nothing to scroll: the turn is left to the page around it,
            // or a page made mostly of tables could not be scrolled with the wheel at all
            // (a handler that sees the turn takes it, even when it sets it unaccepted).
            acceptedDevices: PointerDevice.Mouse
            enabled: flick.interactive
            onWheel: function (event) {
                const delta = event.angleDelta.x !== 0 ? event.angleDelta.x : event.angleDelta.y
                const maximum = Math.max(0, flick.contentWidth - flick.width)
                if (delta === 0)
                    return
                root.keepingToEnd = false
                flick.contentX = Math.max(0, Math.min(maximum, flick.contentX - delta))
                event.accepted = true
            }
        }
    }
    ScrollHintIndicator {
        objectName: "leftHint"; direction: "left"; shown: root.showLeft
        width: root.hintGutter > 0 ? root.hintGutter : 56
    }
    ScrollHintIndicator {
        objectName: "rightHint"; direction: "right"; shown: root.showRight
        width: root.hintGutter > 0 ? root.hintGutter : 56
    }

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
