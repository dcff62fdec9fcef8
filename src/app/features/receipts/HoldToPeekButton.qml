import QtQuick
import QtQuick.Controls
import Plumquill

// A round 48 px button that reports while it is held, so the host can hide the boxes drawn
// over the receipt image. Each change of the held state is reported exactly once.
Item {
    id: root
    objectName: "holdToPeekButton"
    property color color: AppTheme.appBarForeground
    readonly property bool held: peek.held
    signal peekChanged(bool held)
    implicitWidth: 48
    implicitHeight: 48

    HoldToPeekState {
        id: peek
        onHeldChanged: function (held) { root.peekChanged(held) }
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: root.color
        opacity: press.pressed ? 0.16 : hover.hovered ? 0.08 : 0
    }
    AppIcon {
        objectName: "peekIcon"
        anchors.centerIn: parent
        width: 24
        height: 24
        name: peek.held ? "eye_off" : "eye"
        color: root.color
    }
    HoverHandler { id: hover }
    TapHandler {
        id: press
        gesturePolicy: TapHandler.WithinBounds
        onPressedChanged: peek.setHeld(pressed)
        onCanceled: peek.setHeld(false)
    }
    ToolTip.visible: hover.hovered && !press.pressed
    ToolTip.text: "Hold to peek at the receipt without highlights"
}
