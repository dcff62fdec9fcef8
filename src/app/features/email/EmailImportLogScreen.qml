import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Import history": the receipts filed from e-mail, newest first.
Rectangle {
    id: root
    objectName: "emailImportLogScreen"
    property EmailImportLogController controller
    readonly property bool ready: controller !== null
    readonly property int fileWidth: 200
    readonly property int importedWidth: 190
    readonly property int fromWidth: 220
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
                    text: "Import history"
                    font.pixelSize: 20
                    color: AppTheme.appBarForeground
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ProgressCircle {
                objectName: "historyLoading"
                anchors.centerIn: parent
                visible: root.ready && root.controller.state === "loading"
                color: AppTheme.primary
            }
            ErrorDetailBanner {
                objectName: "historyErrorBanner"
                visible: root.ready && root.controller.state === "error"
                x: 16
                y: 16
                width: parent.width - 32
                contextLabel: "Import history"
                error: root.controller.loadError
            }
            PlainLabel {
                objectName: "historyEmpty"
                visible: root.ready && root.controller.state === "empty"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 420)
                horizontalAlignment: Text.AlignHCenter
                text: "Nothing filed by email yet. Receipts you forward in will show up here once they've been imported."
                color: AppTheme.onSurfaceVariant
            }

            Flickable {
                id: table
                objectName: "historyTable"
                anchors.fill: parent
                anchors.margins: 16
                visible: root.ready && root.controller.state === "list"
                clip: true
                contentWidth: Math.max(width, tableColumn.implicitWidth)
                contentHeight: tableColumn.implicitHeight
                ScrollBar.vertical: ScrollBar {}
                // Shown all the time while the columns are wider than the window: what lies to
                // the right is a scroll away.
                ScrollBar.horizontal: ScrollBar {
                    objectName: "historySideScroll"
                    policy: table.contentWidth > table.width + 1 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                }

                Column {
                    id: tableColumn
                    spacing: 0
                    Row {
                        spacing: 24
                        height: 40
                        Label { width: root.fileWidth; height: 40; verticalAlignment: Text.AlignVCenter; text: "File"; font.weight: Font.DemiBold; color: AppTheme.onSurface }
                        Label { width: root.importedWidth; height: 40; verticalAlignment: Text.AlignVCenter; text: "Imported"; font.weight: Font.DemiBold; color: AppTheme.onSurface }
                        Label { width: root.fromWidth; height: 40; verticalAlignment: Text.AlignVCenter; text: "From"; font.weight: Font.DemiBold; color: AppTheme.onSurface }
                    }
                    Rectangle { width: root.fileWidth + root.importedWidth + root.fromWidth + 48; height: 1; color: AppTheme.outlineVariant }
                    Repeater {
                        objectName: "historyRows"
                        model: root.ready ? root.controller.rows : null
                        delegate: Column {
                            required property int index
                            required property string file
                            required property string imported
                            required property string sender
                            required property string note
                            objectName: "historyRow_" + index
                            Row {
                                spacing: 24
                                height: 44
                                PlainLabel {
                                    objectName: "historyFile"
                                    width: root.fileWidth
                                    height: 44
                                    verticalAlignment: Text.AlignVCenter
                                    wrapMode: Text.NoWrap
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    text: file
                                    color: AppTheme.onSurface
                                }
                                PlainLabel {
                                    objectName: "historyImported"
                                    width: root.importedWidth
                                    height: 44
                                    verticalAlignment: Text.AlignVCenter
                                    wrapMode: Text.NoWrap
                                    text: imported
                                    color: AppTheme.onSurfaceVariant
                                }
                                PlainLabel {
                                    objectName: "historyFrom"
                                    width: root.fromWidth
                                    height: 44
                                    verticalAlignment: Text.AlignVCenter
                                    wrapMode: Text.NoWrap
                                    elide: Text.ElideRight
                                    text: sender
                                    color: AppTheme.onSurfaceVariant
                                }
                            }
                            PlainLabel {
                                objectName: "historyNote"
                                visible: note !== ""
                                width: root.fileWidth + root.importedWidth + root.fromWidth + 48
                                bottomPadding: 10
                                text: note
                                color: AppTheme.error
                            }
                            Rectangle { width: root.fileWidth + root.importedWidth + root.fromWidth + 48; height: 1; color: AppTheme.outlineVariant }
                        }
                    }
                }
            }
        }
    }
}
