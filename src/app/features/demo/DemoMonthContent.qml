import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// One calendar month of the demo cashbook: its income and expense receipts and net profit.
ColumnLayout {
    id: root
    property var month: ({})
    readonly property bool filled: month.expenses !== undefined
    spacing: 8

    Label {
        objectName: "demoMonthEmpty"
        visible: root.filled && root.month.empty
        text: "No receipts added for this month yet."
        font.pixelSize: 12
        color: AppTheme.onSurfaceVariant
    }
    ColumnLayout {
        Layout.fillWidth: true
        visible: root.filled && !root.month.empty
        spacing: 8
        Label { text: "Income"; font.pixelSize: 16; font.bold: true; color: AppTheme.onSurface }
        CashbookMiniTable {
            objectName: "demoMonthIncome"
            Layout.fillWidth: true
            visible: root.filled && root.month.hasIncome
            headers: root.filled && root.month.hasIncome ? root.month.income.headers : []
            rows: root.filled && root.month.hasIncome ? root.month.income.rows : []
            totals: root.filled && root.month.hasIncome ? root.month.income.totals : []
        }
        Label {
            visible: root.filled && !root.month.hasIncome
            text: "No income receipts this month."
            font.pixelSize: 12
            color: AppTheme.onSurfaceVariant
        }
        Label { text: "Expenses"; font.pixelSize: 16; font.bold: true; color: AppTheme.onSurface }
        CashbookMiniTable {
            objectName: "demoMonthExpenses"
            Layout.fillWidth: true
            headers: root.filled ? root.month.expenses.headers : []
            rows: root.filled ? root.month.expenses.rows : []
            totals: root.filled ? root.month.expenses.totals : []
        }
        CashbookNetProfitRow {
            objectName: "demoMonthNetProfit"
            amountText: root.filled ? root.month.netProfit : ""
            nonNegative: root.filled ? root.month.netProfitNonNegative : true
        }
    }
}
