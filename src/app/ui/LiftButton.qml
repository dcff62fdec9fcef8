import QtQuick
import QtQuick.Controls
import Plumquill

// The filled button of the lifted-gradient style: the primary colour's diagonal gradient over
// its coloured shadow, shrinking slightly while pressed. Disabled: flat, in the disabled colours.
Button {
    id: control
    property string iconName: ""
    property bool busy: false
    // The fill: the primary colour, or the error colour for a destructive action.
    property color surfaceColor: AppTheme.primary
    readonly property color foregroundColor: enabled ? AppTheme.onColorFor(surfaceColor) : AppTheme.disabledForeground

    leftPadding: 20
    rightPadding: 20
    topPadding: 12
    bottomPadding: 12
    font.pixelSize: 15
    font.weight: Font.DemiBold

    // The icon and label centred, so a button stretched wider than its text (a full-width
    // Save, a dialog's minimum-width OK) does not leave them at its left edge.
    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 8
            ProgressCircle {
                visible: control.busy
                anchors.verticalCenter: parent.verticalCenter
                color: control.foregroundColor
            }
            AppIcon {
                visible: !control.busy && control.iconName !== ""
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

    background: Item {
        implicitWidth: 88
        implicitHeight: 46
        scale: control.enabled && control.down ? 0.97 : 1.0
        Behavior on scale { NumberAnimation { duration: 120 } }
        LiftSurface {
            objectName: "liftSurface"
            anchors.fill: parent
            anchors.margins: -margin
            visible: control.enabled
            color: control.surfaceColor
            radius: 14
            shadowStrength: control.down ? 0.45 : 1
        }
        Rectangle {
            anchors.fill: parent
            visible: !control.enabled
            radius: 14
            color: AppTheme.disabledBackground
        }
    }
}
