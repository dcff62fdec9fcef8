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
    // In one row where the dialog is wide enough; on a narrow window "Done" goes under the
    // other three rather than past the dialog's side.
    footer: GridLayout {
        readonly property bool oneRow: root.width >= 400
        columns: oneRow ? 5 : 4
        columnSpacing: 4
        rowSpacing: 0
        Item { Layout.fillWidth: true }
        Button { objectName: "resultViewPdf"; flat: true; text: "View PDF"; onClicked: root.controller.viewSavedPdf() }
        Button { objectName: "resultPrint"; flat: true; text: "Print"; onClicked: root.controller.printSavedPdf() }
        Button {
            objectName: "resultShare"
            Layout.rightMargin: parent.oneRow ? 0 : 12
            flat: true
            text: "Share"
            onClicked: root.controller.shareSavedPdf()
        }
        LiftButton {
            objectName: "resultDone"
            Layout.columnSpan: parent.oneRow ? 1 : 4
            Layout.alignment: Qt.AlignRight
            Layout.rightMargin: 16
            Layout.bottomMargin: 12
            text: "Done"
            onClicked: root.close()
        }
    }
}
