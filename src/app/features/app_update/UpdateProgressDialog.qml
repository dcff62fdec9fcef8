import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The update's download progress: no title, no buttons, not dismissable; a spinner until the
// size is known, then a bar with the percentage; the sizes below.
AppDialog {
    id: dialog
    objectName: "updateProgressPopup"
    property AppUpdatePrompt prompt: null
    readonly property bool hasFraction: prompt !== null && prompt.hasFraction
    visible: prompt !== null && prompt.downloading
    closePolicy: Popup.NoAutoClose
    header: null
    width: 320

    contentItem: ColumnLayout {
        // Named here too: tests find items, and the popup itself is not one.
        objectName: "updateProgressDialog"
        spacing: 12
        RowLayout {
            visible: !dialog.hasFraction
            spacing: 16
            BusyIndicator {
                objectName: "updateSpinner"
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                running: parent.visible
            }
            Label { text: "Downloading…"; color: AppTheme.dialogTextColor }
        }
        RowLayout {
            visible: dialog.hasFraction
            spacing: 12
            ProgressBar {
                objectName: "updateProgressBar"
                Layout.fillWidth: true
                from: 0
                to: 1
                value: dialog.prompt ? dialog.prompt.fraction : 0
            }
            Label {
                objectName: "updatePercent"
                text: dialog.prompt ? dialog.prompt.percentText : ""
                color: AppTheme.dialogTextColor
            }
        }
        Label {
            objectName: "updateSizes"
            text: dialog.prompt ? dialog.prompt.sizeText : ""
            color: AppTheme.dialogTextColor
            font.pixelSize: 12
        }
    }
}
