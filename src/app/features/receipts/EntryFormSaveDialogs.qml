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

    function mix(a, b, t) {
        return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1)
    }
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

    AppDialog {
        id: progressDialog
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
                    rows: root.dialogs ? root.dialogs.progressSummary : []
                    textColor: AppTheme.dialogTextColor
                }
                EntryFormDivider { color: AppTheme.withOpacity(AppTheme.dialogTextColor, 0.2) }
                Repeater {
                    model: root.dialogs ? root.dialogs.progressSteps : []
                    delegate: RowLayout {
                        id: stepRow
                        required property var modelData
                        required property int index
                        readonly property string state: modelData.state
                        objectName: "saveStep:" + index
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        Layout.bottomMargin: 4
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
                                    NumberAnimation { duration: root.reducedMotion ? 0 : 220; easing.type: Easing.OutBack }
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
                                color: root.mix(AppTheme.dialogTextColor, AppTheme.dialogBackground, 0.3)
                            }
                        }
                        Label {
                            objectName: "stepLabel"
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: stepRow.modelData.label
                            textFormat: Text.PlainText
                            color: stepRow.state === "pending"
                                   ? root.mix(AppTheme.dialogTextColor, AppTheme.dialogBackground, 0.45)
                                   : AppTheme.dialogTextColor
                        }
                    }
                }
            }
        }
    }

    AppDialog {
        id: confirmationDialog
        closePolicy: Popup.NoAutoClose
        width: Math.min(340 + leftPadding + rightPadding, Overlay.overlay ? Overlay.overlay.width - 48 : 440)
        header: RowLayout {
            spacing: 12
            Item {
                Layout.leftMargin: 24
                Layout.topMargin: 24
                implicitWidth: 32
                implicitHeight: 32
                AppIcon {
                    id: savedIcon
                    anchors.fill: parent
                    name: "check_circle"
                    color: AppTheme.green
                }
                NumberAnimation {
                    target: savedIcon
                    property: "scale"
                    from: 0
                    to: 1
                    duration: root.reducedMotion ? 0 : 420
                    easing.type: Easing.OutBack
                    running: confirmationDialog.visible
                }
            }
            Label {
                objectName: "dialogTitle"
                Layout.fillWidth: true
                Layout.topMargin: 24
                Layout.rightMargin: 24
                text: "Saved"
                textFormat: Text.PlainText
                font.pixelSize: 24
                color: AppTheme.dialogTextColor
            }
        }
        contentItem: ScrollView {
            objectName: "saveConfirmationDialog"
            implicitHeight: Math.min(confirmationRows.implicitHeight, 420)
            contentWidth: availableWidth
            ReceiptSummaryRows {
                id: confirmationRows
                objectName: "confirmationSummary"
                width: confirmationDialog.availableWidth
                rows: root.dialogs ? root.dialogs.confirmationSummary : []
                textColor: AppTheme.dialogTextColor
            }
        }
        // The row follows the dialog's width itself: the dialog does not always pass a new
        // width on to its footer when the window narrows.
        footer: Item {
            implicitHeight: confirmationFooter.implicitHeight
            RowLayout {
                id: confirmationFooter
                width: confirmationDialog.width
                spacing: 12
                Label {
                    objectName: "countdownText"
                    Layout.leftMargin: 24
                    Layout.bottomMargin: 16
                    Layout.fillWidth: true
                    text: root.dialogs ? root.dialogs.countdownText : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: AppTheme.dialogTextColor
                }
                LiftButton {
                    objectName: "continueButton"
                    Layout.rightMargin: 16
                    Layout.bottomMargin: 16
                    text: "Continue"
                    onClicked: root.dialogs.continueNow()
                }
            }
        }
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
