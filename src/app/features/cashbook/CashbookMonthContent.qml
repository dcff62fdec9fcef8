import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// One month's receipts row by row; a merchant link opens the receipt for re-editing.
ColumnLayout {
    id: root
    property var month: ({})
    // Off over an example workspace, whose rows open no re-edit page.
    property bool editable: true
    readonly property bool filled: month.income !== undefined
    signal rowTapped(bool income, int row)
    spacing: 8

    Label {
        objectName: "monthEmpty"
        visible: root.filled && root.month.empty
        text: "No receipts recorded for this month."
        color: AppTheme.onSurfaceVariant
    }
    ColumnLayout {
        Layout.fillWidth: true
        visible: root.filled && !root.month.empty
        spacing: 8
        Label {
            objectName: "monthEditHint"
            visible: root.editable
            text: "Tap a merchant name below to edit that receipt."
            font.pixelSize: 12
            color: AppTheme.onSurfaceVariant
        }
        Label { text: "Income"; font.pixelSize: 16; font.bold: true; color: AppTheme.onSurface }
        CashbookMiniTable {
            objectName: "monthIncomeTable"
            Layout.fillWidth: true
            visible: root.filled && root.month.hasIncome
            headers: root.filled ? root.month.income.headers : []
            rows: root.filled ? root.month.income.rows : []
            totals: root.filled ? root.month.income.totals : []
            tappableColumn: root.filled ? root.month.income.tappableColumn : -1
            onRowTapped: (row) => root.rowTapped(true, row)
        }
        Label {
            visible: root.filled && !root.month.hasIncome
            text: "No income receipts this month."
            color: AppTheme.onSurfaceVariant
        }
        Label { text: "Expenses"; font.pixelSize: 16; font.bold: true; color: AppTheme.onSurface }
        CashbookMiniTable {
            objectName: "monthExpenseTable"
            Layout.fillWidth: true
            visible: root.filled && root.month.hasExpenses
            headers: root.filled ? root.month.expenses.headers : []
            rows: root.filled ? root.month.expenses.rows : []
            totals: root.filled ? root.month.expenses.totals : []
            tappableColumn: root.filled ? root.month.expenses.tappableColumn : -1
            onRowTapped: (row) => root.rowTapped(false, row)
        }
        Label {
            visible: root.filled && !root.month.hasExpenses
            text: "No expense receipts this month."
            color: AppTheme.onSurfaceVariant
        }
        CashbookNetProfitRow {
            objectName: "monthNetProfit"
            amountText: root.filled ? root.month.netProfit : ""
            nonNegative: root.filled ? root.month.netProfitNonNegative : true
        }
    }
}
