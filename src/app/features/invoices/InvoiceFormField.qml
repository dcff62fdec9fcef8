import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// One labelled text field of the invoice form: the label above, the field, the reason its value
// is refused (in the error colour, the label too) and an optional helper line. The field reports
// only the user's edits, so text the form writes never counts as typed.
// Stacked by a Column, not a layout: the label's height settles only once its width is known,
// and a Qt 6.4 layout nested in the form's layouts is not arranged again when its own size comes
// out unchanged, which left the field drawn where the label's first, narrow height put it (over
// the rows below) on a form opened already filled.
Item {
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
    Layout.fillWidth: true
    implicitWidth: Math.max(fieldLabel.implicitWidth, field.implicitWidth)
    implicitHeight: fields.implicitHeight

    TextMetrics {
        id: placeholderMetrics
        font: field.font
        text: root.placeholderText
    }

    Column {
        id: fields
        width: root.width
        spacing: 4

        RequiredFieldLabel {
            id: fieldLabel
            width: root.width
            text: root.required ? root.label + " *" : root.label
            font.pixelSize: 13
            color: root.errorText !== "" ? AppTheme.error : AppTheme.onSurfaceVariant
        }
        TextField {
            id: field
            objectName: root.objectName + "Input"
            width: root.width
            selectByMouse: true
            placeholderText: root.placeholderFits ? root.placeholderText : ""
            inputMethodHints: root.kind === "decimal" ? Qt.ImhFormattedNumbersOnly
                            : root.kind === "email" ? Qt.ImhEmailCharactersOnly : Qt.ImhNone
            validator: root.kind === "decimal" ? decimalOnly : null
            onTextEdited: root.edited(text)
        }
        PlainLabel {
            objectName: root.objectName + "Error"
            width: root.width
            visible: root.errorText !== ""
            text: root.errorText
            font.pixelSize: 12
            color: AppTheme.error
        }
        PlainLabel {
            width: root.width
            visible: text !== ""
            text: root.helper !== "" ? root.helper : root.placeholderFits ? "" : root.placeholderText
            font.pixelSize: 12
            color: AppTheme.onSurfaceVariant
        }
    }
    RegularExpressionValidator {
        id: decimalOnly
        regularExpression: /[0-9]*\.?[0-9]*/
    }
}
