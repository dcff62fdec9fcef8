import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The list editor of units, of merchants and of one merchant's items: one row per name with
// Rename and Delete, a field to add one, and the rename dialog.
SettingsPage {
    id: root
    objectName: "nameListScreen"
    property NameListController controller
    readonly property bool ready: controller !== null
    title: ready ? controller.title : ""

    BusyIndicator {
        Layout.alignment: Qt.AlignHCenter
        visible: root.ready && root.controller.loadState === "loading"
        running: visible
    }
    LoadFailure {
        Layout.fillWidth: true
        visible: root.ready && root.controller.loadState === "error"
        text: root.ready ? root.controller.loadMessage : ""
        contextLabel: root.ready ? root.controller.title : ""
        error: root.ready ? root.controller.loadErrorDetail : null
        onRetry: root.controller.retryLoad()
    }
    ColumnLayout {
        Layout.fillWidth: true
        visible: root.ready && root.controller.loadState === "list"
        spacing: 6

        PlainLabel {
            Layout.fillWidth: true
            visible: root.ready && root.controller.intro !== ""
            text: root.ready ? root.controller.intro : ""
            font.pixelSize: 13
            color: AppTheme.onSurfaceVariant
        }
        PlainLabel {
            objectName: "emptyText"
            visible: root.ready && root.controller.names.length === 0
            text: root.ready ? root.controller.emptyText : ""
            color: AppTheme.onSurfaceVariant
        }
        Column {
            id: nameRows
            Layout.fillWidth: true
            spacing: 6
            visible: nameRepeater.count > 0
            Repeater {
                id: nameRepeater
                model: root.ready ? root.controller.names : []
                delegate: ItemDelegate {
                    id: row
                    required property string modelData
                    objectName: "name_" + modelData
                    width: nameRows.width
                    implicitHeight: 52
                    onClicked: root.controller.open(modelData)
                    background: Rectangle {
                        radius: 10
                        // Pressed, a shade darker: the name stays in the dark text colour.
                        color: row.down && root.controller.opensItems ? Qt.darker(AppTheme.surfaceContainer, 1.1) : AppTheme.surfaceContainer
                    }
                    contentItem: RowLayout {
                        spacing: 4
                        PlainLabel {
                            Layout.fillWidth: true
                            text: row.modelData
                            color: AppTheme.onSurface
                            wrapMode: Text.NoWrap
                            elide: Text.ElideRight
                        }
                        AppBarAction {
                            objectName: "rename_" + row.modelData
                            enabled: !root.controller.busy
                            glyph: "\u270E"
                            glyphColor: AppTheme.onSurfaceVariant
                            tip: "Rename"
                            onClicked: root.controller.requestRename(row.modelData)
                        }
                        AppBarAction {
                            objectName: "delete_" + row.modelData
                            enabled: !root.controller.busy
                            glyph: "\uD83D\uDDD1"
                            glyphColor: AppTheme.error
                            tip: "Delete"
                            onClicked: root.controller.requestDelete(row.modelData)
                        }
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            TextField {
                objectName: "addField"
                Layout.fillWidth: true
                placeholderText: root.ready ? root.controller.addLabel : ""
                selectByMouse: true
                enabled: !root.controller.busy
                text: root.ready ? root.controller.addText : ""
                onTextEdited: root.controller.addText = text
                onAccepted: root.controller.add()
            }
            LiftButton {
                objectName: "addButton"
                text: "Add"
                enabled: !root.controller.busy
                onClicked: root.controller.add()
            }
        }
        SettingsFooter {
            controller: root.controller
            contextLabel: root.ready ? root.controller.contextLabel : ""
        }
    }

    Connections {
        target: root.controller
        function onRenameChanged() {
            if (root.controller.renaming)
                renameDialog.open()
            else
                renameDialog.close()
        }
    }
    AppDialog {
        id: renameDialog
        objectName: "renameDialog"
        title: root.ready ? root.controller.renameTitle : ""
        modal: true
        onRejected: root.controller.cancelRename()
        contentItem: ColumnLayout {
            spacing: 4
            PlainLabel {
                objectName: "renameFieldLabel"
                text: "Name"
                font.pixelSize: 12
                color: AppTheme.dialogTextColor
            }
            TextField {
                id: renameField
                objectName: "renameField"
                Layout.fillWidth: true
                Accessible.name: "Name"
                selectByMouse: true
                color: AppTheme.dialogTextColor
                onAccepted: {
                    focus = false
                    root.controller.submitRename(text)
                }
            }
        }
        onAboutToShow: {
            renameField.text = root.controller.renameText
            renameField.forceActiveFocus()
        }
        footer: DialogButtonBox {
            alignment: Qt.AlignRight
            background: null
            padding: 16
            AppTextButton {
                objectName: "renameCancel"
                text: "Cancel"
                onClicked: root.controller.cancelRename()
            }
            LiftButton {
                objectName: "renameConfirm"
                text: "Rename"
                onClicked: {
                    renameField.focus = false
                    root.controller.submitRename(renameField.text)
                }
            }
        }
    }
}
