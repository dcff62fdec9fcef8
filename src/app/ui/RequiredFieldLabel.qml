import QtQuick
import QtQuick.Controls

import Plumquill

// A form field's label; a trailing " *" marks it as required and is drawn in red. Given less
// width than it needs (a long tax name in it), the text ends with an ellipsis before the marker.
Item {
    id: root
    property string text
    property font font: Qt.application.font
    property color color: AppTheme.onSurface
    readonly property var parts: RequiredFieldText.split(text)
    readonly property real markerWidth: marker.visible ? marker.implicitWidth : 0
    implicitWidth: label.implicitWidth + markerWidth
    implicitHeight: label.implicitHeight

    Label {
        id: label
        objectName: "fieldText"
        width: Math.max(0, root.width - root.markerWidth)
        text: root.parts.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: root.font
        color: root.color
    }
    Label {
        id: marker
        objectName: "requiredMarker"
        // After the text, however short it is of the width it is given.
        x: Math.min(label.implicitWidth, label.width)
        visible: root.parts.marker !== ""
        text: root.parts.marker
        textFormat: Text.PlainText
        font: root.font
        color: "red"
    }
}
