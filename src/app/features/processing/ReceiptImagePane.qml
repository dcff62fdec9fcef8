import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The image pane: the two hints, the page selector for a receipt of several pages, and the
// page with its boxes. Side by side the image takes the remaining height; in full scroll it
// keeps its natural height.
ColumnLayout {
    id: root
    property ReceiptProcessingController controller
    property bool sideBySide: true
    readonly property bool ready: controller !== null
    spacing: 0

    Label {
        Layout.fillWidth: true
        text: "Tap a highlighted box on the receipt to fill in the matching field."
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: AppTheme.readableOn(AppTheme.primary, AppTheme.surface)
    }
    Label {
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        text: "Click and drag to move around the receipt."
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: AppTheme.readableOn(AppTheme.primary, AppTheme.surface)
    }
    PulsingGlow {
        objectName: "pageSelector"
        Layout.alignment: Qt.AlignHCenter
        Layout.bottomMargin: 8
        visible: root.ready && root.controller.pageCount > 1
        haloColor: "red"
        haloWidth: 180
        haloHeight: 44
        Row {
            spacing: 4
            AppBarAction {
                objectName: "previousPageButton"; iconName: "chevron_left"; tip: "Previous page"; glyphColor: "red"
                enabled: root.ready && root.controller.pageIndex > 0
                onClicked: if (root.ready) root.controller.previousPage()
            }
            Label {
                objectName: "pageLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: root.ready ? root.controller.pageLabel : ""
                color: "red"
            }
            AppBarAction {
                objectName: "nextPageButton"; iconName: "chevron_right"; tip: "Next page"; glyphColor: "red"
                enabled: root.ready && root.controller.pageIndex + 1 < root.controller.pageCount
                onClicked: if (root.ready) root.controller.nextPage()
            }
        }
    }
    // The zoom buttons share the overlay's transform. They sit above the image, at its right
    // edge: laid over it they would hide the receipt's first line in a narrow pane.
    Rectangle {
        objectName: "imageZoomControl"
        Layout.alignment: Qt.AlignRight
        Layout.bottomMargin: 8
        implicitWidth: zoomRow.implicitWidth + 8
        implicitHeight: 40
        radius: 20
        color: Qt.rgba(0, 0, 0, 0.55)
        Row {
            id: zoomRow
            anchors.centerIn: parent
            AppBarAction { objectName: "rotateLeftButton"; iconName: "rotate_left"; tip: "Rotate left"; glyphColor: "white"; implicitHeight: 36; onClicked: if (root.ready) root.controller.rotateLeft() }
            AppBarAction { objectName: "rotateRightButton"; iconName: "rotate_right"; tip: "Rotate right"; glyphColor: "white"; implicitHeight: 36; onClicked: if (root.ready) root.controller.rotateRight() }
            AppBarAction {
                objectName: "zoomOutButton"; iconName: "remove"; tip: "Zoom out"; glyphColor: "white"; implicitHeight: 36
                enabled: root.ready && root.controller.canZoomOut
                opacity: enabled ? 1 : 0.4
                onClicked: if (root.ready) root.controller.zoomOut()
            }
            ToolButton {
                objectName: "zoomResetButton"
                width: 44
                height: 36
                // The whole width for the figure: "100%" and more fit.
                leftPadding: 2
                rightPadding: 2
                enabled: root.ready && root.controller.canResetZoom
                contentItem: Label {
                    text: root.ready ? root.controller.zoomText : ""
                    color: "white"
                    opacity: parent.enabled ? 1 : 0.6
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 12
                }
                onClicked: if (root.ready) root.controller.resetZoom()
            }
            AppBarAction {
                objectName: "zoomInButton"; iconName: "add"; tip: "Zoom in"; glyphColor: "white"; implicitHeight: 36
                enabled: root.ready && root.controller.canZoomIn
                opacity: enabled ? 1 : 0.4
                onClicked: if (root.ready) root.controller.zoomIn()
            }
        }
    }
    OcrOverlayView {
        id: overlay
        objectName: "ocrOverlay"
        Layout.fillWidth: true
        Layout.fillHeight: root.sideBySide
        Layout.preferredHeight: root.sideBySide || !root.ready ? -1 : width * overlay.shownRatio
        image: root.ready ? root.controller.pageImage : undefined
        pageWidth: root.ready ? Math.max(1, root.controller.pageWidth) : 1
        pageHeight: root.ready ? Math.max(1, root.controller.pageHeight) : 1
        quarterTurns: root.ready ? root.controller.quarterTurns : 0
        boxes: root.ready ? root.controller.boxes : null
        showBoxes: root.ready && !root.controller.peeking
        transformController: root.ready ? root.controller.imageTransform : null
        fitWidth: root.sideBySide
        panOnlyWhenZoomed: !root.sideBySide
        onTapped: (x, y, scaleX, scaleY) => { if (root.ready) root.controller.tapAt(x, y, scaleX, scaleY) }
    }
}
