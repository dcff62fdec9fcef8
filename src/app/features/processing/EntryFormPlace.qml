import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// Where the receipt entry form sits. The form's own view is given the screen's EntryFormController
// (form) and its text scale; until that view is part of the app, this shows the draft is hosted.
Pane {
    id: root
    property QtObject form
    property real textScale: 1.0
    objectName: "entryFormPlace"
    padding: 16

    Label {
        width: parent.width
        text: root.form ? "Entry form" : ""
        font.pixelSize: 16 * root.textScale
        color: AppTheme.onSurfaceVariant
    }
}
