import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// A labelled text field of the entry form: the label (with a red " *" when required) in the
// field's colour, an outline in that colour (thicker while focused), the hint, a help line and
// the validation message in the error colour. Typing reports each change through edited().
ColumnLayout {
    id: root
    property string label
    property bool required: false
    property color accent: "transparent"
    readonly property bool accented: accent.a > 0
    property string text
    property string hint: ""
    property string helpText: ""
    property string errorText: ""
    property string prefix: ""
    property bool numeric: false
    property alias input: field
    signal edited(string text)
    signal submitted()
    signal upPressed()
    signal downPressed()
    signal focusLeft()
    signal focusGained()
    Layout.fillWidth: true
    spacing: 4

    // The label sits on the form's card: its accent deepened until it reads there, while the
    // outline keeps the bright accent of the matching box on the receipt.
    RequiredFieldLabel {
        Layout.fillWidth: true
        text: root.label + (root.required ? " *" : "")
        color: root.errorText !== "" ? AppTheme.error
             : root.accented ? AppTheme.readableOn(root.accent, AppTheme.surfaceContainer) : AppTheme.onSurface
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 4
        Label {
            visible: root.prefix !== ""
            text: root.prefix
            textFormat: Text.PlainText
            color: AppTheme.onSurfaceVariant
        }
        TextField {
            id: field
            objectName: root.objectName !== "" ? root.objectName + "Input" : ""
            Layout.fillWidth: true
            text: root.text
            placeholderText: root.hint
            inputMethodHints: root.numeric ? Qt.ImhFormattedNumbersOnly : Qt.ImhNone
            selectByMouse: true
            leftPadding: 10
            rightPadding: 10
            topPadding: 8
            bottomPadding: 8
            onTextEdited: root.edited(text)
            onAccepted: root.submitted()
            Keys.onUpPressed: root.upPressed()
            Keys.onDownPressed: root.downPressed()
            onActiveFocusChanged: activeFocus ? root.focusGained() : root.focusLeft()
            background: Rectangle {
                implicitHeight: 40
                radius: 8
                // The coloured fields all wear their outline; the one being typed in is also
                // tinted, so only one field ever looks focused.
                color: field.activeFocus ? Qt.rgba(border.color.r, border.color.g, border.color.b, 0.08)
                                         : AppTheme.surface
                border.color: root.errorText !== "" ? AppTheme.error
                            : root.accented ? root.accent
                            : field.activeFocus ? AppTheme.primary : AppTheme.outline
                border.width: root.accented ? (field.activeFocus ? 2.5 : 2) : (field.activeFocus ? 2 : 1)
            }
        }
    }
    PlainLabel {
        objectName: "fieldError"
        Layout.fillWidth: true
        visible: root.errorText !== ""
        text: root.errorText
        color: AppTheme.error
        font.pixelSize: 12
    }
    PlainLabel {
        Layout.fillWidth: true
        visible: root.helpText !== ""
        text: root.helpText
        color: AppTheme.onSurfaceVariant
        font.pixelSize: 12
    }
}
