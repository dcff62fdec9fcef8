import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The row for choosing a colour: a swatch that opens a picker, the label, the help text and a
// hex field. Every valid colour typed or picked is reported through colorPicked; the owner
// passes the new colour back in through `color`.
RowLayout {
    id: root
    property string label
    property string helpText
    property color color
    signal colorPicked(color color)
    spacing: 12

    ColorPickerRowState {
        id: state
        color: root.color
        onColorPicked: function (picked) { root.colorPicked(picked) }
        onHexTextChanged: if (field.text !== hexText) field.text = hexText
    }

    Rectangle {
        objectName: "colorSwatch"
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 4
        width: 44
        height: 44
        radius: 22
        color: root.color
        border.width: 1
        border.color: AppTheme.outline
        TapHandler { onTapped: pickerDialog.openWith(root.color) }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 0
        Label {
            text: root.label
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.Medium
            color: AppTheme.onSurface
        }
        Label {
            Layout.fillWidth: true
            text: root.helpText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: AppTheme.onSurfaceVariant
        }
        TextField {
            id: field
            objectName: "hexField"
            Layout.topMargin: 4
            Layout.fillWidth: true
            topPadding: 6
            bottomPadding: 6
            font.capitalization: Font.AllUppercase
            text: state.hexText
            onTextEdited: {
                const cursor = cursorPosition
                state.edit(text)
                cursorPosition = Math.min(cursor, text.length)
            }
        }
    }

    ColorPickerDialog {
        id: pickerDialog
        objectName: "colorPickerDialog"
        title: root.label
        onAccepted: state.pick(pendingColor)
    }
}
