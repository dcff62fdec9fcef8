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
        color: AppTheme.primary
    }
    Label {
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        text: "Click and drag to move around the receipt."
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: AppTheme.primary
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
    OcrOverlayView {
        objectName: "ocrOverlay"
        Layout.fillWidth: true
        Layout.fillHeight: root.sideBySide
        Layout.preferredHeight: root.sideBySide || !root.ready ? -1 : width * Math.max(1, root.controller.pageHeight) / Math.max(1, root.controller.pageWidth)
        controller: root.controller
        fitWidth: root.sideBySide
        panOnlyWhenZoomed: !root.sideBySide
    }
}
