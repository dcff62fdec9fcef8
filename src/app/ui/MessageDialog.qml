import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// One dialog asked for through the message functions: a message with "OK", a delete
// confirmation, a screen's yes/no question, or the error-retry dialog (which only its two
// buttons close). Answers the request once, when it closes.
AppDialog {
    id: dialog
    required property int requestId
    required property int kind
    required property var request
    property bool answer: false
    readonly property bool isMessage: kind === MessagePresenter.Message
    readonly property bool isRetry: kind === MessagePresenter.ErrorRetry
    readonly property bool dismissible: isMessage || request.dismissible === true
    readonly property string kindName: {
        switch (kind) {
        case MessagePresenter.ConfirmDelete: return "confirmDelete"
        case MessagePresenter.ErrorRetry: return "errorRetry"
        case MessagePresenter.Confirm: return "confirm"
        default: return "message"
        }
    }
    signal answered(int requestId, bool value)

    objectName: kindName + "Dialog"
    title: request.title || ""
    closePolicy: dismissible ? (Popup.CloseOnEscape | Popup.CloseOnPressOutside) : Popup.NoAutoClose
    width: Math.min(isRetry ? 408 : 440, Overlay.overlay ? Overlay.overlay.width - 48 : 440)

    header: RowLayout {
        spacing: 12
        AppIcon {
            visible: dialog.isRetry
            Layout.leftMargin: 24
            Layout.topMargin: 24
            width: 32
            height: 32
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            name: "error_outline"
            color: AppTheme.error
        }
        Label {
            objectName: "dialogTitle"
            Layout.fillWidth: true
            Layout.leftMargin: dialog.isRetry ? 0 : 24
            Layout.rightMargin: 24
            Layout.topMargin: 24
            text: dialog.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 24
            color: AppTheme.dialogTextColor
        }
    }

    contentItem: Item {
        objectName: dialog.kindName + "Dialog"
        implicitWidth: dialog.isRetry ? 360 : messageLabel.implicitWidth
        implicitHeight: dialog.isRetry ? bannerLoader.implicitHeight
                                       : messageLabel.implicitHeight + (detailsLoader.active ? 8 + detailsLoader.implicitHeight : 0)
        PlainLabel {
            id: messageLabel
            objectName: "dialogMessage"
            visible: !dialog.isRetry
            width: parent.width
            text: dialog.request.message || ""
            font.pixelSize: 14
            color: AppTheme.dialogTextColor
        }
        // A failure told in a message keeps its report within reach.
        Loader {
            id: detailsLoader
            active: !dialog.isRetry && dialog.request.error !== undefined
            y: messageLabel.implicitHeight + 8
            width: parent.width
            sourceComponent: ErrorDetailBanner {
                width: detailsLoader.width
                showsMessage: false
                contextLabel: dialog.request.contextLabel || ""
                error: dialog.request.error
            }
        }
        Loader {
            id: bannerLoader
            active: dialog.isRetry
            width: parent.width
            sourceComponent: ErrorDetailBanner {
                width: bannerLoader.width
                contextLabel: dialog.request.contextLabel || ""
                error: dialog.request.error
                hint: dialog.request.hint || ""
                hintColor: AppTheme.dialogTextColor
            }
        }
    }

    footer: DialogButtonBox {
        alignment: Qt.AlignRight
        background: null
        padding: 16
        // Only the kind's own buttons are kept: a hidden one would still take its room in the
        // row, pushing "Cancel" past the dialog's edge on a narrow window.
        Component.onCompleted: {
            const unused = dialog.isMessage ? [cancelButton, confirmButton] : [okButton]
            for (let i = count - 1; i >= 0; --i) {
                if (unused.indexOf(itemAt(i)) >= 0)
                    takeItem(i)
            }
        }
        AppTextButton {
            id: cancelButton
            objectName: "cancelButton"
            visible: !dialog.isMessage
            text: dialog.request.cancelLabel || "Cancel"
            foregroundColor: AppTheme.primary
            onClicked: { dialog.answer = false; dialog.close() }
        }
        AppTextButton {
            id: okButton
            objectName: "okButton"
            visible: dialog.isMessage
            text: "OK"
            foregroundColor: AppTheme.primary
            onClicked: { dialog.answer = true; dialog.close() }
        }
        LiftButton {
            id: confirmButton
            objectName: "confirmButton"
            visible: !dialog.isMessage
            // Deleting is drawn in the error colour, apart from the other questions' answers.
            surfaceColor: dialog.kind === MessagePresenter.ConfirmDelete ? AppTheme.error : AppTheme.primary
            text: dialog.request.confirmLabel || ""
            onClicked: { dialog.answer = true; dialog.close() }
        }
    }

    onClosed: answered(requestId, answer)
}
