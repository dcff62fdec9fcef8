import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// A load that failed: the screen's own line (its prefix and the words for the failure), a way to
// try again, and the full report to copy for support.
ColumnLayout {
    id: root
    // The line's objectName, so each screen's tests find its own.
    property string messageName: "loadError"
    // The screen's failed load (its line and details); text and error follow it unless set.
    property failedLoad failure
    property string text: root.failure.text
    // Names the failed load; used only in the copied report.
    property string contextLabel
    property errorDetail error: root.failure.detail
    property alias horizontalAlignment: message.horizontalAlignment
    signal retry()
    spacing: 8

    PlainLabel {
        id: message
        objectName: root.messageName
        Layout.fillWidth: true
        text: root.text
        color: AppTheme.error
    }
    LiftButton {
        objectName: "retryLoadButton"
        Layout.alignment: message.horizontalAlignment === Text.AlignHCenter ? Qt.AlignHCenter : Qt.AlignLeft
        text: "Retry"
        onClicked: root.retry()
    }
    ErrorDetailBanner {
        Layout.alignment: message.horizontalAlignment === Text.AlignHCenter ? Qt.AlignHCenter : Qt.AlignLeft
        showsMessage: false
        contextLabel: root.contextLabel
        error: root.error
    }
}
