import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Settings": one card per settings area, the project cards, link sharing of the Processed
// Receipts folder and the version line.
SettingsPage {
    id: root
    objectName: "settingsScreen"
    property SettingsController controller
    readonly property bool ready: controller !== null
    title: "Settings"

    Column {
        id: cardSlots
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: root.ready ? root.controller.cards : []
            delegate: Item {
                id: slot
                required property var modelData
                readonly property bool sharing: modelData.key === "sharing"
                width: cardSlots.width
                implicitHeight: sharing ? sharingBox.implicitHeight : tile.implicitHeight

                ItemDelegate {
                    id: tile
                    objectName: "card_" + slot.modelData.key
                    visible: !slot.sharing
                    width: slot.width
                    implicitHeight: Math.max(64, row.implicitHeight + 24)
                    onClicked: root.controller.openCard(slot.modelData.key)
                    background: Rectangle {
                        radius: 12
                        // Pressed, a shade darker: the texts stay in the dark text colours.
                        color: tile.down ? Qt.darker(AppTheme.surfaceContainer, 1.1) : AppTheme.surfaceContainer
                    }
                    contentItem: RowLayout {
                        id: row
                        spacing: 14
                        Label {
                            Layout.preferredWidth: 28
                            horizontalAlignment: Text.AlignHCenter
                            text: slot.modelData.icon
                            font.pixelSize: 22
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            PlainLabel {
                                objectName: tile.objectName + "_title"
                                Layout.fillWidth: true
                                text: slot.modelData.title
                                font.pixelSize: 16
                                font.weight: Font.DemiBold
                                color: AppTheme.onSurface
                            }
                            PlainLabel {
                                objectName: tile.objectName + "_subtitle"
                                Layout.fillWidth: true
                                text: slot.modelData.subtitle
                                font.pixelSize: 13
                                color: AppTheme.onSurfaceVariant
                            }
                        }
                        Label {
                            text: "\u203A"
                            font.pixelSize: 24
                            color: AppTheme.onSurfaceVariant
                        }
                    }
                }

                // Not tappable as a whole: its switch is.
                Rectangle {
                    id: sharingBox
                    objectName: "card_sharing"
                    visible: slot.sharing
                    width: slot.width
                    implicitHeight: column.implicitHeight + 24
                    radius: 12
                    color: AppTheme.surfaceContainer
                    ColumnLayout {
                        id: column
                        x: 16
                        y: 12
                        width: sharingBox.width - 32
                        spacing: 6
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 14
                            Label {
                                Layout.preferredWidth: 28
                                horizontalAlignment: Text.AlignHCenter
                                text: slot.modelData.icon
                                font.pixelSize: 22
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                PlainLabel {
                                    Layout.fillWidth: true
                                    text: slot.modelData.title
                                    font.pixelSize: 16
                                    font.weight: Font.DemiBold
                                    color: AppTheme.onSurface
                                }
                                PlainLabel {
                                    Layout.fillWidth: true
                                    text: slot.modelData.subtitle
                                    font.pixelSize: 13
                                    color: AppTheme.onSurfaceVariant
                                }
                            }
                            Switch {
                                objectName: slot.sharing ? "sharingSwitch" : ""
                                checked: root.controller.shared
                                enabled: root.controller.sharingEnabled
                                onToggled: {
                                    root.controller.setSharing(checked)
                                    // Only the stored state decides what the switch shows.
                                    checked = Qt.binding(function() { return root.controller.shared })
                                }
                            }
                        }
                        ProgressBar {
                            objectName: "sharingProgress"
                            Layout.fillWidth: true
                            visible: slot.sharing && root.controller.busy
                            indeterminate: true
                        }
                        Loader {
                            Layout.fillWidth: true
                            active: slot.sharing && root.controller.hasError
                            visible: active
                            sourceComponent: ErrorDetailBanner {
                                objectName: "sharingError"
                                contextLabel: "Share Processed Receipts folder"
                                error: root.controller.error
                            }
                        }
                    }
                }
            }
        }
    }

    PlainLabel {
        objectName: "versionLine"
        Layout.fillWidth: true
        Layout.topMargin: 16
        horizontalAlignment: Text.AlignHCenter
        text: root.ready ? root.controller.versionLine : ""
        font.pixelSize: 12
        color: AppTheme.onSurfaceVariant
    }
}
