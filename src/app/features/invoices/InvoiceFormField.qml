import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// One labelled text field of the invoice form: the label above, the field, the reason its value
// is refused (in the error colour, the label too) and an optional helper line. The field reports only the user's edits, so text the form writes never counts as typed.
ColumnLayout {
    id: root
    property string label
    property bool required: false
    property alias text: field.text
    property string placeholderText: ""
    property alias field: field
    property string helper: ""
    property string errorText: ""
    // "decimal": non-negative numbers only; "email": an e-mail address.
    property string kind: ""
    // A placeholder cannot wrap: one too long for the field (a narrow window) is shown whole
    // as the line under it instead of cut short inside it.
    readonly property bool placeholderFits: placeholderMetrics.advanceWidth
                                            <= field.width - field.leftPadding - field.rightPadding
    signal edited(string text)
    spacing: 4

    TextMetrics {
        id: placeholderMetrics
        font: field.font
        text: root.placeholderText
    }

    RequiredFieldLabel {
        Layout.fillWidth: true
        text: root.required ? root.label + " *" : root.label
        font.pixelSize: 13
        color: root.errorText !== "" ? AppTheme.error : AppTheme.onSurfaceVariant
    }
    TextField {
        id: field
        objectName: root.objectName + "Input"
        Layout.fillWidth: true
        selectByMouse: true
        placeholderText: root.placeholderFits ? root.placeholderText : ""
        inputMethodHints: root.kind === "decimal" ? Qt.ImhFormattedNumbersOnly
                        : root.kind === "email" ? Qt.ImhEmailCharactersOnly : Qt.ImhNone
        validator: root.kind === "decimal" ? decimalOnly : null
        onTextEdited: root.edited(text)
    }
    PlainLabel {
        objectName: root.objectName + "Error"
        Layout.fillWidth: true
        visible: root.errorText !== ""
        text: root.errorText
        font.pixelSize: 12
        color: AppTheme.error
    }
    RegularExpressionValidator {
        id: decimalOnly
        regularExpression: /[0-9]*\.?[0-9]*/
    }
    PlainLabel {
        Layout.fillWidth: true
        visible: text !== ""
        text: root.helper !== "" ? root.helper : root.placeholderFits ? "" : root.placeholderText
        font.pixelSize: 12
        color: AppTheme.onSurfaceVariant
    }
}
