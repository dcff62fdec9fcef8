import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Review learned words": per merchant, the receipt words that stand for each item.
SettingsPage {
    id: root
    objectName: "receiptAssistantMemoryScreen"
    property ReceiptAssistantMemoryController controller
    readonly property bool ready: controller !== null
    title: "Review learned words"

    BusyIndicator {
        Layout.alignment: Qt.AlignHCenter
        visible: !root.ready || root.controller.loadState === "loading"
        running: visible
    }
    PlainLabel {
        objectName: "learnedMessage"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        visible: root.ready && root.controller.loadState === "empty"
        text: root.ready ? root.controller.emptyText : ""
        color: AppTheme.onSurfaceVariant
    }
    LoadFailure {
        Layout.fillWidth: true
        visible: root.ready && root.controller.loadState === "error"
        messageName: "learnedLoadError"
        horizontalAlignment: Text.AlignHCenter
        text: root.ready ? root.controller.loadMessage : ""
        contextLabel: "Learned words"
        error: root.ready ? root.controller.loadErrorDetail : null
        onRetry: root.controller.reload()
    }
    Column {
        id: merchantCards
        Layout.fillWidth: true
        spacing: 8
        visible: merchantRepeater.count > 0
        Repeater {
            id: merchantRepeater
            model: root.ready && root.controller.loadState === "list" ? root.controller.merchants : []
            delegate: Rectangle {
                id: card
                required property var modelData
                objectName: "learned_" + modelData.merchant
                width: merchantCards.width
                implicitHeight: cardColumn.implicitHeight + 24
                radius: 12
                color: AppTheme.surfaceContainer
                ColumnLayout {
                    id: cardColumn
                    x: 16
                    y: 12
                    width: card.width - 32
                    spacing: 6
                    PlainLabel {
                        Layout.fillWidth: true
                        text: card.modelData.merchant
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        color: AppTheme.onSurface
                    }
                    Column {
                        id: groupRows
                        Layout.fillWidth: true
                        spacing: 6
                        visible: groupRepeater.count > 0
                        Repeater {
                            id: groupRepeater
                            model: card.modelData.groups
                            delegate: ColumnLayout {
                                id: group
                                required property var modelData
                                width: groupRows.width
                                spacing: 4
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 0
                                    PlainLabel {
                                        text: group.modelData.value
                                        font.weight: Font.Bold
                                        color: AppTheme.onSurface
                                    }
                                    PlainLabel {
                                        Layout.fillWidth: true
                                        text: " \u2014 because of:"
                                        color: AppTheme.onSurface
                                    }
                                }
                                Flow {
                                    Layout.fillWidth: true
                                    spacing: 6
                                    Repeater {
                                        model: group.modelData.phrases
                                        delegate: Rectangle {
                                            required property var modelData
                                            objectName: "phrase_" + modelData.phrase
                                            height: 32
                                            width: phraseRow.implicitWidth + 16
                                            radius: 16
                                            // A light chip, apart from its card: the phrases are in the
                                            // dark text colour.
                                            color: AppTheme.surface
                                            border.color: AppTheme.outlineVariant
                                            Row {
                                                id: phraseRow
                                                x: 10
                                                anchors.verticalCenter: parent.verticalCenter
                                                PlainLabel {
                                                    anchors.verticalCenter: parent.verticalCenter
                                                    text: modelData.phrase
                                                    color: AppTheme.onSurface
                                                }
                                                ToolButton {
                                                    objectName: "removePhrase_" + modelData.phrase
                                                    anchors.verticalCenter: parent.verticalCenter
                                                    width: 26
                                                    height: 26
                                                    text: "\u2715"
                                                    font.pixelSize: 12
                                                    onClicked: root.controller.deleteRule(card.modelData.merchant, modelData.field,
                                                                                          modelData.phrase, group.modelData.value,
                                                                                          modelData.count)
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
