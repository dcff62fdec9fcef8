import QtQuick
import QtQuick.Controls
import Plumquill

// One page of the invoice preview, the width of the list, zoomable from its fitted size up to
// 5 × (pinch, or the wheel with Control held). While zoomed in, drags pan the page; otherwise
// they go to the list, which scrolls. Each page keeps its own zoom.
Item {
    id: root
    property var image
    readonly property real ratio: image && image.height > 0 ? image.width / image.height : 0.7071
    readonly property alias zoom: zoom
    implicitHeight: width / ratio
    clip: true

    OverlayTransform { id: zoom; maxScale: 5; minScale: 1 }

    Item {
        objectName: "pageContent"
        width: root.width
        height: root.height
        transformOrigin: Item.TopLeft
        transform: [
            Scale { xScale: zoom.scale; yScale: zoom.scale },
            Translate { x: zoom.translateX; y: zoom.translateY }
        ]
        ReceiptImageItem {
            anchors.fill: parent
            image: root.image
        }
    }

    MouseArea {
        objectName: "pageMouse"
        anchors.fill: parent
        property point last
        preventStealing: zoom.zoomed
        cursorShape: zoom.zoomed ? Qt.OpenHandCursor : Qt.ArrowCursor
        onPressed: (mouse) => { last = Qt.point(mouse.x, mouse.y); mouse.accepted = zoom.zoomed }
        onPositionChanged: (mouse) => {
            if (zoom.zoomed)
                zoom.panBy(mouse.x - last.x, mouse.y - last.y)
            last = Qt.point(mouse.x, mouse.y)
        }
        onWheel: (wheel) => {
            if ((wheel.modifiers & (Qt.ControlModifier | Qt.MetaModifier)) === 0) {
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
}
