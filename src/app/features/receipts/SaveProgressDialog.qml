import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Saving receipt": the summary of the receipt and its four save steps, each done, in
// progress or pending. Its owner opens and closes it; it never closes on Escape or a click.
AppDialog {
    id: progressDialog
    // {label, value} rows of the receipt being saved, and the four {label, state} step rows.
    property var summaryRows: []
    property var steps: []
    property bool reducedMotion: false

    function mix(a, b, t) {
        return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1)
    }
    title: "Saving receipt"
    closePolicy: Popup.NoAutoClose
    // 340 inside, narrower in a narrow window (the hosting item has no size of its own).
    width: Math.min(340 + leftPadding + rightPadding, Overlay.overlay ? Overlay.overlay.width - 48 : 440)
    contentItem: ScrollView {
        objectName: "saveProgressDialog"
        implicitHeight: Math.min(progressColumn.implicitHeight, 420)
        contentWidth: availableWidth
        ColumnLayout {
            id: progressColumn
            width: progressDialog.availableWidth
            spacing: 0
            ReceiptSummaryRows {
                objectName: "progressSummary"
                Layout.fillWidth: true
                rows: progressDialog.summaryRows
                textColor: AppTheme.dialogTextColor
            }
            EntryFormDivider { color: AppTheme.withOpacity(AppTheme.dialogTextColor, 0.2) }
            // A positioner, not the dialog's layout: the step rows are re-made as the save moves
            // on, and a layout rearranging in the same pass (the window resized) still held the
            // rows it had just lost.
            Column {
                id: stepColumn
                Layout.fillWidth: true
                topPadding: 4
                bottomPadding: 4
                spacing: 8
                Repeater {
                    model: progressDialog.steps
                    delegate: RowLayout {
                        id: stepRow
                        required property var modelData
                        required property int index
                        readonly property string state: modelData.state
                        objectName: "saveStep:" + index
                        width: stepColumn.width
                        spacing: 12
                        Item {
                            implicitWidth: 20
                            implicitHeight: 20
                            AppIcon {
                                anchors.centerIn: parent
                                width: 20
                                height: 20
                                visible: stepRow.state === "done"
                                scale: visible ? 1 : 0
                                Behavior on scale {
                                    NumberAnimation { duration: progressDialog.reducedMotion ? 0 : 220; easing.type: Easing.OutBack }
                                }
                                name: "check_circle"
                                color: AppTheme.primary
                            }
                            ProgressCircle {
                                objectName: "stepSpinner"
                                anchors.centerIn: parent
                                visible: stepRow.state === "inProgress"
                                lineWidth: 2
                                color: AppTheme.primary
                            }
                            AppIcon {
                                anchors.centerIn: parent
                                width: 16
                                height: 16
                                visible: stepRow.state === "pending"
                                name: "circle_outline"
                                color: progressDialog.mix(AppTheme.dialogTextColor, AppTheme.dialogBackground, 0.3)
                            }
                        }
                        Label {
                            objectName: "stepLabel"
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: stepRow.modelData.label
                            textFormat: Text.PlainText
                            color: stepRow.state === "pending"
                                   ? progressDialog.mix(AppTheme.dialogTextColor, AppTheme.dialogBackground, 0.45)
                                   : AppTheme.dialogTextColor
                        }
                    }
                }
            }
        }
    }
}
