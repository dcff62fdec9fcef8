import QtQuick
import QtQuick.Controls
import Plumquill

// The outlined button of the lifted-gradient style.
Button {
    id: control
    property string iconName: ""
    readonly property color foregroundColor: enabled ? AppTheme.darken(AppTheme.primary, 0.3)
                                                     : AppTheme.disabledForeground
    leftPadding: 20
    rightPadding: 20
    topPadding: 12
    bottomPadding: 12
    font.pixelSize: 15
    font.weight: Font.DemiBold
    scale: control.enabled && control.down ? 0.97 : 1.0
    Behavior on scale { NumberAnimation { duration: 120 } }

    // The icon and label centred, so a button stretched wider than its text (a full-width
    // Save, a dialog's minimum-width OK) does not leave them at its left edge.
    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 8
            AppIcon {
                visible: control.iconName !== ""
                width: 18
                height: 18
                anchors.verticalCenter: parent.verticalCenter
                name: control.iconName
                color: control.foregroundColor
            }
            Label {
                objectName: "label"
                visible: control.text !== ""
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                textFormat: Text.PlainText
                font: control.font
                color: control.foregroundColor
            }
        }
    }

    background: Rectangle {
        implicitWidth: 88
        implicitHeight: 46
        radius: 14
        color: !control.enabled ? "transparent"
             : AppTheme.withOpacity(AppTheme.primary, control.down ? 0.18 : control.hovered ? 0.14 : 0.10)
        border.width: 1.2
        border.color: control.enabled ? AppTheme.withOpacity(AppTheme.primary, 0.45)
                                      : AppTheme.withOpacity(AppTheme.onSurface, 0.12)
    }
}
