import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// Quantity rows: a quantity, a unit from the known units or "Custom..." with a typed unit, a
// remove button while there is more than one row, then "Add another" and the section's message.
ColumnLayout {
    id: root
    property EntryFormView form
    property bool expense: false
    property var rows: null
    property string errorText: ""
    Layout.fillWidth: true
    spacing: 6

    Column {
        id: quantityRows
        Layout.fillWidth: true
        spacing: 6
        visible: quantityRepeater.count > 0
        Repeater {
            id: quantityRepeater
            model: root.rows
            delegate: ColumnLayout {
                id: row
                required property int rowId
                required property string quantity
                required property string unit
                required property string shownUnit
                required property bool removable
                required property string customUnitError
                objectName: "quantityRow"
                width: quantityRows.width
                spacing: 4
                RowLayout {
                    Layout.fillWidth: true
                    EntryFormField {
                        objectName: "quantity-" + row.rowId
                        Layout.preferredWidth: 1
                        label: "Quantity"
                        numeric: true
                        text: row.quantity
                        onEdited: function (text) { root.form.setQuantity(root.expense, row.rowId, text) }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        spacing: 4
                        Label {
                            text: "Unit"
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: AppTheme.onSurface
                        }
                        PlainComboBox {
                            objectName: "unitChoice"
                            Layout.fillWidth: true
                            model: root.form ? root.form.unitChoices : []
                            currentIndex: model.indexOf(row.shownUnit)
                            displayText: currentIndex < 0 ? "Choose a unit" : currentText
                            onActivated: function (index) { root.form.chooseUnit(root.expense, row.rowId, model[index]) }
                        }
                    }
                    EntryFormIconButton {
                        objectName: "removeQuantityRowButton"
                        visible: row.removable
                        tip: "Remove this row"
                        onClicked: root.form.removeQuantityRow(root.expense, row.rowId)
                    }
                }
                EntryFormField {
                    objectName: "customUnit"
                    visible: row.shownUnit === "Custom..."
                    label: "Custom unit"
                    required: true
                    hint: "e.g. Bales"
                    text: row.unit
                    errorText: row.customUnitError
                    onEdited: function (text) { root.form.setCustomUnit(root.expense, row.rowId, text) }
                }
            }
        }
    }
    AppTextButton {
        objectName: "addQuantityRowButton"
        text: "Add another"
        iconName: "add"
        leftPadding: 0
        onClicked: root.form.addQuantityRow(root.expense)
    }
    PlainLabel {
        Layout.fillWidth: true
        visible: root.errorText !== ""
        text: root.errorText
        color: AppTheme.error
        font.pixelSize: 12
    }
}
