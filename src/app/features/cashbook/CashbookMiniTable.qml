import QtQuick
import QtQuick.Controls
import Plumquill

// A small data table that scrolls sideways: a heading row on a deep shade of the accent colour
// (white headings read on it), alternating data rows, a bold totals row. With a tappable
// column, that cell of every row is a link.
HorizontalScrollHint {
    id: root
    property var headers: []
    property var rows: []
    property var totals: []
    property int tappableColumn: -1
    signal rowTapped(int row)

    readonly property int columnSpacing: 16
    // Each column as wide as its widest cell plus half the spacing on either side, so the first
    // and last columns keep clear of the table's edges (a bold last heading is not cut), and no
    // wider than the view: a longer name (a category, a merchant) ends with an ellipsis there,
    // where scrolling sideways could never show it whole.
    readonly property var columnWidths: {
        var widths = []
        for (var c = 0; c < headers.length; ++c) {
            var w = boldMetrics.advanceWidth(headers[c])
            for (var r = 0; r < rows.length; ++r)
                w = Math.max(w, metrics.advanceWidth(rows[r][c] || ""))
            if (totals.length > c)
                w = Math.max(w, boldMetrics.advanceWidth(totals[c]))
            widths.push(Math.min(Math.ceil(w) + columnSpacing, Math.max(width, 2 * columnSpacing)))
        }
        return widths
    }
    readonly property real tableWidth: {
        var sum = 0
        for (var i = 0; i < columnWidths.length; ++i)
            sum += columnWidths[i]
        return sum
    }

    implicitHeight: table.implicitHeight + 12
    contentWidth: tableWidth

    FontMetrics { id: metrics; font.pixelSize: 12 }
    FontMetrics { id: boldMetrics; font.pixelSize: 12; font.bold: true }

    Column {
        id: table
        width: root.tableWidth

        Rectangle {
            width: root.tableWidth
            height: 32
            color: AppTheme.readableOn("#1EA7FD", "white")
            Row {
                anchors.fill: parent
                Repeater {
                    model: root.headers
                    Label {
                        required property int index
                        required property string modelData
                        width: root.columnWidths[index] || 0
                        height: 32
                        verticalAlignment: Text.AlignVCenter
                        leftPadding: root.columnSpacing / 2
                        text: modelData
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        font.bold: true
                        color: "white"
                    }
                }
            }
        }
        Repeater {
            model: root.rows
            Rectangle {
                id: rowItem
                required property int index
                required property var modelData
                width: root.tableWidth
                height: 30
                color: index % 2 === 0 ? "white" : "#E9F6FF"
                Row {
                    anchors.fill: parent
                    Repeater {
                        model: rowItem.modelData
                        Label {
                            required property int index
                            required property string modelData
                            readonly property bool link: index === root.tappableColumn
                            objectName: link ? "rowLink_" + rowItem.index : ""
                            width: root.columnWidths[index] || 0
                            height: 30
                            verticalAlignment: Text.AlignVCenter
                            leftPadding: root.columnSpacing / 2
                            text: modelData
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            font.underline: link
                            color: link ? AppTheme.readableOn(AppTheme.primary, "#E9F6FF") : "#1C1B1F"
                            TapHandler {
                                enabled: parent.link
                                onTapped: root.rowTapped(rowItem.index)
                            }
                        }
                    }
                }
            }
        }
        Rectangle {
            width: root.tableWidth
            height: 30
            color: "#B0E0FE"
            visible: root.totals.length > 0
            Row {
                anchors.fill: parent
                Repeater {
                    model: root.totals
                    Label {
                        required property int index
                        required property string modelData
                        width: root.columnWidths[index] || 0
                        height: 30
                        verticalAlignment: Text.AlignVCenter
                        leftPadding: root.columnSpacing / 2
                        text: modelData
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        font.bold: true
                        color: "#1C1B1F"
                    }
                }
            }
        }
    }
}
