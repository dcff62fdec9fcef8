import QtQuick
import QtQuick.Controls
import Plumquill

// The first screen of every run: the branded animation and one status line. Every element is
// driven by the controller's time line.
Rectangle {
    id: root
    objectName: "splashScreen"
    property SplashController controller
    color: AppTheme.surface

    Component.onCompleted: if (controller) controller.start()

    Column {
        anchors.centerIn: parent
        spacing: 0

        Item {
            id: iconBlock
            anchors.horizontalCenter: parent.horizontalCenter
            width: 150
            height: 165

            // Revealed from the top down.
            Item {
                width: 150
                height: 165 * root.controller.frame.iconReveal
                clip: true
                ReceiptIconPainter {
                    objectName: "splashReceiptIcon"
                    width: 150
                    height: 165
                    color: AppTheme.primary
                    reveal0: root.controller.frame.bar0
                    reveal1: root.controller.frame.bar1
                    reveal2: root.controller.frame.bar2
                    reveal3: root.controller.frame.bar3
                }
            }
            Rectangle {
                anchors.centerIn: badge
                width: 42
                height: 42
                radius: 21
                color: "transparent"
                border.width: 2
                border.color: AppTheme.green
                scale: root.controller.frame.ringScale
                opacity: root.controller.frame.ringOpacity
            }
            CheckBadge {
                id: badge
                diameter: 42
                checkSize: 20
                x: iconBlock.width + 8 - diameter
                y: iconBlock.height - 2 - diameter
                scale: root.controller.frame.badgeScale
                opacity: root.controller.frame.badgeOpacity
            }
        }

        Item { width: 1; height: 22 }

        Label {
            objectName: "splashTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Plumquill"
            textFormat: Text.PlainText
            font.pixelSize: 34
            font.weight: Font.ExtraBold
            color: AppTheme.onSurface
            opacity: root.controller.frame.titleProgress
            transform: Translate { y: 8 * (1 - root.controller.frame.titleProgress) }
        }
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 13
            Rectangle {
                y: 10
                width: 36 * root.controller.frame.titleBarProgress
                height: 3
                radius: 1.5
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: AppTheme.lighten(AppTheme.primary, 0.3) }
                    GradientStop { position: 1; color: AppTheme.darken(AppTheme.primary, 0.2) }
                }
            }
        }
        Item { width: 1; height: 8 }
        Label {
            objectName: "splashStatus"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.controller.statusText
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: AppTheme.onSurfaceVariant
            opacity: root.controller.frame.statusProgress
        }
    }
}
