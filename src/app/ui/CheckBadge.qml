import QtQuick
import Plumquill

// A green circle with a white check mark: the badge of the logo and the splash.
Item {
    id: root
    property real diameter: 42
    property real checkSize: diameter * 0.48
    width: diameter
    height: diameter

    LiftSurface {
        anchors.fill: parent
        anchors.margins: -margin
        color: AppTheme.green
        radius: root.diameter / 2
        shadowStrength: 1
    }
    AppIcon {
        anchors.centerIn: parent
        width: root.checkSize
        height: root.checkSize
        name: "check"
        color: "white"
    }
}
