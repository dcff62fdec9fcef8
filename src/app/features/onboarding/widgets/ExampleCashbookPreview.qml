import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// An example of the on-screen cashbook under the user's categories and financial-year start.
ColumnLayout {
    id: preview
    property OnboardingController controller
    readonly property var example: controller.cashbookPreview
    spacing: 6

    component MiniTable: HorizontalScrollHint {
        id: mini
        property var table: ({})
        readonly property var headings: table.headings || []
        readonly property var rows: table.rows || []
        readonly property var totals: table.totals || []
        Layout.fillWidth: true
        Layout.preferredHeight: 32 + rows.length * 30 + 30 + 12
        contentWidth: grid.width
        // A table wider than the view keeps its edge arrows beside it, never over its figures.
        hintGutter: contentWidth > width + 0.5 ? 56 : 0
        Row {
            id: grid
            spacing: 16
            Repeater {
                model: mini.headings
                delegate: Column {
                    id: col
                    required property string modelData
                    required property int index
                    Label { height: 32; verticalAlignment: Text.AlignVCenter; text: col.modelData; textFormat: Text.PlainText; font.pixelSize: 12; font.bold: true }
                    Repeater {
                        model: mini.rows
                        delegate: Label {
                            required property var modelData
                            height: 30
                            verticalAlignment: Text.AlignVCenter
                            text: modelData[col.index]
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                        }
                    }
                    Rectangle {
                        width: Math.max(totalLabel.implicitWidth, col.width)
                        height: 30
                        color: AppTheme.surfaceContainer
                        Label {
                            id: totalLabel
                            anchors.verticalCenter: parent.verticalCenter
                            text: mini.totals[col.index] || ""
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.bold: true
                        }
                    }
                }
            }
        }
    }

    RowLayout {
        spacing: 6
        AppIcon { Layout.preferredWidth: 18; Layout.preferredHeight: 18; name: "grid"; color: AppTheme.onSurfaceVariant }
        Label { text: "Example cashbook"; color: AppTheme.onSurfaceVariant }
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: content.implicitHeight + 16
        radius: 10
        color: "transparent"
        border.color: AppTheme.outlineVariant
        clip: true
        ColumnLayout {
            id: content
            x: 1
            y: 1
            width: parent.width - 2
            spacing: 8
            HorizontalScrollHint {
                objectName: "cashbookPreviewTabs"
                Layout.fillWidth: true
                Layout.preferredHeight: 40
                contentWidth: tabs.width
                hintGutter: contentWidth > width + 0.5 ? 56 : 0
                Rectangle {
                    width: Math.max(tabs.width, parent.width)
                    height: 40
                    color: AppTheme.surfaceContainer
                }
                Row {
                    id: tabs
                    Repeater {
                        model: preview.example.tabs || []
                        delegate: Rectangle {
                            required property string modelData
                            readonly property bool selected: modelData === preview.example.selected
                            objectName: "previewTab_" + modelData
                            width: tabLabel.implicitWidth + 28
                            height: 40
                            color: selected ? AppTheme.surface : "transparent"
                            Label {
                                id: tabLabel
                                anchors.centerIn: parent
                                text: modelData
                                font.bold: parent.selected
                                color: parent.selected ? AppTheme.readableOn(AppTheme.primary, AppTheme.surface) : AppTheme.onSurface
                            }
                            Rectangle { visible: parent.selected; anchors.bottom: parent.bottom; width: parent.width; height: 2; color: AppTheme.primary }
                            Rectangle { visible: !parent.selected; anchors.right: parent.right; width: 1; height: parent.height; color: AppTheme.outlineVariant }
                            MouseArea { anchors.fill: parent; onClicked: preview.controller.selectPreviewTab(modelData) }
                        }
                    }
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.bottomMargin: 8
                spacing: 6
                Label { text: "Income"; font.bold: true }
                MiniTable { table: preview.example.income || ({}) }
                Label { text: "Expenses"; font.bold: true }
                MiniTable { visible: preview.example.hasExpenses === true; table: preview.example.expenses || ({}) }
                PlainLabel {
                    visible: preview.example.hasExpenses !== true
                    text: "Add a category on an earlier step to see it here."
                    color: AppTheme.onSurfaceVariant
                }
                RowLayout {
                    Label { text: "Net profit: "; font.bold: true }
                    Label {
                        objectName: "previewNetProfit"
                        text: preview.example.netProfit || ""
                        color: preview.example.netNegative ? AppTheme.error : "#388E3C"
                        font.bold: true
                    }
                }
            }
        }
    }
}
