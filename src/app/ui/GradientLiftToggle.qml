import QtQuick
import QtQuick.Controls
import Plumquill

// A two-way switch: a gradient thumb sliding under the selected one of two options. Taps report
// the option's value (also when already selected); without an onChanged owner it does not react.
Rectangle {
    id: root
    property string firstLabel
    property var firstValue
    property string secondLabel
    property var secondValue
    property var value
    property bool interactive: true
    property string firstIcon: ""
    property string secondIcon: ""
    readonly property bool secondSelected: value === secondValue
    signal changed(var value)

    implicitWidth: 280
    implicitHeight: 48
    color: AppTheme.surface
    border.width: 1
    border.color: AppTheme.outlineVariant
    radius: 16

    Item {
        id: inner
        anchors.fill: parent
        anchors.margins: 4

        Item {
            id: thumb
            width: inner.width / 2
            height: 40
            anchors.verticalCenter: parent.verticalCenter
            x: root.secondSelected ? inner.width / 2 : 0
            Behavior on x {
                enabled: !Motion.reducedMotion
                NumberAnimation { duration: 220; easing.type: Easing.Bezier; easing.bezierCurve: [0.215, 0.61, 0.355, 1, 1, 1] }
            }
            LiftSurface {
                anchors.fill: parent
                anchors.margins: -margin
                color: AppTheme.primary
                radius: 12
                shadowStrength: 0.6
            }
        }
        Row {
            anchors.fill: parent
            Repeater {
                model: 2
                delegate: Item {
                    id: option
                    required property int index
                    readonly property bool selected: (index === 1) === root.secondSelected
                    readonly property color tint: selected ? AppTheme.onPrimary : AppTheme.onSurfaceVariant
                    objectName: index === 0 ? "firstOption" : "secondOption"
                    width: inner.width / 2
                    height: inner.height
                    scale: tap.pressed ? 0.97 : 1
                    Behavior on scale { NumberAnimation { duration: 120 } }
                    Row {
                        anchors.centerIn: parent
                        spacing: 6
                        AppIcon {
                            readonly property string iconName: option.index === 0 ? root.firstIcon : root.secondIcon
                            visible: iconName !== ""
                            width: 16
                            height: 16
                            anchors.verticalCenter: parent.verticalCenter
                            name: iconName
                            color: option.tint
                        }
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            text: option.index === 0 ? root.firstLabel : root.secondLabel
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.weight: Font.Bold
                            color: option.tint
                        }
                    }
                    TapHandler {
                        id: tap
                        enabled: root.interactive
                        onTapped: root.changed(option.index === 0 ? root.firstValue : root.secondValue)
                    }
                }
            }
        }
    }
}
