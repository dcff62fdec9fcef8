import QtQuick
import QtQuick.Controls
import Plumquill

// The rows of a receipt's summary: the label in semi-bold, ": " and the value, 4 px below each.
// A positioner, not a layout: the rows are re-made on every keystroke, and a layout that was
// asked for its size in the same pass still read the rows it had just lost.
Column {
    id: root
    property var rows: []
    property color textColor: AppTheme.onSurface
    spacing: 4

    Repeater {
        model: root.rows
        delegate: Item {
            id: row
            required property var modelData
            required property int index
            objectName: "summaryRow:" + modelData.label
            width: root.width
            implicitWidth: label.implicitWidth + value.implicitWidth
            implicitHeight: Math.max(label.implicitHeight, value.implicitHeight)
            height: implicitHeight
            Label {
                id: label
                text: row.modelData.label + ": "
                textFormat: Text.PlainText
                font.weight: Font.DemiBold
                color: root.textColor
            }
            PlainLabel {
                id: value
                objectName: "summaryValue"
                x: label.implicitWidth
                width: Math.max(0, row.width - x)
                text: row.modelData.value
                color: root.textColor
            }
        }
    }
}
