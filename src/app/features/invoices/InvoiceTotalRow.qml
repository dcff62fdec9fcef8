import QtQuick
import QtQuick.Layouts
import Plumquill

// A row of the totals: the label at the left, the amount at the right.
RowLayout {
    id: root
    property string label
    property string value
    property bool emphasize: false
    Layout.fillWidth: true
    PlainLabel {
        Layout.fillWidth: true
        text: root.label
        font.pixelSize: root.emphasize ? 20 : 15
        font.weight: root.emphasize ? Font.DemiBold : Font.Normal
        color: AppTheme.onSurface
    }
    PlainLabel {
        objectName: root.objectName + "Value"
        text: root.value
        font.pixelSize: root.emphasize ? 20 : 15
        font.weight: root.emphasize ? Font.DemiBold : Font.Normal
        color: AppTheme.onSurface
    }
}
