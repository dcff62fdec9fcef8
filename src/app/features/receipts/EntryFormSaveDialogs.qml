import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The dialogs of a save: "Saving receipt" with the four steps, "Saved" with its countdown,
// "Saved, but not filed" with Retry, and "Missing or invalid fields". Each opens and closes
// with its own flag of EntryFormDialogs, so closing one never touches another dialog (a message
// shown above it stays). None closes on Escape or a click outside.
Item {
    id: root
    property EntryFormDialogs dialogs
    property bool reducedMotion: false

    function follow(dialog, open) {
        if (open && !dialog.opened)
            dialog.open()
        else if (!open && dialog.visible)
            dialog.close()
    }
    function sync() {
        const d = root.dialogs
        follow(progressDialog, d !== null && d.progressOpen)
        follow(confirmationDialog, d !== null && d.confirmationOpen)
        follow(moveFailedDialog, d !== null && d.moveFailedOpen)
        follow(missingDialog, d !== null && d.missingFieldsOpen)
    }
    onDialogsChanged: sync()
    Component.onCompleted: sync()
    Connections {
        target: root.dialogs
        function onProgressOpenChanged() { root.follow(progressDialog, root.dialogs.progressOpen) }
        function onConfirmationOpenChanged() { root.follow(confirmationDialog, root.dialogs.confirmationOpen) }
        function onMoveFailedChanged() { root.follow(moveFailedDialog, root.dialogs.moveFailedOpen) }
        function onMissingFieldsChanged() { root.follow(missingDialog, root.dialogs.missingFieldsOpen) }
    }

    SaveProgressDialog {
        id: progressDialog
        summaryRows: root.dialogs ? root.dialogs.progressSummary : []
        steps: root.dialogs ? root.dialogs.progressSteps : []
        reducedMotion: root.reducedMotion
    }

    SaveConfirmationDialog {
        id: confirmationDialog
        summaryRows: root.dialogs ? root.dialogs.confirmationSummary : []
        countdownText: root.dialogs ? root.dialogs.countdownText : ""
        reducedMotion: root.reducedMotion
        onContinued: root.dialogs.continueNow()
    }

    AppDialog {
        id: moveFailedDialog
        closePolicy: Popup.NoAutoClose
        width: Math.min(360 + leftPadding + rightPadding, Overlay.overlay ? Overlay.overlay.width - 48 : 440)
        readonly property bool retrying: root.dialogs ? root.dialogs.moveRetrying : false
        header: RowLayout {
            spacing: 12
            AppIcon {
                Layout.leftMargin: 24
                Layout.topMargin: 24
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
                name: "warning"
                color: "#F08C00"
            }
            Label {
                objectName: "dialogTitle"
                Layout.fillWidth: true
                Layout.topMargin: 24
                Layout.rightMargin: 24
                text: "Saved, but not filed"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 24
                color: AppTheme.dialogTextColor
            }
        }
        contentItem: ColumnLayout {
            objectName: "moveFailedDialog"
            spacing: 10
            PlainLabel {
                objectName: "recordedText"
                Layout.fillWidth: true
                text: root.dialogs ? root.dialogs.moveFailedRecordedText : ""
                color: AppTheme.dialogTextColor
            }
            PlainLabel {
                objectName: "notMovedText"
                Layout.fillWidth: true
                text: root.dialogs ? root.dialogs.moveFailedNotMovedText : ""
                color: AppTheme.dialogTextColor
            }
            Loader {
                Layout.fillWidth: true
                active: root.dialogs !== null
                sourceComponent: ErrorDetailBanner {
                    objectName: "moveErrorBanner"
                    contextLabel: "Move to Processed Receipts"
                    error: root.dialogs.moveError
                    hintColor: AppTheme.dialogTextColor
                }
            }
            PlainLabel {
                objectName: "moveHintText"
                Layout.fillWidth: true
                text: root.dialogs ? root.dialogs.moveFailedHintText : ""
                color: moveFailedDialog.retrying ? AppTheme.primary : AppTheme.dialogTextColor
            }
        }
        footer: DialogButtonBox {
            alignment: Qt.AlignRight
            background: null
            padding: 16
            AppTextButton {
                objectName: "cancelMoveButton"
                text: "Cancel"
                enabled: !moveFailedDialog.retrying
                foregroundColor: enabled ? AppTheme.primary : AppTheme.disabledForeground
                onClicked: root.dialogs.cancelMove()
            }
            LiftButton {
                objectName: "retryMoveButton"
                text: moveFailedDialog.retrying ? "" : "Retry"
                busy: moveFailedDialog.retrying
                enabled: !moveFailedDialog.retrying
                onClicked: root.dialogs.retryMove()
            }
        }
    }

    AppDialog {
        id: missingDialog
        title: root.dialogs ? root.dialogs.missingFieldsTitle : ""
        closePolicy: Popup.NoAutoClose
        // The window's width: the item hosting these dialogs has no size of its own.
        width: Math.min(440, Overlay.overlay ? Overlay.overlay.width - 48 : 440)
        contentItem: ColumnLayout {
            objectName: "missingFieldsDialog"
            spacing: 0
            PlainLabel {
                Layout.fillWidth: true
                text: root.dialogs ? root.dialogs.missingFieldsMessage : ""
                color: AppTheme.dialogTextColor
            }
            PlainLabel {
                objectName: "missingFieldsLine"
                Layout.fillWidth: true
                Layout.topMargin: 16
                visible: text !== ""
                text: root.dialogs ? root.dialogs.missingFieldsLine : ""
                color: AppTheme.error
                font.weight: Font.DemiBold
            }
        }
        footer: DialogButtonBox {
            alignment: Qt.AlignRight
            background: null
            padding: 16
            AppTextButton {
                objectName: "missingFieldsOkButton"
                text: "OK"
                foregroundColor: AppTheme.primary
                onClicked: root.dialogs.closeMissingFields()
            }
        }
    }
}
