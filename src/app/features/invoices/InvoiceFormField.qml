import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// One labelled text field of the invoice form: the label above, the field, an optional helper
// line. The field reports only the user's edits, so text the form writes never counts as typed.
ColumnLayout {
    id: root
    property string label
    property bool required: false
    property alias text: field.text
    property alias placeholderText: field.placeholderText
    property alias field: field
    property string helper: ""
    // "decimal": non-negative numbers only; "email": an e-mail address.
    property string kind: ""
    signal edited(string text)
    spacing: 4

    RequiredFieldLabel {
        Layout.fillWidth: true
        text: root.required ? root.label + " *" : root.label
        font.pixelSize: 13
        color: AppTheme.onSurfaceVariant
    }
    TextField {
        id: field
        objectName: root.objectName + "Input"
        Layout.fillWidth: true
        selectByMouse: true
        inputMethodHints: root.kind === "decimal" ? Qt.ImhFormattedNumbersOnly
                        : root.kind === "email" ? Qt.ImhEmailCharactersOnly : Qt.ImhNone
        validator: root.kind === "decimal" ? decimalOnly : null
        onTextEdited: root.edited(text)
    }
    RegularExpressionValidator {
        id: decimalOnly
        regularExpression: /[0-9]*\.?[0-9]*/
    }
    PlainLabel {
        Layout.fillWidth: true
        visible: root.helper !== ""
        text: root.helper
        font.pixelSize: 12
        color: AppTheme.onSurfaceVariant
    }
}
