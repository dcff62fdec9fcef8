import QtQuick
import QtQuick.Controls
import Plumquill

// "Net profit: " and the amount, green when not negative, else in the error colour.
Row {
    id: root
    property string amountText
    property bool nonNegative: true
    spacing: 0
    Label { text: "Net profit: "; font.bold: true; font.pixelSize: 15; color: AppTheme.onSurface }
    Label {
        objectName: "netProfitAmount"
        text: root.amountText
        textFormat: Text.PlainText
        font.bold: true
        font.pixelSize: 15
        color: root.nonNegative ? "#388E3C" : AppTheme.error
    }
}
