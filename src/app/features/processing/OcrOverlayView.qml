import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The receipt page with its OCR boxes under a zoom-and-pan transform. Hit testing, zoom limits,
// wheel rules and clamping are C++ rules; this item only maps pointer events to them and draws
// what they give. A host that has zoom buttons of its own shares its transform; otherwise the
// view keeps its own.
Item {
    id: root
    property var image
    property real pageWidth: 1
    property real pageHeight: 1
    property int quarterTurns: 0
    property var boxes: null
    property bool showBoxes: true
    property OverlayTransform transformController: null
    // Fit the width at the natural height and pan freely (side by side); otherwise fit the box.
    property bool fitWidth: false
    // Drag and plain wheel pan only while zoomed in (full scroll).
    property bool panOnlyWhenZoomed: false
    // A tap at a point of the unzoomed, unrotated page, whose boxes are drawn at scaleX × scaleY.
    signal tapped(real x, real y, real scaleX, real scaleY)

    readonly property OverlayTransform transformState: transformController ? transformController : ownTransform
    // A page turned a quarter is laid out in its turned size: a portrait page on its side is wide.
    readonly property bool turnedSideways: quarterTurns % 2 !== 0
    // Height over width of the page as shown.
    readonly property real shownRatio: turnedSideways ? Math.max(1, pageWidth) / Math.max(1, pageHeight)
                                                      : Math.max(1, pageHeight) / Math.max(1, pageWidth)
    readonly property real contentWidth: width
    readonly property real contentHeight: fitWidth ? width * shownRatio : height
    readonly property real boxScaleX: page.width / Math.max(1, pageWidth)
    readonly property real boxScaleY: page.height / Math.max(1, pageHeight)
    readonly property bool dragPans: fitWidth || !panOnlyWhenZoomed || transformState.zoomed
    clip: true

    OverlayTransform { id: ownTransform }

    function kindColor(kind) {
        if (kind === "merchant") return "#FF9800"
        if (kind === "date") return "#2196F3"
        if (kind === "price") return "#4CAF50"
        return "#9C27B0"
    }

    Item {
        id: content
        objectName: "overlayContent"
        width: root.contentWidth
        height: root.contentHeight
        transformOrigin: Item.TopLeft
        transform: [
            Scale { xScale: root.transformState.scale; yScale: root.transformState.scale },
            Translate { x: root.transformState.translateX; y: root.transformState.translateY }
        ]

        // The page in its own orientation, turned about its centre so that its turned box fills
        // the content.
        Item {
            id: page
            objectName: "overlayPage"
            width: root.turnedSideways ? parent.height : parent.width
            height: root.turnedSideways ? parent.width : parent.height
            anchors.centerIn: parent
            rotation: root.quarterTurns * 90

            ReceiptImageItem {
                objectName: "receiptImage"
                anchors.fill: parent
                image: root.image
            }
            Repeater {
                model: root.boxes
                delegate: Rectangle {
                    required property int boxIndex
                    required property real boxLeft
                    required property real boxTop
                    required property real boxWidth
                    required property real boxHeight
                    required property string kind
                    objectName: "overlayBox_" + kind
                    visible: root.showBoxes
                    x: boxLeft * root.boxScaleX - 4
                    y: boxTop * root.boxScaleY - 4
                    width: boxWidth * root.boxScaleX + 8
                    height: boxHeight * root.boxScaleY + 8
                    radius: 3
                    border.width: 1.5
                    border.color: root.kindColor(kind)
                    color: Qt.rgba(border.color.r, border.color.g, border.color.b, 0.08)
                }
            }
        }
    }

    MouseArea {
        id: pointer
        objectName: "overlayPointer"
        anchors.fill: parent
        property point last
        property bool moved: false
        onPressed: (mouse) => { last = Qt.point(mouse.x, mouse.y); moved = false }
        onPositionChanged: (mouse) => {
            const dx = mouse.x - last.x
            const dy = mouse.y - last.y
            if (Math.abs(dx) + Math.abs(dy) > 2)
                moved = true
            if (moved && root.dragPans)
                root.transformState.panBy(dx, dy)
            last = Qt.point(mouse.x, mouse.y)
        }
        onClicked: (mouse) => {
            if (moved)
                return
            const p = page.mapFromItem(pointer, mouse.x, mouse.y)
            root.tapped(p.x, p.y, root.boxScaleX, root.boxScaleY)
        }
        onWheel: (wheel) => {
            const delta = wheel.pixelDelta.y !== 0 ? -wheel.pixelDelta.y : -wheel.angleDelta.y
            const zoomKey = (wheel.modifiers & (Qt.ControlModifier | Qt.MetaModifier)) !== 0
            wheel.accepted = root.transformState.wheel(delta, zoomKey, wheel.x, wheel.y,
                                                       !root.fitWidth && root.panOnlyWhenZoomed,
                                                       root.height, root.contentHeight)
        }
    }
    PinchHandler {
        target: null
        property real lastScale: 1
        onActiveChanged: lastScale = 1
        onActiveScaleChanged: {
            root.transformState.zoomAt(activeScale / lastScale, centroid.position.x, centroid.position.y)
            lastScale = activeScale
        }
    }

    ScrollHintIndicator {
        direction: "up"
        shown: root.fitWidth && root.transformState.translateY < -0.5
    }
    ScrollHintIndicator {
        direction: "down"
        shown: root.fitWidth
               && root.contentHeight * root.transformState.scale + root.transformState.translateY > root.height + 0.5
    }
    ScrollHintIndicator {
        direction: "left"
        shown: root.fitWidth && root.transformState.translateX < -0.5
    }
    ScrollHintIndicator {
        direction: "right"
        shown: root.fitWidth
               && root.contentWidth * root.transformState.scale + root.transformState.translateX > root.width + 0.5
    }
}
