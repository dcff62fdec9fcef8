import QtQuick
import Plumquill

// The logo: the receipt icon with the green check badge at its lower right, overlapping its edge.
Item {
    id: root
    property real size: 88
    width: size
    height: size * 165 / 150

    ReceiptIconPainter {
        anchors.fill: parent
        color: AppTheme.primary
    }
    CheckBadge {
        diameter: 0.4 * root.size
        x: root.width + 0.053 * root.size - diameter
        y: root.height - 0.013 * root.size - diameter
    }
}
