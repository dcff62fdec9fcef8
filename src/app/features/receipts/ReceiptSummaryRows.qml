import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The rows of a receipt's summary: the label in semi-bold, ": " and the value, 4 px below each.
ColumnLayout {
    id: root
    property var rows: []
    property color textColor: AppTheme.onSurface
    spacing: 4

    Repeater {
        model: root.rows
        delegate: RowLayout {
            required property var modelData
            required property int index
            objectName: "summaryRow:" + modelData.label
            Layout.fillWidth: true
            spacing: 0
            Label {
                Layout.alignment: Qt.AlignTop
                text: modelData.label + ": "
                textFormat: Text.PlainText
                font.weight: Font.DemiBold
                color: root.textColor
            }
            PlainLabel {
                objectName: "summaryValue"
                Layout.fillWidth: true
                text: modelData.value
                color: root.textColor
            }
        }
    }
}
