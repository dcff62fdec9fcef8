import QtQuick
import QtQuick.Controls
import Plumquill

// A pill-shaped choice chip: gradient-filled when selected, tinted and outlined otherwise.
// A tap reports the opposite of the selected flag; the owner passes the new flag back in.
Item {
    id: root
    property string label
    property bool selected: false
    signal selectionChanged(bool selected)

    implicitWidth: text.implicitWidth + 28
    implicitHeight: text.implicitHeight + 18
    scale: tap.pressed ? 0.97 : 1
    Behavior on scale { NumberAnimation { duration: 120 } }

    LiftSurface {
        anchors.fill: parent
        anchors.margins: -margin
        visible: root.selected
        color: AppTheme.primary
        radius: root.height / 2
        shadowStrength: 0.5
    }
    Rectangle {
        anchors.fill: parent
        visible: !root.selected
        radius: height / 2
        color: AppTheme.withOpacity(AppTheme.primary, 0.10)
        border.width: 1
        border.color: AppTheme.withOpacity(AppTheme.primary, 0.35)
    }
    Label {
        id: text
        anchors.centerIn: parent
        width: Math.max(0, root.width - 28)
        elide: Text.ElideRight
        text: root.label
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: root.selected ? AppTheme.onPrimary : AppTheme.darken(AppTheme.primary, 0.3)
    }
    TapHandler {
        id: tap
        onTapped: root.selectionChanged(!root.selected)
    }
}
