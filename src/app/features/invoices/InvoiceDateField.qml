import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// A date of the invoice form: the label and the date shown as dd/MM/yyyy; a tap asks for
// another date. picked(text) hands the answer to the draft, which refuses what is not a day
// between 2000-01-01 and 2100-01-01.
ColumnLayout {
    id: root
    property string label
    property string dateText
    signal picked(string text)
    spacing: 4

    PlainLabel {
        Layout.fillWidth: true
        text: root.label
        font.pixelSize: 13
        color: AppTheme.onSurfaceVariant
    }
    Button {
        id: button
        objectName: root.objectName + "Button"
        Layout.fillWidth: true
        flat: true
        text: root.dateText
        onClicked: {
            entry.text = root.dateText.indexOf("/") > 0 ? root.dateText : ""
            dialog.open()
        }
        contentItem: RowLayout {
            spacing: 8
            AppIcon { name: "calendar_today"; color: AppTheme.primary; implicitWidth: 18; implicitHeight: 18 }
            PlainLabel { Layout.fillWidth: true; text: button.text; color: AppTheme.onSurface; font.pixelSize: 15 }
        }
        background: Rectangle {
            radius: 6
            color: button.hovered ? AppTheme.surfaceContainer : "transparent"
            border.width: 1
            border.color: AppTheme.outlineVariant
        }
    }
    AppDialog {
        id: dialog
        objectName: root.objectName + "Dialog"
        title: root.label
        parent: Overlay.overlay
        width: Math.min(360, Overlay.overlay ? Overlay.overlay.width - 32 : 360)
        contentItem: ColumnLayout {
            spacing: 8
            PlainLabel { text: "Day, month and year (dd/mm/yyyy)"; color: AppTheme.dialogTextColor }
            TextField {
                id: entry
                objectName: root.objectName + "Entry"
                Layout.fillWidth: true
                selectByMouse: true
                inputMask: ""
                onAccepted: dialog.accept()
            }
        }
        standardButtons: Dialog.Cancel | Dialog.Ok
        onAccepted: root.picked(entry.text)
    }
}
