import QtQuick
import QtQuick.Controls
import Plumquill

// A text button with an optional leading icon.
Button {
    id: control
    property string iconName: ""
    property int iconSize: 18
    property color foregroundColor: enabled ? AppTheme.darken(AppTheme.primary, 0.25) : AppTheme.disabledForeground
    flat: true
    font.pixelSize: 14
    font.weight: Font.DemiBold
    leftPadding: 12
    rightPadding: 12

    contentItem: Row {
        spacing: 6
        AppIcon {
            visible: control.iconName !== ""
            width: control.iconSize
            height: control.iconSize
            anchors.verticalCenter: parent.verticalCenter
            name: control.iconName
            color: control.foregroundColor
        }
        Label {
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.foregroundColor
        }
    }
}
