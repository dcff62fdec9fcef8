import QtQuick
import QtQuick.Layouts
import Plumquill

// A wrapped row of choice chips from a list of {label, value, selected}; empty, it takes no space.
Flow {
    id: row
    property var chips: []
    property string chipName: "chip"
    signal picked(string value, bool selected)
    Layout.fillWidth: true
    Layout.topMargin: chips.length > 0 ? 4 : 0
    visible: chips.length > 0
    spacing: 8

    Repeater {
        model: row.chips
        delegate: GradientLiftChoiceChip {
            required property var modelData
            objectName: row.chipName + ":" + modelData.label
            // A long name ends with an ellipsis inside the row.
            width: Math.min(implicitWidth, row.width)
            label: modelData.label
            selected: modelData.selected
            onSelectionChanged: function (selected) { row.picked(modelData.value, selected) }
        }
    }
}
