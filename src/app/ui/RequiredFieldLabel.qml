import QtQuick
import QtQuick.Controls

import Plumquill

// A form field's label; a trailing " *" marks it as required and is drawn in red.
Row {
    id: root
    property string text
    property font font: Qt.application.font
    property color color: AppTheme.onSurface
    readonly property var parts: RequiredFieldText.split(text)

    Label {
        objectName: "fieldText"
        text: root.parts.text
        textFormat: Text.PlainText
        font: root.font
        color: root.color
    }
    Label {
        objectName: "requiredMarker"
        visible: root.parts.marker !== ""
        text: root.parts.marker
        textFormat: Text.PlainText
        font: root.font
        color: "red"
    }
}
