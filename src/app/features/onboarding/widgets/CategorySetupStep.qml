import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Categories": one ordered list of the categories and the fixed columns; its order becomes the
// ledger's column order. Rows move by dragging their handle or with Ctrl+arrows on the handle.
Item {
    id: page
    objectName: "categorySetupStep"
    property OnboardingController controller
    implicitHeight: column.implicitHeight + 48
    readonly property int rowHeight: 52

    ColumnLayout {
        id: column
        x: 24
        y: 24
        width: page.width - 48
        spacing: 8

        Label { Layout.fillWidth: true; wrapMode: Text.Wrap; text: "What categories do you want to track?"; font.pixelSize: 18; font.weight: Font.DemiBold; color: AppTheme.onSurface }
        PlainLabel {
            Layout.fillWidth: true
            text: "These are what you'll list each price under in your spreadsheet. Edit the suggestions below or add your own — if your accountant gave you a category list, it's worth matching theirs."
            color: AppTheme.onSurfaceVariant
        }
        RowLayout {
            Layout.fillWidth: true
            TextField {
                id: addField
                objectName: "addCategoryField"
                Layout.fillWidth: true
                placeholderText: "Add a category"
                onAccepted: if (page.controller.addCategory(text)) text = ""
            }
            LiftButton {
                objectName: "addCategoryButton"
                text: "Add"
                onClicked: if (page.controller.addCategory(addField.text)) addField.text = ""
            }
        }
        PlainLabel {
            objectName: "categoryRefusal"
            Layout.fillWidth: true
            visible: text !== ""
            text: page.controller.categoryRefusal
            color: AppTheme.error
            font.pixelSize: 12
        }

        Item {
            objectName: "columnList"
            Layout.fillWidth: true
            Layout.preferredHeight: page.controller.columnEntries.count * page.rowHeight
            Repeater {
                model: page.controller.columnEntries
                delegate: Rectangle {
                    id: entry
                    required property string label
                    required property bool locked
                    required property string caption
                    required property int index
                    objectName: "column_" + label
                    width: parent.width
                    height: page.rowHeight - 4
                    y: handleArea.drag.active ? y : index * page.rowHeight
                    z: handleArea.drag.active ? 2 : 1
                    radius: 8
                    color: locked ? Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.08) : AppTheme.surfaceContainer
                    border.color: handle.activeFocus ? AppTheme.primary : "transparent"

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 4
                        anchors.rightMargin: 8
                        spacing: 8
                        Item {
                            id: handle
                            objectName: "dragHandle_" + entry.label
                            Layout.preferredWidth: 36
                            Layout.fillHeight: true
                            activeFocusOnTab: true
                            Accessible.role: Accessible.Button
                            Accessible.name: "Move " + entry.label
                            Keys.onPressed: function (event) {
                                if (!(event.modifiers & Qt.ControlModifier))
                                    return
                                const last = page.controller.columnEntries.count - 1
                                let to = -1
                                if (event.key === Qt.Key_Up) to = entry.index - 1
                                else if (event.key === Qt.Key_Down) to = entry.index + 1
                                else if (event.key === Qt.Key_Home) to = 0
                                else if (event.key === Qt.Key_End) to = last
                                if (to < 0 || to > last)
                                    return
                                page.controller.moveColumn(entry.index, to)
                                event.accepted = true
                            }
                            AppIcon {
                                anchors.centerIn: parent
                                width: 22
                                height: 22
                                name: "drag_indicator"
                                color: AppTheme.onSurfaceVariant
                            }
                            MouseArea {
                                id: handleArea
                                anchors.fill: parent
                                cursorShape: Qt.SizeVerCursor
                                drag.target: entry
                                drag.axis: Drag.YAxis
                                onPressed: handle.forceActiveFocus()
                                onReleased: {
                                    const last = page.controller.columnEntries.count - 1
                                    const to = Math.max(0, Math.min(last, Math.round(entry.y / page.rowHeight)))
                                    const from = entry.index
                                    entry.y = Qt.binding(function () { return handleArea.drag.active ? entry.y : entry.index * page.rowHeight })
                                    page.controller.moveColumn(from, to)
                                }
                            }
                        }
                        Column {
                            Layout.fillWidth: true
                            // One line: the rows keep one height for dragging, so a long
                            // name ends with an ellipsis.
                            PlainLabel {
                                width: parent.width
                                wrapMode: Text.NoWrap
                                elide: Text.ElideRight
                                text: entry.label
                                font.weight: entry.locked ? Font.DemiBold : Font.Normal
                                color: entry.locked ? AppTheme.readableOn(AppTheme.primary, AppTheme.surface) : AppTheme.onSurface
                            }
                            PlainLabel {
                                visible: entry.caption !== ""
                                text: entry.caption
                                font.pixelSize: 11
                                color: AppTheme.onSurfaceVariant
                            }
                        }
                        AppIcon {
                            visible: entry.locked
                            Layout.preferredWidth: 18
                            Layout.preferredHeight: 18
                            name: "lock"
                            color: AppTheme.primary
                        }
                        ToolButton {
                            objectName: "remove_" + entry.label
                            visible: !entry.locked
                            ToolTip.visible: hovered
                            ToolTip.text: "Remove"
                            onClicked: page.controller.removeColumn(entry.label)
                            AppIcon {
                                anchors.centerIn: parent
                                width: 18
                                height: 18
                                name: "close"
                                color: AppTheme.onSurfaceVariant
                            }
                        }
                    }
                }
            }
        }

        LedgerPreview {
            Layout.fillWidth: true
            Layout.topMargin: 8
            data: page.controller.categoryPreview
        }
    }
}
