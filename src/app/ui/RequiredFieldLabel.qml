import QtQuick
import QtQuick.Controls

import Plumquill

// A form field's label; a trailing " *" marks it as required and is drawn in red. Given less
// width than it needs (a long tax name in it, a narrow window), the text wraps in that width
// and the marker stays beside it.
Item {
    id: root
    property string text
    property font font: Qt.application.font
    property color color: AppTheme.onSurface
    readonly property var parts: RequiredFieldText.split(text)
    readonly property real markerWidth: root.parts.marker !== "" ? marker.implicitWidth : 0
    // Measured apart: a wrapping text's own implicit width changes as its width is set. In the
    // label's own font: a control fills what root.font leaves unset from the style's font.
    implicitWidth: Math.ceil(natural.advanceWidth) + markerWidth
    implicitHeight: label.height

    TextMetrics {
        id: natural
        font: label.font
        text: root.parts.text
    }
    Label {
        id: label
        objectName: "fieldText"
        width: Math.max(0, root.width - root.markerWidth)
        text: root.parts.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: root.font
        color: root.color
    }
    Label {
        id: marker
        objectName: "requiredMarker"
        x: label.contentWidth
        visible: root.parts.marker !== ""
        text: root.parts.marker
        textFormat: Text.PlainText
        font: root.font
        color: "red"
    }
}
