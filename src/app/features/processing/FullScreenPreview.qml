import QtQuick
import QtQuick.Controls
import Plumquill

// A receipt preview over the whole window on black: fitted, zooming up to 8 times (the wheel,
// pinch), and "Close" (a white cross) in the top-left corner.
Popup {
    id: root
    property var image
    objectName: "fullScreenPreview"
    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: true
    closePolicy: Popup.CloseOnEscape
    // Appears at once, without the usual inset animation.
    enter: null
    exit: null
    Overlay.modal: Rectangle { color: "black" }
    background: Rectangle { color: "black" }

    contentItem: Item {
        ZoomableImage {
            objectName: "fullScreenImage"
            anchors.fill: parent
            image: root.image
            maxScale: 8
            wheelZooms: true
        }
        AppBarAction {
            objectName: "fullScreenClose"
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.margins: 8
            iconName: "close"
            glyphColor: "white"
            tip: "Close"
            onClicked: root.close()
        }
    }
}
