import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Categories & Columns": the visible ledger columns in their order. A row moves by dragging
// its handle, or with Alt+Up / Alt+Down once selected; categories can be added and deleted.
SettingsPage {
    id: root
    objectName: "categoriesScreen"
    property CategoriesController controller
    readonly property bool ready: controller !== null
    readonly property int rowHeight: 52
    title: "Categories & Columns"

    BusyIndicator {
        Layout.alignment: Qt.AlignHCenter
        visible: root.ready && root.controller.loadState === "loading"
        running: visible
    }
    LoadFailure {
        Layout.fillWidth: true
        visible: root.ready && root.controller.loadState === "error"
        text: root.ready ? root.controller.loadMessage : ""
        contextLabel: "Categories"
        error: root.ready ? root.controller.loadErrorDetail : null
        onRetry: root.controller.retryLoad()
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: root.ready && root.controller.loadState === "list"
        spacing: 8

        PlainLabel {
            Layout.fillWidth: true
            text: "Drag to reorder categories and columns together \u2014 the Merchant/Items columns, Income, Quantity, and Notes can sit anywhere among your categories too, they just can't be added or deleted. Changes apply to every financial-year tab \u2014 past and future."
            font.pixelSize: 13
            color: AppTheme.onSurfaceVariant
        }
        PlainLabel {
            objectName: "nothingToReorder"
            visible: root.ready && root.controller.order.count === 0
            text: "Nothing to reorder yet."
            color: AppTheme.onSurfaceVariant
        }

        ListView {
            id: columns
            objectName: "columnList"
            Layout.fillWidth: true
            Layout.preferredHeight: count * root.rowHeight
            interactive: false
            focus: true
            model: root.ready ? root.controller.order : null
            currentIndex: root.ready ? root.controller.selectedRow : -1
            moveDisplaced: Transition { NumberAnimation { properties: "y"; duration: 120 } }
            Keys.onPressed: function (event) {
                if (!root.ready)
                    return
                const up = event.key === Qt.Key_Up
                const down = event.key === Qt.Key_Down
                if (!up && !down)
                    return
                if (event.modifiers & Qt.AltModifier)
                    root.controller.moveSelected(up ? -1 : 1)
                else
                    root.controller.selectedRow = Math.max(0, Math.min(count - 1, root.controller.selectedRow + (up ? -1 : 1)))
                event.accepted = true
            }

            delegate: Item {
                id: entry
                required property string name
                required property bool fixed
                required property int index
                objectName: "column_" + name
                width: columns.width
                height: root.rowHeight
                z: handle.drag.active || handle.pressed ? 10 : 1

                Rectangle {
                    id: card
                    objectName: "columnCard"
                    width: parent.width
                    height: parent.height - 4
                    radius: 10
                    // The selected row is tinted, not darkened: its texts stay in the dark text colour.
                    color: columns.currentIndex === entry.index ? Qt.tint(AppTheme.surfaceContainer, AppTheme.withOpacity(AppTheme.primary, 0.3))
                                                                : AppTheme.surfaceContainer
                    border.color: handle.pressed ? AppTheme.primary : "transparent"
                    y: handle.pressed ? handle.offset : 0

                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            root.controller.selectedRow = entry.index
                            columns.forceActiveFocus()
                        }
                    }
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 4
                        anchors.rightMargin: 8
                        spacing: 8
                        Label {
                            id: grip
                            objectName: "dragHandle_" + entry.name
                            Layout.preferredWidth: 36
                            Layout.fillHeight: true
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            text: "\u2261"
                            font.pixelSize: 22
                            color: AppTheme.onSurfaceVariant
                            MouseArea {
                                id: handle
                                property real startY: 0
                                property real offset: 0
                                anchors.fill: parent
                                // No drag while a change is saved: the move would be refused.
                                enabled: !root.controller.busy
                                cursorShape: Qt.SizeVerCursor
                                preventStealing: true
                                onPressed: function (mouse) {
                                    startY = mapToItem(columns, mouse.x, mouse.y).y
                                    offset = 0
                                    // The selection is the keyboard's: a drag ends it rather than
                                    // leaving the dragged row tinted once it is dropped.
                                    root.controller.selectedRow = -1
                                }
                                onPositionChanged: function (mouse) {
                                    offset = mapToItem(columns, mouse.x, mouse.y).y - startY
                                }
                                onReleased: {
                                    const from = entry.index
                                    const to = Math.max(0, Math.min(columns.count - 1, from + Math.round(offset / root.rowHeight)))
                                    offset = 0
                                    if (to !== from)
                                        root.controller.reorder(from, to)
                                }
                            }
                        }
                        Label {
                            visible: entry.fixed
                            text: "\u25A5"
                            font.pixelSize: 16
                            color: AppTheme.onSurfaceVariant
                        }
                        PlainLabel {
                            Layout.fillWidth: true
                            text: entry.name
                            font.pixelSize: 15
                            color: AppTheme.onSurface
                            wrapMode: Text.NoWrap
                            elide: Text.ElideRight
                        }
                        AppBarAction {
                            objectName: "delete_" + entry.name
                            visible: !entry.fixed
                            enabled: !root.controller.busy
                            glyph: "\uD83D\uDDD1"
                            glyphColor: AppTheme.error
                            tip: "Delete"
                            onClicked: root.controller.confirmDelete(entry.name)
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            TextField {
                objectName: "addCategoryField"
                Layout.fillWidth: true
                placeholderText: "Add a category"
                selectByMouse: true
                enabled: !root.controller.busy
                text: root.ready ? root.controller.addText : ""
                onTextEdited: root.controller.addText = text
                onAccepted: root.controller.addCategory()
            }
            LiftButton {
                objectName: "addCategoryButton"
                text: "Add"
                enabled: !root.controller.busy
                onClicked: root.controller.addCategory()
            }
        }
        SettingsFooter {
            controller: root.controller
            contextLabel: "Category update"
        }
    }
}
