import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Rubbish": discarded receipt and invoice files, ticked and moved back into the inbox.
Rectangle {
    id: root
    objectName: "rubbishScreen"
    property RubbishController controller
    readonly property bool ready: controller !== null
    color: AppTheme.surface

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            color: AppTheme.appBarBackground
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 4
                anchors.rightMargin: 8
                spacing: 8
                AppBarAction {
                    objectName: "backButton"
                    glyph: "\u2190"
                    tip: "Back"
                    onClicked: Navigator.pop()
                }
                Label {
                    objectName: "screenTitle"
                    Layout.fillWidth: true
                    text: "Rubbish"
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    color: AppTheme.appBarForeground
                }
                AppTextButton {
                    objectName: "selectionAction"
                    visible: root.ready && root.controller.selectionAction !== ""
                    enabled: root.ready && !root.controller.restoring
                    text: root.ready ? root.controller.selectionAction : ""
                    foregroundColor: AppTheme.appBarForeground
                    onClicked: root.controller.selectAllOrClear()
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                anchors.centerIn: parent
                visible: root.ready && root.controller.listState === "loading"
                running: visible
            }
            PlainLabel {
                objectName: "listMessage"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 520)
                horizontalAlignment: Text.AlignHCenter
                visible: root.ready && root.controller.listState === "empty"
                text: root.ready ? root.controller.listMessage : ""
                color: AppTheme.onSurfaceVariant
            }
            LoadFailure {
                objectName: "listFailure"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 520)
                horizontalAlignment: Text.AlignHCenter
                visible: root.ready && root.controller.listState === "error"
                failure: root.ready ? root.controller.listFailure : null
                contextLabel: "Load Rubbish"
                onRetry: root.controller.retryLoad()
            }

            ColumnLayout {
                anchors.fill: parent
                visible: root.ready && root.controller.listState === "list"
                spacing: 8

                ListView {
                    id: fileList
                    objectName: "fileList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: root.ready ? root.controller.files : null
                    ScrollBar.vertical: ScrollBar {}
                    delegate: ItemDelegate {
                        required property string fileId
                        required property string name
                        required property string subtitle
                        required property bool pdf
                        required property bool selected
                        objectName: "file_" + name
                        width: fileList.width
                        enabled: !root.controller.restoring
                        onClicked: root.controller.setSelected(fileId, !selected)
                        contentItem: RowLayout {
                            spacing: 12
                            CheckBox {
                                objectName: "check_" + name
                                checked: selected
                                enabled: !root.controller.restoring
                                onClicked: root.controller.setSelected(fileId, checked)
                            }
                            Label {
                                text: pdf ? "\uD83D\uDCC4" : "\uD83D\uDDBC\uFE0F"
                                font.pixelSize: 22
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    Layout.fillWidth: true
                                    text: name
                                    textFormat: Text.PlainText
                                    // Whole names, wrapped: two files may differ only near the end.
                                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                                    font.pixelSize: 16
                                    color: AppTheme.onSurface
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: subtitle
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 13
                                    color: AppTheme.onSurfaceVariant
                                }
                            }
                        }
                    }
                }

                Loader {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    active: root.ready && root.controller.hasRestoreError
                    visible: active
                    sourceComponent: ErrorDetailBanner {
                        objectName: "restoreError"
                        contextLabel: "Restore from Rubbish"
                        error: root.controller.restoreError
                    }
                }

                LiftButton {
                    objectName: "restoreButton"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.bottomMargin: 16
                    busy: root.ready && root.controller.restoring
                    text: root.ready ? root.controller.restoreLabel : ""
                    enabled: root.ready && root.controller.restoreEnabled
                    onClicked: root.controller.restoreSelected()
                }
            }
        }
    }
}
