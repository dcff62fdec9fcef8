import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// One category split of an expense, or one expense line of an income receipt: its category
// drop-down, one price row per price (an OCR price or "Custom..." with a typed price) and
// "Add another price".
ColumnLayout {
    id: root
    property EntryFormView form
    property bool expense: false
    property int lineId: 0
    property string category: ""
    property var prices: []
    property bool removable: true
    // The row's own messages, once a save found the section invalid.
    property string categoryError: ""
    Layout.fillWidth: true
    spacing: 6

    RowLayout {
        Layout.fillWidth: true
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RequiredFieldLabel {
                text: "Category *"
                font.pixelSize: 12
                color: AppTheme.onSurfaceVariant
            }
            PlainComboBox {
                id: categoryBox
                objectName: "lineCategory"
                Layout.fillWidth: true
                model: root.form ? root.form.categories : []
                currentIndex: model.indexOf(root.category)
                displayText: currentIndex < 0 ? "Choose a category" : currentText
                onActivated: function (index) { root.form.setLineCategory(root.expense, root.lineId, model[index]) }
            }
            PlainLabel {
                objectName: "lineCategoryError"
                Layout.fillWidth: true
                visible: root.categoryError !== ""
                text: root.categoryError
                color: AppTheme.error
                font.pixelSize: 12
            }
        }
        EntryFormIconButton {
            objectName: "removeLineButton"
            visible: root.removable
            iconName: "delete"
            tip: "Remove this category"
            onClicked: root.form.removeLine(root.expense, root.lineId)
        }
    }

    Column {
        id: priceRows
        Layout.fillWidth: true
        spacing: 6
        visible: priceRepeater.count > 0
        Repeater {
            id: priceRepeater
            model: root.prices.length
            delegate: RowLayout {
                id: priceRow
                required property int index
                readonly property var price: root.prices[index] || ({})
                objectName: "priceRow"
                width: priceRows.width

                EntryFormField {
                    objectName: "customPrice"
                    visible: priceRow.price.isCustom === true
                    label: "Custom price"
                    required: true
                    numeric: true
                    prefix: root.form ? root.form.labels.currencySymbol : "$"
                    text: priceRow.price.custom || ""
                    errorText: priceRow.price.isCustom === true ? (priceRow.price.error || "") : ""
                    onEdited: function (text) { root.form.setCustomPrice(root.expense, root.lineId, priceRow.index, text) }
                }
                ColumnLayout {
                    visible: priceRow.price.isCustom !== true
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "priceChoiceLabel"
                        text: "Price"
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: AppTheme.onSurfaceVariant
                    }
                    PlainComboBox {
                        objectName: "priceChoice"
                        Layout.fillWidth: true
                        model: root.form ? root.form.priceOptions : []
                        textRole: "label"
                        valueRole: "value"
                        currentIndex: indexOfValue(priceRow.price.selected || "")
                        displayText: currentIndex < 0 ? "Choose a price" : currentText
                        onActivated: function (index) {
                            root.form.choosePrice(root.expense, root.lineId, priceRow.index, model[index].value)
                        }
                    }
                    PlainLabel {
                        objectName: "priceChoiceError"
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: priceRow.price.isCustom !== true ? (priceRow.price.error || "") : ""
                        color: AppTheme.error
                        font.pixelSize: 12
                    }
                }
                EntryFormIconButton {
                    objectName: "removePriceButton"
                    visible: priceRow.price.removable === true
                    iconName: "delete"
                    tip: "Remove this price"
                    onClicked: root.form.removePrice(root.expense, root.lineId, priceRow.index)
                }
            }
        }
    }

    AppTextButton {
        objectName: "addPriceButton"
        text: "Add another price"
        iconName: "add"
        iconSize: 14
        font.pixelSize: 12
        leftPadding: 0
        onClicked: root.form.addPrice(root.expense, root.lineId)
    }
}
