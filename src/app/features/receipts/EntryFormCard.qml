import QtQuick
import QtQuick.Layouts
import Plumquill

// One section of the entry form: a full-width card with 12 px inside. Its objectName
// ("section:<key>") lets the form scroll a section into view.
Rectangle {
    id: card
    default property alias content: column.data
    property string sectionKey: ""
    objectName: sectionKey !== "" ? "section:" + sectionKey : ""
    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: AppTheme.surfaceContainer
    border.width: 1
    border.color: AppTheme.outlineVariant

    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: card.width - 24
        spacing: 8
    }
}
