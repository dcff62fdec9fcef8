import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The suggestions under a text field, shown while the field has the keyboard focus. Its rows
// never take the focus: a row that did would take it from the field on the press, the list
// would close and the click would never land. The field keeps the keys: its Up and Down move
// the highlight (the first row until then) and its Enter takes the highlighted row
// (pickHighlighted).
ListView {
    id: list
    // The text input whose focus shows the list.
    property Item field: null
    // Entries are texts, or maps whose roles give a row's text, its trailing text and the
    // part of its objectName after namePrefix (the row's text when nameRole is empty).
    property string textRole: ""
    property string trailingRole: ""
    property string nameRole: ""
    property string namePrefix: "suggestion:"
    readonly property bool open: field !== null && field.activeFocus && count > 0
    signal picked(int index)

    // True when a row was highlighted and is now taken.
    function pickHighlighted() {
        if (!open || currentIndex < 0 || currentIndex >= count)
            return false
        picked(currentIndex)
        return true
    }

    visible: open
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    delegate: ItemDelegate {
        id: row
        required property var modelData
        required property int index
        readonly property string rowText: list.textRole !== "" ? String(modelData[list.textRole]) : String(modelData)
        objectName: list.namePrefix + (list.nameRole !== "" ? String(modelData[list.nameRole]) : rowText)
        width: ListView.view ? ListView.view.width : 0
        focusPolicy: Qt.NoFocus
        highlighted: index === list.currentIndex
        contentItem: RowLayout {
            spacing: 8
            PlainLabel {
                Layout.fillWidth: true
                text: row.rowText
                color: AppTheme.onSurface
            }
            PlainLabel {
                readonly property string trailing: list.trailingRole !== "" ? String(row.modelData[list.trailingRole]) : ""
                visible: trailing !== ""
                text: trailing
                color: AppTheme.onSurfaceVariant
            }
        }
        // The pick may replace the model and with it this row: nothing of the row is used after it.
        onClicked: list.picked(index)
    }
}
