import QtQuick
import QtQuick.Controls
import Plumquill

// A small round icon button with a tooltip (remove a row, a price or a category).
ToolButton {
    id: control
    property string iconName: "close"
    property string tip: ""
    implicitWidth: 36
    implicitHeight: 36
    ToolTip.visible: hovered && tip !== ""
    ToolTip.text: tip
    contentItem: Item {
        AppIcon {
            anchors.centerIn: parent
            width: 18
            height: 18
            name: control.iconName
            color: AppTheme.onSurfaceVariant
        }
    }
}
