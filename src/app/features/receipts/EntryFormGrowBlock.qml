import QtQuick
import QtQuick.Layouts
import Plumquill

// A block that a switch opens or closes: it grows and shrinks over 260 ms (ease-out-cubic),
// anchored at its top, and changes at once under reduced motion.
Item {
    id: block
    default property alias content: column.data
    property bool open: false
    property bool reducedMotion: false
    Layout.fillWidth: true
    implicitHeight: open ? column.implicitHeight : 0
    clip: true
    visible: implicitHeight > 0

    Behavior on implicitHeight {
        enabled: !block.reducedMotion
        NumberAnimation { duration: 260; easing.type: Easing.OutCubic }
    }
    ColumnLayout {
        id: column
        width: block.width
        spacing: 8
    }
}
