import QtQuick
import QtQuick.Controls
import Plumquill

// The app bar's switch between the two receipt layouts; the host stores the chosen mode.
ToolButton {
    id: control
    objectName: "layoutModeButton"
    property int mode: ReceiptEntryDivider.SideBySide
    property color color: AppTheme.appBarForeground
    readonly property bool sideBySide: mode === ReceiptEntryDivider.SideBySide
    signal modeChosen(int mode)
    implicitWidth: 48
    implicitHeight: 48
    ToolTip.visible: hovered
    ToolTip.text: sideBySide ? "Switch to full receipt (scroll)" : "Switch to side by side"
    contentItem: Item {
        AppIcon {
            anchors.centerIn: parent
            width: 24
            height: 24
            name: control.sideBySide ? "view_stacked" : "view_split"
            color: control.color
        }
    }
    onClicked: modeChosen(sideBySide ? ReceiptEntryDivider.FullScroll : ReceiptEntryDivider.SideBySide)
}
