import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The receipt entry form: one column of section cards bound to an EntryFormView, with the
// save dialogs. It does not scroll itself: the hosting layout puts it in a scroll, and a
// missing field's section is scrolled into view in the nearest enclosing Flickable.
Item {
    id: root
    objectName: "entryForm"
    property EntryFormView controller
    readonly property color merchantColor: "#E8730C"
    readonly property color dateColor: "#1E6FD9"
    readonly property color amountColor: "#1F9D55"
    implicitWidth: 420
    implicitHeight: loader.item ? loader.item.implicitHeight : 0

    function enclosingFlickable() {
        for (let p = root.parent; p; p = p.parent) {
            if (p instanceof Flickable)
                return p
        }
        return null
    }
    function findSection(item, name) {
        if (!item)
            return null
        if (item.objectName === "section:" + name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findSection(item.children[i], name)
            if (found)
                return found
        }
        return null
    }
    // Brings a section's top to 8 % of the visible height (320 ms, ease-out-cubic).
    function scrollToSection(name) {
        const flick = enclosingFlickable()
        const section = findSection(loader.item, name)
        if (!flick || !section)
            return
        const y = section.mapToItem(flick.contentItem, 0, 0).y
        const target = Math.max(0, Math.min(y - flick.height * 0.08, flick.contentHeight - flick.height))
        scrollAnimation.target = flick
        scrollAnimation.to = target
        scrollAnimation.duration = root.controller.reducedMotion ? 0 : 320
        scrollAnimation.restart()
    }
    NumberAnimation {
        id: scrollAnimation
        property: "contentY"
        easing.type: Easing.OutCubic
    }
    Connections {
        target: root.controller ? root.controller.dialogs : null
        function onScrollRequested(section) { root.scrollToSection(section) }
    }

    Loader {
        id: loader
        width: root.width
        active: root.controller !== null
        sourceComponent: formComponent
    }
    EntryFormSaveDialogs {
        dialogs: root.controller ? root.controller.dialogs : null
        reducedMotion: root.controller ? root.controller.reducedMotion : false
    }

    Component {
        id: formComponent
        ColumnLayout {
            id: column
            readonly property EntryFormView form: root.controller
            readonly property var sections: form.sections
            readonly property var labels: form.labels
            readonly property var errors: form.fieldErrors
            spacing: 12

            // 1. Receipt type
            EntryFormCard {
                GradientLiftToggle {
                    objectName: "receiptTypeToggle"
                    Layout.fillWidth: true
                    firstLabel: "Expense"
                    firstIcon: "arrow_up"
                    firstValue: false
                    secondLabel: "Income"
                    secondIcon: "arrow_down"
                    secondValue: true
                    value: column.form.isIncome
                    onChanged: function (value) { column.form.setIncome(value) }
                }
            }

            // 2. Merchant with its suggestions
            EntryFormCard {
                sectionKey: "merchant"
                EntryFormField {
                    id: merchantField
                    objectName: "merchantField"
                    label: "Merchant"
                    required: true
                    accent: root.merchantColor
                    text: column.form.merchant
                    errorText: column.errors.merchant || ""
                    onEdited: function (text) { column.form.merchant = text }
                    // Enter takes the highlighted suggestion while the list shows.
                    onSubmitted: column.form.submitMerchant(suggestionList.visible && suggestionList.currentIndex >= 0
                                                            ? column.form.merchantSuggestions[suggestionList.currentIndex]
                                                            : "")
                    onDownPressed: suggestionList.incrementCurrentIndex()
                    onUpPressed: suggestionList.decrementCurrentIndex()
                }
                SuggestionList {
                    id: suggestionList
                    objectName: "merchantSuggestions"
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(contentHeight, 180)
                    field: merchantField.input
                    // The first suggestion is highlighted when the list changes; the arrow keys
                    // in the field move the highlight.
                    model: column.form.merchantSuggestions
                    namePrefix: "merchantSuggestion:"
                    onPicked: function (index) { column.form.chooseMerchant(column.form.merchantSuggestions[index]) }
                }
            }

            // 3. Date with its chips
            EntryFormCard {
                sectionKey: "date"
                EntryFormField {
                    objectName: "dateField"
                    label: "Date"
                    required: true
                    accent: root.dateColor
                    hint: column.labels.dateHint
                    text: column.form.date
                    errorText: column.errors.date || ""
                    onEdited: function (text) { column.form.date = text }
                    onFocusLeft: column.form.dateFocusLost()
                }
                EntryFormChipRow {
                    chipName: "dateChip"
                    chips: column.form.dateChips
                    onPicked: function (value) { column.form.pickDate(value) }
                }
            }

            // 4. Items with their chips and the receipt assistant
            EntryFormCard {
                sectionKey: "items"
                EntryFormField {
                    objectName: "itemsField"
                    label: "Items (comma separated)"
                    required: true
                    text: column.form.items
                    errorText: column.errors.items || ""
                    onEdited: function (text) { column.form.items = text }
                }
                EntryFormChipRow {
                    chipName: "itemChip"
                    Layout.topMargin: chips.length > 0 ? 8 : 0
                    chips: column.form.itemChips
                    onPicked: function (value, selected) { column.form.toggleItem(value, selected) }
                }
                AppTextButton {
                    objectName: "assistantButton"
                    visible: column.form.assistantVisible
                    enabled: !column.form.assistantBusy
                    text: column.form.assistantText
                    iconName: column.form.assistantBusy ? "" : "sparkle"
                    leftPadding: 0
                    onClicked: column.form.askAssistant()
                    ProgressCircle {
                        visible: column.form.assistantBusy
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        color: AppTheme.primary
                    }
                }
            }

            // 5. Single or multi category, with the split rows
            EntryFormCard {
                sectionKey: "splits"
                visible: column.sections.multiCategorySwitch
                PlainLabel {
                    Layout.fillWidth: true
                    text: "Split this receipt into multiple categories?"
                    font.weight: Font.DemiBold
                    color: AppTheme.onSurface
                }
                GradientLiftToggle {
                    objectName: "multiCategoryToggle"
                    Layout.fillWidth: true
                    firstLabel: "Single Category"
                    firstValue: false
                    secondLabel: "Multi Category"
                    secondValue: true
                    value: column.form.multiCategory
                    onChanged: function (value) { column.form.setMultiCategory(value) }
                }
                EntryFormGrowBlock {
                    open: column.sections.splitRows
                    reducedMotion: column.form.reducedMotion
                    Column {
                        id: splitRows
                        Layout.fillWidth: true
                        spacing: 8
                        visible: splitRepeater.count > 0
                        Repeater {
                            id: splitRepeater
                            model: column.form.splitRows
                            delegate: ColumnLayout {
                                required property int lineId
                                required property string category
                                required property var prices
                                required property bool removable
                                required property string categoryError
                                objectName: "splitRow"
                                width: splitRows.width
                                EntryFormDivider {}
                                EntryFormLineEditor {
                                    form: column.form
                                    expense: false
                                    lineId: parent.lineId
                                    category: parent.category
                                    prices: parent.prices
                                    removable: parent.removable
                                    categoryError: parent.categoryError
                                }
                            }
                        }
                    }
                    EntryFormDivider {}
                    RowLayout {
                        Layout.fillWidth: true
                        LiftOutlinedButton {
                            objectName: "addSplitButton"
                            text: "Add category"
                            iconName: "add"
                            onClicked: column.form.addSplit()
                        }
                        // The total takes what the button leaves, wrapping in a narrow window.
                        Label {
                            objectName: "splitTotal"
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignRight
                            wrapMode: Text.Wrap
                            text: column.form.splitTotal
                            textFormat: Text.PlainText
                            font.weight: Font.Bold
                            color: AppTheme.onSurface
                        }
                    }
                }
                PlainLabel {
                    Layout.fillWidth: true
                    visible: (column.errors.splits || "") !== ""
                    text: column.errors.splits || ""
                    color: AppTheme.error
                    font.pixelSize: 12
                }
            }

            // 6. Amount with its price chips
            EntryFormCard {
                sectionKey: "amount"
                visible: column.sections.amount
                EntryFormField {
                    objectName: "amountField"
                    label: column.labels.amount
                    required: true
                    numeric: true
                    accent: root.amountColor
                    text: column.form.amount
                    errorText: column.errors.amount || ""
                    onEdited: function (text) { column.form.amount = text }
                }
                EntryFormChipRow {
                    chipName: "amountChip"
                    chips: column.form.amountChips
                    onPicked: function (value) { column.form.pickAmount(value) }
                }
            }

            // 7. Deductions
            EntryFormCard {
                sectionKey: "deductions"
                visible: column.sections.deductions
                Column {
                    id: deductionRows
                    Layout.fillWidth: true
                    spacing: 8
                    visible: deductionRepeater.count > 0
                    Repeater {
                        id: deductionRepeater
                        model: column.form.deductionRows
                        delegate: ColumnLayout {
                            id: deduction
                            required property int rowId
                            required property string amount
                            required property var chips
                            required property string error
                            objectName: "deductionRow"
                            width: deductionRows.width
                            RowLayout {
                                Layout.fillWidth: true
                                EntryFormField {
                                    objectName: "deductionAmount"
                                    label: "Deduction amount"
                                    required: true
                                    numeric: true
                                    text: deduction.amount
                                    errorText: deduction.error
                                    onEdited: function (text) { column.form.setDeductionAmount(deduction.rowId, text) }
                                    onFocusGained: column.form.setDeductionFocus(deduction.rowId, true)
                                    onFocusLeft: column.form.setDeductionFocus(deduction.rowId, false)
                                }
                                EntryFormIconButton {
                                    objectName: "removeDeductionButton"
                                    tip: "Remove deduction"
                                    onClicked: column.form.removeDeduction(deduction.rowId)
                                }
                            }
                            EntryFormChipRow {
                                chipName: "deductionChip"
                                chips: deduction.chips
                                onPicked: function (value) { column.form.setDeductionAmount(deduction.rowId, value) }
                            }
                        }
                    }
                }
                AppTextButton {
                    objectName: "addDeductionButton"
                    text: "Add deduction"
                    iconName: "add"
                    leftPadding: 0
                    onClicked: column.form.addDeduction()
                }
            }

            // 8. Tax
            EntryFormCard {
                sectionKey: "tax"
                visible: column.sections.tax
                EntryFormField {
                    objectName: "taxField"
                    label: column.labels.tax
                    numeric: true
                    helpText: column.labels.taxHelp
                    text: column.form.tax
                    errorText: column.errors.tax || ""
                    onEdited: function (text) { column.form.tax = text }
                }
                EntryFormChipRow {
                    chipName: "taxChip"
                    chips: column.form.taxChips
                    onPicked: function (value) { column.form.pickTax(value) }
                }
                GradientLiftChoiceChip {
                    objectName: "zeroTaxChip"
                    Layout.topMargin: 4
                    label: column.form.zeroTaxChip.label || ""
                    selected: column.form.zeroTaxChip.selected === true
                    onSelectionChanged: column.form.pickTax("0.00")
                }
                Column {
                    Layout.fillWidth: true
                    spacing: 8
                    visible: taxLineRepeater.count > 0
                    Repeater {
                        id: taxLineRepeater
                        model: column.sections.taxPriceLines ? column.form.taxPriceLines : []
                        delegate: PlainLabel {
                            required property string modelData
                            objectName: "taxPriceLine"
                            width: parent.width
                            text: modelData
                            font.weight: Font.Bold
                            color: AppTheme.onSurface
                        }
                    }
                }
            }

            // 9. Quantity
            EntryFormCard {
                sectionKey: "quantity"
                Label {
                    text: "Quantity"
                    textFormat: Text.PlainText
                    font.weight: Font.DemiBold
                    color: AppTheme.onSurface
                }
                GradientLiftToggle {
                    objectName: "trackQuantityToggle"
                    visible: column.sections.quantitySwitch
                    Layout.fillWidth: true
                    firstLabel: "Plain expense"
                    firstValue: false
                    secondLabel: "Track quantity"
                    secondValue: true
                    value: column.form.trackQuantity
                    onChanged: function (value) { column.form.setTrackQuantity(value) }
                }
                EntryFormGrowBlock {
                    open: column.sections.quantityRows
                    reducedMotion: column.form.reducedMotion || !column.sections.quantitySwitch
                    PlainLabel {
                        Layout.fillWidth: true
                        text: column.form.isIncome
                              ? "How much was sold — e.g. 18 head, 250 litres. Add more than one if this receipt covers several different units."
                              : "How much was bought — e.g. 6 bales, 20 litres. Add more than one if this receipt covers several different units."
                        color: AppTheme.onSurfaceVariant
                        font.pixelSize: 12
                    }
                    EntryFormQuantityRows {
                        form: column.form
                        expense: false
                        rows: column.form.quantityRows
                        errorText: column.errors.quantity || ""
                    }
                }
            }

            // 10. Expenses of an income receipt
            EntryFormCard {
                visible: column.sections.incomeExpenses
                PlainLabel {
                    Layout.fillWidth: true
                    text: "Does this income receipt include any expenses?"
                    font.weight: Font.DemiBold
                    color: AppTheme.onSurface
                }
                GradientLiftToggle {
                    objectName: "hasExpensesToggle"
                    Layout.fillWidth: true
                    firstLabel: "No"
                    firstValue: false
                    secondLabel: "Yes"
                    secondValue: true
                    value: column.form.includesExpenses
                    onChanged: function (value) { column.form.setHasExpenses(value) }
                }
            }
            EntryFormCard {
                sectionKey: "expenseItems"
                visible: column.sections.expenseDetails
                Label {
                    text: "Items for expenses"
                    textFormat: Text.PlainText
                    font.weight: Font.DemiBold
                    color: AppTheme.onSurface
                }
                EntryFormField {
                    objectName: "expenseItemsField"
                    label: "Items (comma separated)"
                    required: true
                    text: column.form.expenseItems
                    errorText: column.errors.expenseItems || ""
                    onEdited: function (text) { column.form.expenseItems = text }
                }
                EntryFormChipRow {
                    chipName: "expenseItemChip"
                    chips: column.form.expenseItemChips
                    onPicked: function (value, selected) { column.form.toggleExpenseItem(value, selected) }
                }
            }
            EntryFormCard {
                sectionKey: "expenseCategories"
                visible: column.sections.expenseDetails
                PlainLabel {
                    Layout.fillWidth: true
                    text: "Split the expenses into multiple categories?"
                    font.weight: Font.DemiBold
                    color: AppTheme.onSurface
                }
                GradientLiftToggle {
                    objectName: "expenseMultiCategoryToggle"
                    Layout.fillWidth: true
                    firstLabel: "Single Category"
                    firstValue: false
                    secondLabel: "Multi Category"
                    secondValue: true
                    value: column.form.expenseMultiCategory
                    onChanged: function (value) { column.form.setExpenseMultiCategory(value) }
                }
                Column {
                    id: expenseLines
                    Layout.fillWidth: true
                    spacing: 8
                    visible: expenseLineRepeater.count > 0
                    Repeater {
                        id: expenseLineRepeater
                        model: column.form.expenseLineRows
                        delegate: ColumnLayout {
                            required property int lineId
                            required property string category
                            required property var prices
                            required property bool removable
                            required property string categoryError
                            objectName: "expenseLineRow"
                            width: expenseLines.width
                            EntryFormDivider {}
                            EntryFormLineEditor {
                                form: column.form
                                expense: true
                                lineId: parent.lineId
                                category: parent.category
                                prices: parent.prices
                                removable: parent.removable
                                categoryError: parent.categoryError
                            }
                        }
                    }
                }
                EntryFormGrowBlock {
                    open: column.form.expenseMultiCategory
                    reducedMotion: column.form.reducedMotion
                    EntryFormDivider {}
                    RowLayout {
                        Layout.fillWidth: true
                        LiftOutlinedButton {
                            objectName: "addExpenseLineButton"
                            text: "Add category"
                            iconName: "add"
                            onClicked: column.form.addExpenseLine()
                        }
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignRight
                            wrapMode: Text.Wrap
                            text: column.form.expenseSplitTotal
                            textFormat: Text.PlainText
                            font.weight: Font.Bold
                            color: AppTheme.onSurface
                        }
                    }
                }
                PlainLabel {
                    Layout.fillWidth: true
                    visible: (column.errors.expenseCategories || "") !== ""
                    text: column.errors.expenseCategories || ""
                    color: AppTheme.error
                    font.pixelSize: 12
                }
            }
            EntryFormCard {
                sectionKey: "expenseQuantity"
                visible: column.sections.expenseQuantity
                Label {
                    text: "Quantity for expenses"
                    textFormat: Text.PlainText
                    font.weight: Font.DemiBold
                    color: AppTheme.onSurface
                }
                GradientLiftToggle {
                    objectName: "expenseTrackQuantityToggle"
                    Layout.fillWidth: true
                    firstLabel: "Plain expense"
                    firstValue: false
                    secondLabel: "Track quantity"
                    secondValue: true
                    value: column.form.expenseTrackQuantity
                    onChanged: function (value) { column.form.setExpenseTrackQuantity(value) }
                }
                EntryFormGrowBlock {
                    open: column.form.expenseTrackQuantity
                    reducedMotion: column.form.reducedMotion
                    EntryFormQuantityRows {
                        form: column.form
                        expense: true
                        rows: column.form.expenseQuantityRows
                        errorText: column.errors.expenseQuantity || ""
                    }
                }
            }
            EntryFormCard {
                sectionKey: "expenseTax"
                visible: column.sections.expenseTax
                EntryFormField {
                    objectName: "expenseTaxField"
                    label: column.labels.expenseTax
                    numeric: true
                    helpText: column.labels.expenseTaxHelp
                    text: column.form.expenseTax
                    errorText: column.errors.expenseTax || ""
                    onEdited: function (text) { column.form.expenseTax = text }
                }
                Column {
                    Layout.fillWidth: true
                    spacing: 8
                    visible: expenseTaxLineRepeater.count > 0
                    Repeater {
                        id: expenseTaxLineRepeater
                        model: column.form.expenseTaxPriceLines
                        delegate: PlainLabel {
                            required property string modelData
                            objectName: "expenseTaxPriceLine"
                            width: parent.width
                            text: modelData
                            font.weight: Font.Bold
                            color: AppTheme.onSurface
                        }
                    }
                }
            }

            // 11. Total price line
            EntryFormCard {
                visible: column.sections.totalLine
                Label {
                    objectName: "totalLine"
                    text: column.form.totalLine
                    textFormat: Text.PlainText
                    font.weight: Font.Bold
                    color: AppTheme.onSurface
                }
            }

            // 12. Category chips
            EntryFormCard {
                sectionKey: "category"
                visible: column.sections.categoryChips
                RequiredFieldLabel {
                    text: "Category *"
                    font.weight: Font.DemiBold
                    color: (column.errors.category || "") !== "" ? AppTheme.error : AppTheme.onSurface
                }
                EntryFormChipRow {
                    chipName: "categoryChip"
                    chips: column.form.categoryChips
                    onPicked: function (value) { column.form.pickCategory(value) }
                }
                PlainLabel {
                    objectName: "categoryError"
                    Layout.fillWidth: true
                    visible: (column.errors.category || "") !== ""
                    text: column.errors.category || ""
                    color: AppTheme.error
                    font.pixelSize: 12
                }
            }

            // 13. Notes
            EntryFormCard {
                EntryFormField {
                    objectName: "notesField"
                    label: "Notes"
                    hint: "Optional"
                    text: column.form.notes
                    onEdited: function (text) { column.form.notes = text }
                }
            }

            // 14. Live summary
            Rectangle {
                objectName: "summaryCard"
                Layout.fillWidth: true
                implicitHeight: summaryColumn.implicitHeight + 24
                radius: 12
                color: AppTheme.withOpacity(AppTheme.primary, 0.08)
                ColumnLayout {
                    id: summaryColumn
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 8
                    Label {
                        text: "Summary"
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                        font.weight: Font.Bold
                        color: AppTheme.onSurface
                    }
                    ReceiptSummaryRows {
                        objectName: "liveSummary"
                        Layout.fillWidth: true
                        rows: column.form.summaryRows
                    }
                }
            }

            // 15. Error line, save banner and Save
            PlainLabel {
                objectName: "formErrorText"
                Layout.fillWidth: true
                visible: column.form.errorText !== ""
                text: column.form.errorText
                color: AppTheme.error
            }
            ErrorDetailBanner {
                objectName: "saveErrorBanner"
                Layout.fillWidth: true
                visible: column.form.lastError.present
                contextLabel: "Save"
                error: column.form.lastError
            }
            LiftButton {
                objectName: "saveReceiptButton"
                Layout.fillWidth: true
                text: column.form.saving ? "" : "Save receipt"
                busy: column.form.saving
                enabled: !column.form.saving
                onClicked: column.form.save()
            }
        }
    }
}
