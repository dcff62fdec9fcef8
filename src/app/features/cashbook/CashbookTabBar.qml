import QtQuick
import QtQuick.Controls
import Plumquill

// The month and Summary tabs as a sideways-scrolling row of chips, the last one in view first.
Rectangle {
    id: root
    property var tabs: []
    property string selected
    property color barColor: AppTheme.surfaceContainer
    signal tabSelected(string tab)
    implicitHeight: 60
    color: barColor

    // Brings the last tab into view again, as when the bar is first shown (a new year's tabs).
    function showLastTab() { scroll.scrollToEnd() }

    HorizontalScrollHint {
        id: scroll
        anchors.fill: parent
        startAtEnd: true
        // The edge arrows sit beside the tabs, never over the first or last one shown.
        hintGutter: 56
        contentWidth: chips.implicitWidth + 16
        Row {
            id: chips
            x: 8
            y: 8
            spacing: 8
            Repeater {
                model: root.tabs
                Rectangle {
                    id: chip
                    required property string modelData
                    readonly property bool isSelected: modelData === root.selected
                    objectName: "tab_" + modelData
                    width: chipLabel.implicitWidth + 28
                    height: 34
                    radius: 20
                    color: isSelected ? AppTheme.primary : AppTheme.surface
                    border.width: isSelected ? 0 : 1
                    border.color: AppTheme.outline
                    Behavior on color { ColorAnimation { duration: 200 } }
                    Label {
                        id: chipLabel
                        anchors.centerIn: parent
                        text: chip.modelData
                        font.pixelSize: 13
                        font.weight: chip.isSelected ? Font.Bold : Font.Medium
                        color: chip.isSelected ? AppTheme.onPrimary : AppTheme.onSurfaceVariant
                    }
                    TapHandler { onTapped: root.tabSelected(chip.modelData) }
                }
            }
        }
    }
}
