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
    // A form laid out at its own size (hidden, with no width from its place) gives its cards
    // their content's width: at none, the fields' wrapping texts would be given none either and
    // their heights would flip on every pass of the layout.
    implicitWidth: column.implicitWidth + 24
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
