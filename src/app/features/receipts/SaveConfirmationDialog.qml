import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Saved": the summary of the saved receipt and the countdown that closes it, with "Continue".
// Its owner opens and closes it; it never closes on Escape or a click.
AppDialog {
    id: confirmationDialog
    // {label, value} rows of the saved receipt and "Continuing in 10 s…".
    property var summaryRows: []
    property string countdownText: ""
    property bool reducedMotion: false
    // "Continue".
    signal continued()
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
                duration: confirmationDialog.reducedMotion ? 0 : 420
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
            rows: confirmationDialog.summaryRows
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
                text: confirmationDialog.countdownText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: AppTheme.dialogTextColor
            }
            LiftButton {
                objectName: "continueButton"
                Layout.rightMargin: 16
                Layout.bottomMargin: 16
                text: "Continue"
                onClicked: confirmationDialog.continued()
            }
        }
    }
}
