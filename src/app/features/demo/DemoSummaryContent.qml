import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The demo cashbook's Summary: income and expenses by calendar month and the net profit.
ColumnLayout {
    id: root
    property var summary: ({})
    readonly property bool filled: summary.income !== undefined
    spacing: 8

    Label { text: "Income"; font.pixelSize: 16; font.bold: true; color: AppTheme.onSurface }
    CashbookMiniTable {
        objectName: "demoSummaryIncome"
        Layout.fillWidth: true
        headers: root.filled ? root.summary.income.headers : []
        rows: root.filled ? root.summary.income.rows : []
        totals: root.filled ? root.summary.income.totals : []
    }
    Label { text: "Expenses"; font.pixelSize: 16; font.bold: true; color: AppTheme.onSurface }
    CashbookMiniTable {
        objectName: "demoSummaryExpenses"
        Layout.fillWidth: true
        headers: root.filled ? root.summary.expenses.headers : []
        rows: root.filled ? root.summary.expenses.rows : []
        totals: root.filled ? root.summary.expenses.totals : []
    }
    CashbookNetProfitRow {
        objectName: "demoNetProfit"
        amountText: root.filled ? root.summary.netProfit : ""
        nonNegative: root.filled ? root.summary.netProfitNonNegative : true
    }
}
