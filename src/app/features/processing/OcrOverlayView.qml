import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The receipt page with its OCR boxes under the shared zoom-and-pan transform. Hit testing,
// zoom limits, wheel rules and clamping are the controller's; this item only maps pointer
// events to them and draws what they give.
Item {
    id: root
    property ReceiptProcessingController controller
    // Fit the width at the natural height and pan freely (side by side); otherwise fit the box.
    property bool fitWidth: false
    // Drag and plain wheel pan only while zoomed in (full scroll).
    property bool panOnlyWhenZoomed: false
    readonly property OverlayTransform transformState: controller ? controller.imageTransform : null
    readonly property real pageWidth: controller ? Math.max(1, controller.pageWidth) : 1
    readonly property real pageHeight: controller ? Math.max(1, controller.pageHeight) : 1
    readonly property real contentWidth: width
    readonly property real contentHeight: fitWidth ? width * pageHeight / pageWidth : height
    readonly property real boxScaleX: contentWidth / pageWidth
    readonly property real boxScaleY: contentHeight / pageHeight
    readonly property bool dragPans: fitWidth || !panOnlyWhenZoomed || (transformState !== null && transformState.zoomed)
    clip: true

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
            Scale { xScale: root.transformState ? root.transformState.scale : 1; yScale: root.transformState ? root.transformState.scale : 1 },
            Translate { x: root.transformState ? root.transformState.translateX : 0; y: root.transformState ? root.transformState.translateY : 0 }
        ]

        Item {
            id: page
            anchors.fill: parent
            rotation: root.controller ? root.controller.quarterTurns * 90 : 0

            ReceiptImageItem {
                objectName: "receiptImage"
                anchors.fill: parent
                image: root.controller ? root.controller.pageImage : undefined
            }
            Repeater {
                model: root.controller ? root.controller.boxes : null
                delegate: Rectangle {
                    required property int boxIndex
                    required property real boxLeft
                    required property real boxTop
                    required property real boxWidth
                    required property real boxHeight
                    required property string kind
                    objectName: "overlayBox_" + kind
                    visible: root.controller !== null && !root.controller.peeking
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
            if (moved && root.dragPans && root.transformState)
                root.transformState.panBy(dx, dy)
            last = Qt.point(mouse.x, mouse.y)
        }
        onClicked: (mouse) => {
            if (moved || !root.controller)
                return
            const p = page.mapFromItem(pointer, mouse.x, mouse.y)
            root.controller.tapAt(p.x, p.y, root.boxScaleX, root.boxScaleY)
        }
        onWheel: (wheel) => {
            if (!root.transformState) {
                wheel.accepted = false
                return
            }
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
            if (!root.transformState)
                return
            root.transformState.zoomAt(activeScale / lastScale, centroid.position.x, centroid.position.y)
            lastScale = activeScale
        }
    }

    ScrollHintIndicator {
        direction: "up"
        shown: root.fitWidth && root.transformState !== null && root.transformState.translateY < -0.5
    }
    ScrollHintIndicator {
        direction: "down"
        shown: root.fitWidth && root.transformState !== null
               && root.contentHeight * root.transformState.scale + root.transformState.translateY > root.height + 0.5
    }
    ScrollHintIndicator {
        direction: "left"
        shown: root.fitWidth && root.transformState !== null && root.transformState.translateX < -0.5
    }
    ScrollHintIndicator {
        direction: "right"
        shown: root.fitWidth && root.transformState !== null
               && root.contentWidth * root.transformState.scale + root.transformState.translateX > root.width + 0.5
    }

    // The image zoom control, 8 from the top and right edges.
    Rectangle {
        objectName: "imageZoomControl"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        width: zoomRow.implicitWidth + 8
        height: 40
        radius: 20
        color: Qt.rgba(0, 0, 0, 0.55)
        Row {
            id: zoomRow
            anchors.centerIn: parent
            AppBarAction { objectName: "rotateLeftButton"; iconName: "rotate_left"; tip: "Rotate left"; glyphColor: "white"; implicitHeight: 36; onClicked: if (root.controller) root.controller.rotateLeft() }
            AppBarAction { objectName: "rotateRightButton"; iconName: "rotate_right"; tip: "Rotate right"; glyphColor: "white"; implicitHeight: 36; onClicked: if (root.controller) root.controller.rotateRight() }
            AppBarAction {
                objectName: "zoomOutButton"; iconName: "remove"; tip: "Zoom out"; glyphColor: "white"; implicitHeight: 36
                enabled: root.controller !== null && root.controller.canZoomOut
                opacity: enabled ? 1 : 0.4
                onClicked: if (root.controller) root.controller.zoomOut()
            }
            ToolButton {
                objectName: "zoomResetButton"
                width: 44
                height: 36
                enabled: root.controller !== null && root.controller.canResetZoom
                contentItem: Label {
                    text: root.controller ? root.controller.zoomText : ""
                    color: "white"
                    opacity: parent.enabled ? 1 : 0.6
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 12
                }
                onClicked: if (root.controller) root.controller.resetZoom()
            }
            AppBarAction {
                objectName: "zoomInButton"; iconName: "add"; tip: "Zoom in"; glyphColor: "white"; implicitHeight: 36
                enabled: root.controller !== null && root.controller.canZoomIn
                opacity: enabled ? 1 : 0.4
                onClicked: if (root.controller) root.controller.zoomIn()
            }
        }
    }
}
