import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// After a save: "Invoice saved" (or updated) with where the PDF went, and "View PDF", "Print",
// "Share" (which leave it open) and "Done". A tap outside closes it like "Done".
AppDialog {
    id: root
    objectName: "resultDialog"
    property InvoiceCreateController controller
    title: controller ? controller.resultTitle : ""
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    width: Math.min(520, parent ? parent.width - 32 : 520)
    parent: Overlay.overlay
    onClosed: if (controller) controller.closeResult()

    contentItem: PlainLabel {
        objectName: "resultText"
        text: root.controller ? root.controller.resultText : ""
        color: AppTheme.dialogTextColor
        font.pixelSize: 15
    }
    footer: RowLayout {
        spacing: 4
        Item { Layout.fillWidth: true }
        Button { objectName: "resultViewPdf"; flat: true; text: "View PDF"; onClicked: root.controller.viewSavedPdf() }
        Button { objectName: "resultPrint"; flat: true; text: "Print"; onClicked: root.controller.printSavedPdf() }
        Button { objectName: "resultShare"; flat: true; text: "Share"; onClicked: root.controller.shareSavedPdf() }
        LiftButton { objectName: "resultDone"; text: "Done"; onClicked: root.close(); Layout.rightMargin: 16; Layout.bottomMargin: 12 }
    }
}
