import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The year at a glance: income and expenses by month, business shares, net profit and the
// quarterly tax summary, as the controller built them.
ColumnLayout {
    id: root
    property var summary: ({})
    readonly property bool filled: summary.income !== undefined
    spacing: 8

    Label { text: "Income"; font.pixelSize: 16; font.bold: true; color: AppTheme.onSurface }
    CashbookMiniTable {
        objectName: "summaryIncomeTable"
        Layout.fillWidth: true
        headers: root.filled ? root.summary.income.headers : []
        rows: root.filled ? root.summary.income.rows : []
        totals: root.filled ? root.summary.income.totals : []
    }
    Label { text: "Expenses"; font.pixelSize: 16; font.bold: true; color: AppTheme.onSurface }
    CashbookMiniTable {
        objectName: "summaryExpenseTable"
        Layout.fillWidth: true
        headers: root.filled ? root.summary.expenses.headers : []
        rows: root.filled ? root.summary.expenses.rows : []
        totals: root.filled ? root.summary.expenses.totals : []
    }
    Label {
        visible: root.filled && root.summary.hasBusiness
        text: "Business % \u2014 set once per category under Settings"
        font.pixelSize: 12
        color: AppTheme.onSurfaceVariant
    }
    CashbookMiniTable {
        objectName: "summaryBusinessTable"
        Layout.fillWidth: true
        visible: root.filled && root.summary.hasBusiness
        headers: root.filled && root.summary.hasBusiness ? root.summary.business.headers : []
        rows: root.filled && root.summary.hasBusiness ? root.summary.business.rows : []
        totals: root.filled && root.summary.hasBusiness ? root.summary.business.totals : []
    }
    Row {
        Label { text: "Total expenses: "; font.pixelSize: 14; color: AppTheme.onSurface }
        Label {
            objectName: "totalExpenses"
            text: root.filled ? root.summary.totalExpenses : ""
            font.pixelSize: 14
            color: AppTheme.error
        }
    }
    CashbookNetProfitRow {
        objectName: "summaryNetProfit"
        amountText: root.filled ? root.summary.netProfit : ""
        nonNegative: root.filled ? root.summary.netProfitNonNegative : true
    }
    PlainLabel {
        Layout.fillWidth: true
        visible: root.filled && root.summary.hasTaxSummary
        text: root.filled ? root.summary.taxSummaryHeading : ""
        font.pixelSize: 16
        font.bold: true
        color: AppTheme.onSurface
    }
    CashbookMiniTable {
        objectName: "taxSummaryTable"
        Layout.fillWidth: true
        visible: root.filled && root.summary.hasTaxSummary
        headers: root.filled && root.summary.hasTaxSummary ? root.summary.taxSummary.headers : []
        rows: root.filled && root.summary.hasTaxSummary ? root.summary.taxSummary.rows : []
        totals: root.filled && root.summary.hasTaxSummary ? root.summary.taxSummary.totals : []
    }
}
