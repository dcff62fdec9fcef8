import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// An example tab of the spreadsheet: the ledger's columns in order with a few example rows.
ColumnLayout {
    id: preview
    // {columns: [{name, fixed}], rows: [[cell texts]], tabTitle, footnote}
    property var data: ({})
    readonly property var columns: data.columns || []
    readonly property var rows: data.rows || []
    spacing: 6

    RowLayout {
        spacing: 6
        AppIcon { Layout.preferredWidth: 18; Layout.preferredHeight: 18; name: "table"; color: AppTheme.onSurfaceVariant }
        Label { Layout.fillWidth: true; wrapMode: Text.Wrap; text: "Example spreadsheet with information you have selected"; color: AppTheme.onSurfaceVariant }
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: tab.height + 40 + preview.rows.length * 36 + 14
        radius: 10
        color: "transparent"
        border.color: AppTheme.outlineVariant
        clip: true
        Rectangle {
            id: tab
            width: parent.width
            height: 32
            radius: 10
            color: AppTheme.surfaceContainer
            PlainLabel { anchors.centerIn: parent; text: preview.data.tabTitle || ""; font.weight: Font.DemiBold }
        }
        HorizontalScrollHint {
            objectName: "ledgerPreviewTable"
            anchors.top: tab.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            contentWidth: table.width
            // A table wider than the view keeps its edge arrows beside it, never over its figures.
            hintGutter: contentWidth > width + 0.5 ? 56 : 0
            Row {
                id: table
                leftPadding: 12
                rightPadding: 12
                spacing: 20
                Repeater {
                    model: preview.columns
                    delegate: Column {
                        id: columnItem
                        required property var modelData
                        required property int index
                        Label {
                            height: 40
                            verticalAlignment: Text.AlignVCenter
                            text: columnItem.modelData.name
                            textFormat: Text.PlainText
                            font.bold: true
                            color: columnItem.modelData.fixed ? AppTheme.readableOn(AppTheme.primary, AppTheme.surface) : AppTheme.onSurface
                        }
                        Repeater {
                            model: preview.rows
                            delegate: Label {
                                required property var modelData
                                height: 36
                                verticalAlignment: Text.AlignVCenter
                                text: modelData[columnItem.index]
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: AppTheme.onSurface
                            }
                        }
                    }
                }
            }
        }
    }
    PlainLabel {
        Layout.fillWidth: true
        text: preview.data.footnote || ""
        font.pixelSize: 12
        color: AppTheme.onSurfaceVariant
    }
}
