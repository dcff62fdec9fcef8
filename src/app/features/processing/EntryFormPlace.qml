import QtQuick
import QtQuick.Controls
import Plumquill

// Where the receipt entry form sits: the form's view (form) laid out by the form's own QML.
Pane {
    id: root
    property QtObject form
    property real textScale: 1.0
    objectName: "entryFormPlace"
    padding: 16

    EntryForm {
        width: root.availableWidth
        controller: root.form
    }
}
