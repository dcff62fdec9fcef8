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
    // A heading widens its column up to this much; a longer one (a long tax or category name)
    // wraps onto more lines there, so it cannot push the columns after it out of view.
    readonly property int headingWrapWidth: 160
    // Each column as wide as its widest cell plus half the spacing on either side, so the first
    // and last columns keep clear of the table's edges (a bold last heading is not cut), and no
    // wider than the view: a longer cell (a merchant) ends with an ellipsis there, where
    // scrolling sideways could never show it whole.
    readonly property var columnWidths: {
        var widths = []
        for (var c = 0; c < headers.length; ++c) {
            var w = Math.min(boldMetrics.advanceWidth(headers[c]), headingWrapWidth)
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

        // 32 px high, taller where a heading wraps; each heading centred in it.
        Rectangle {
            width: root.tableWidth
            height: Math.max(32, headingRow.implicitHeight + 8)
            color: AppTheme.readableOn("#1EA7FD", "white")
            Row {
                id: headingRow
                anchors.verticalCenter: parent.verticalCenter
                Repeater {
                    model: root.headers
                    Label {
                        required property int index
                        required property string modelData
                        anchors.verticalCenter: parent.verticalCenter
                        width: root.columnWidths[index] || 0
                        leftPadding: root.columnSpacing / 2
                        text: modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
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
