import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// An error shown inside a screen: the message chosen for the error, an optional hint, and a
// button that copies the full report for support.
ColumnLayout {
    id: root
    // Names the failed action or screen; used only in the copied report.
    property string contextLabel
    property errorDetail error
    property string hint: ""
    property color hintColor: AppTheme.onSurface
    // false where the screen already says the same in its own words; the copy stays.
    property bool showsMessage: true
    spacing: 4

    PlainLabel {
        objectName: "errorBannerMessage"
        Layout.fillWidth: true
        visible: root.showsMessage
        text: root.error.message
        color: AppTheme.error
    }
    PlainLabel {
        objectName: "errorBannerHint"
        Layout.fillWidth: true
        visible: root.hint !== ""
        text: root.hint
        color: root.hintColor
    }
    AppTextButton {
        objectName: "copyDetailsButton"
        text: "Copy full details"
        iconName: "copy"
        iconSize: 16
        leftPadding: 0
        onClicked: Messages.copyErrorReport(root.contextLabel, root.error)
    }
}
