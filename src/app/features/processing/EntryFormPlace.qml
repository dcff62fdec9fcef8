import QtQuick
import Plumquill

// The form pane of a receipt screen: the entry form laid out by its own QML, scaled by the
// screen's text zoom. The form is laid out at width / scale and drawn scaled from its top left
// corner, so its text grows without the pane growing wider than the room it is given.
Item {
    id: root
    objectName: "entryFormPlace"
    property QtObject form
    property real textScale: 1.0
    implicitWidth: entryForm.implicitWidth * textScale
    implicitHeight: entryForm.implicitHeight * textScale

    EntryForm {
        id: entryForm
        width: root.width / root.textScale
        controller: root.form
        scale: root.textScale
        transformOrigin: Item.TopLeft
    }
}
