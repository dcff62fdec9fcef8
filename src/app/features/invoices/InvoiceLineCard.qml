import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// One line item of the invoice form: description, quantity and unit, unit price, the line's
// own tax (when the region has a tax), "Remove" and the line amount.
InvoiceFormCard {
    id: root
    property InvoiceLineDraft line
    property InvoiceDraftModel draft
    property int lineIndex: 0
    // Both are given by the form; the card draws nothing of them before.
    readonly property bool ready: line !== null && draft !== null

    InvoiceFormField {
        objectName: "lineDescription" + root.lineIndex
        label: "Description"
        required: true
        placeholderText: "e.g. 20 round hay bales"
        text: root.ready ? root.line.description : ""
        onEdited: (value) => root.line.description = value
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        InvoiceFormField {
            objectName: "lineQuantity" + root.lineIndex
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
            label: "Quantity"
            kind: "decimal"
            errorText: root.ready ? root.line.quantityProblem : ""
            text: root.ready ? root.line.quantityText : ""
            onEdited: (value) => root.line.quantityText = value
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 2
            Layout.alignment: Qt.AlignTop
            spacing: 4
            PlainLabel { text: "Unit"; font.pixelSize: 13; color: AppTheme.onSurfaceVariant }
            ComboBox {
                id: unitBox
                objectName: "lineUnit" + root.lineIndex
                Layout.fillWidth: true
                model: root.ready ? root.draft.unitNames.concat(["Custom..."]) : []
                readonly property int choiceIndex: !root.ready || root.line.unitChoice === "" ? -1 : model.indexOf(root.line.unitChoice)
                currentIndex: choiceIndex
                displayText: currentIndex < 0 ? "" : currentText
                onActivated: (i) => {
                    root.line.chooseUnit(model[i])
                    currentIndex = Qt.binding(() => unitBox.choiceIndex)
                }
            }
            InvoiceFormField {
                objectName: "lineCustomUnit" + root.lineIndex
                Layout.fillWidth: true
                visible: root.ready && root.line.unitChoice === "Custom..."
                label: "Custom unit"
                placeholderText: "e.g. Bales"
                text: root.ready ? root.line.unit : ""
                onEdited: (value) => root.line.unit = value
            }
        }
    }
    InvoiceFormField {
        objectName: "lineUnitPrice" + root.lineIndex
        label: "Unit price"
        required: true
        kind: "decimal"
        errorText: root.ready ? root.line.unitPriceProblem : ""
        text: root.ready ? root.line.unitPriceText : ""
        onEdited: (value) => root.line.unitPriceText = value
    }
    InvoiceFormField {
        objectName: "lineTax" + root.lineIndex
        visible: root.ready && root.draft.hasTax
        label: root.ready ? root.draft.taxName : ""
        kind: "decimal"
        placeholderText: root.ready ? root.line.taxPlaceholder : ""
        errorText: root.ready ? root.line.taxProblem : ""
        helper: !root.ready ? "" : "Auto-filled from the " + root.draft.taxName + " rate below \u2014 type 0 for a "
                + root.draft.taxName + "-free line"
        text: root.ready ? root.line.taxText : ""
        onEdited: (value) => root.line.taxText = value
    }
    RowLayout {
        Layout.fillWidth: true
        AppTextButton {
            objectName: "lineRemove" + root.lineIndex
            text: "Remove"
            iconName: "close"
            enabled: root.ready && root.draft.canRemoveLines
            onClicked: root.draft.removeLine(root.lineIndex)
        }
        Item { Layout.fillWidth: true }
        PlainLabel {
            objectName: "lineAmount" + root.lineIndex
            text: root.ready ? root.line.amountShown : ""
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: AppTheme.onSurface
        }
    }
    // The amount's own reason: a quantity and a unit price each taken whose product is not.
    PlainLabel {
        objectName: "lineAmountError" + root.lineIndex
        Layout.fillWidth: true
        visible: text !== ""
        text: root.ready ? root.line.amountProblem : ""
        font.pixelSize: 12
        color: AppTheme.error
    }
}
