import QtQuick
import QtQuick.Controls
import Plumquill

// An image fitted inside its box that zooms in place: pinch, or the wheel with Control held
// (the plain wheel too with wheelZooms), up to maxScale, and drags to pan while zoomed. A tap
// that was not a drag is reported.
Item {
    id: root
    property var image
    property alias maxScale: zoom.maxScale
    property bool wheelZooms: false
    readonly property real zoomScale: zoom.scale
    signal tapped()
    clip: true

    OverlayTransform { id: zoom }

    Item {
        id: content
        objectName: "zoomContent"
        width: root.width
        height: root.height
        transformOrigin: Item.TopLeft
        transform: [
            Scale { xScale: zoom.scale; yScale: zoom.scale },
            Translate { x: zoom.translateX; y: zoom.translateY }
        ]
        ReceiptImageItem {
            objectName: "zoomImage"
            readonly property real ratio: root.image && root.image.height > 0 ? root.image.width / root.image.height : 1
            anchors.centerIn: parent
            width: Math.min(parent.width, parent.height * ratio)
            height: width / ratio
            image: root.image
        }
    }

    MouseArea {
        anchors.fill: parent
        property point last
        property bool moved: false
        cursorShape: zoom.zoomed ? Qt.OpenHandCursor : Qt.PointingHandCursor
        onPressed: (mouse) => { last = Qt.point(mouse.x, mouse.y); moved = false }
        onPositionChanged: (mouse) => {
            const dx = mouse.x - last.x
            const dy = mouse.y - last.y
            if (Math.abs(dx) + Math.abs(dy) > 2)
                moved = true
            if (moved && zoom.zoomed)
                zoom.panBy(dx, dy)
            last = Qt.point(mouse.x, mouse.y)
        }
        onClicked: if (!moved) root.tapped()
        onWheel: (wheel) => {
            const zoomKey = (wheel.modifiers & (Qt.ControlModifier | Qt.MetaModifier)) !== 0
            if (!zoomKey && !root.wheelZooms) {
                wheel.accepted = false
                return
            }
            const delta = wheel.angleDelta.y !== 0 ? wheel.angleDelta.y : wheel.pixelDelta.y
            zoom.zoomAt(Math.exp(delta / 600), wheel.x, wheel.y)
            wheel.accepted = true
        }
    }
    PinchHandler {
        target: null
        property real lastScale: 1
        onActiveChanged: lastScale = 1
        onActiveScaleChanged: {
            zoom.zoomAt(activeScale / lastScale, centroid.position.x, centroid.position.y)
            lastScale = activeScale
        }
    }

    function zoomBy(factor) { zoom.zoomAt(factor, width / 2, height / 2) }
    function resetZoom() { zoom.reset() }
}
