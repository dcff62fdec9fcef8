import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// A date of the invoice form: the label and the date shown as dd/MM/yyyy; a tap opens the date
// picker (1 January 2000 to 1 January 2100) on startDate. picked(text) hands the day, as
// dd/MM/yyyy of the local day picked, to the draft, which refuses what is out of range.
ColumnLayout {
    id: root
    property string label
    property string dateText
    property var startDate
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
        onClicked: picker.openFor(root.startDate)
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
    DatePickerDialog {
        id: picker
        objectName: root.objectName + "Picker"
        onPicked: function (value) { root.picked(Qt.formatDate(value, "dd/MM/yyyy")) }
    }
}
