import QtQuick
import QtQuick.Layouts
import Plumquill

// A 24 px high divider with a hairline across its middle.
Item {
    property color color: AppTheme.outlineVariant
    Layout.fillWidth: true
    implicitHeight: 24
    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        height: 1
        color: parent.color
    }
}
