import QtQuick
import QtQuick.Layouts
import Plumquill

// A group of the invoice form's controls on a full-width shaded card.
Rectangle {
    id: root
    default property alias content: column.data
    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 32
    radius: 12
    color: AppTheme.surfaceContainer
    border.width: 1
    border.color: AppTheme.outlineVariant

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        spacing: 12
    }
}
