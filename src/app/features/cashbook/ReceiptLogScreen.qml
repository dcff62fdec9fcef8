import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Edit Previously Entered Receipts": the financial years, then the open year's receipts in the
// chosen order; a receipt opens the re-edit screen.
Rectangle {
    id: root
    objectName: "receiptLogScreen"
    property ReceiptLogController controller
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
                    // With a year open, back returns to the year list.
                    onClicked: root.controller.yearOpen ? root.controller.closeYear() : Navigator.pop()
                }
                Label {
                    objectName: "screenTitle"
                    Layout.fillWidth: true
                    text: root.ready ? root.controller.title : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    color: AppTheme.appBarForeground
                }
                AppBarAction {
                    objectName: "sortButton"
                    visible: root.ready && root.controller.yearOpen
                    glyph: "\u21C5"
                    tip: "Sort"
                    onClicked: sortMenu.open()
                    Menu {
                        id: sortMenu
                        objectName: "sortMenu"
                        Instantiator {
                            model: root.ready ? root.controller.sortOptions : []
                            delegate: MenuItem {
                                required property int index
                                required property string modelData
                                objectName: "sortOption_" + index
                                text: (index === root.controller.sortOrder ? "\u25C9  " : "\u25CB  ") + modelData
                                onTriggered: root.controller.setSortOrder(index)
                            }
                            onObjectAdded: (index, object) => sortMenu.insertItem(index, object)
                            onObjectRemoved: (index, object) => sortMenu.removeItem(object)
                        }
                    }
                }
            }
        }

        // ---- Year list ----
        ListView {
            id: yearList
            objectName: "yearList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: root.ready && !root.controller.yearOpen
            clip: true
            model: root.ready ? root.controller.years : []
            header: ColumnLayout {
                width: yearList.width
                spacing: 8
                LoadFailure {
                    objectName: "yearsFailure"
                    messageName: "yearsError"
                    Layout.fillWidth: true
                    Layout.margins: 16
                    visible: root.ready && root.controller.yearsFailure.present
                    failure: root.ready ? root.controller.yearsFailure : null
                    contextLabel: "Load financial years"
                    onRetry: root.controller.retryYears()
                }
                BusyIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    visible: root.ready && root.controller.yearsLoading
                    running: visible
                }
                Label {
                    objectName: "noYears"
                    Layout.margins: 16
                    visible: root.ready && !root.controller.yearsLoading && root.controller.years.length === 0
                    text: "No financial-year tabs found yet."
                    color: AppTheme.onSurfaceVariant
                }
            }
            delegate: ItemDelegate {
                required property string modelData
                objectName: "year_" + modelData
                width: yearList.width
                contentItem: RowLayout {
                    spacing: 12
                    Label { text: "\uD83D\uDCC1"; font.pixelSize: 18 }
                    Label { Layout.fillWidth: true; text: modelData; font.pixelSize: 16; color: AppTheme.onSurface }
                    Label { text: "\u203A"; font.pixelSize: 20; color: AppTheme.onSurfaceVariant }
                }
                onClicked: root.controller.openYear(modelData)
            }
        }

        // ---- Receipts of the open year ----
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: root.ready && root.controller.yearOpen

            BusyIndicator {
                anchors.centerIn: parent
                visible: root.ready && root.controller.receiptsState === "loading"
                running: visible
            }
            Label {
                objectName: "receiptsMessage"
                anchors.centerIn: parent
                width: parent.width - 48
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: root.ready && root.controller.receiptsState === "empty"
                text: root.ready ? root.controller.receiptsMessage : ""
                textFormat: Text.PlainText
                color: AppTheme.onSurfaceVariant
            }
            LoadFailure {
                objectName: "receiptsFailure"
                messageName: "receiptsError"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 520)
                horizontalAlignment: Text.AlignHCenter
                visible: root.ready && root.controller.receiptsState === "error"
                failure: root.ready ? root.controller.receiptsFailure : null
                contextLabel: "Load receipts"
                onRetry: root.controller.retryReceipts()
            }
            ListView {
                id: receiptList
                objectName: "receiptList"
                anchors.fill: parent
                visible: root.ready && root.controller.receiptsState === "list"
                clip: true
                model: root.ready ? root.controller.receipts : null
                delegate: ItemDelegate {
                    required property int index
                    required property string title
                    required property string subtitle
                    objectName: "receipt_" + index
                    width: receiptList.width
                    contentItem: Item {
                        implicitHeight: texts.implicitHeight
                        Column {
                            id: texts
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.rightMargin: 32
                            spacing: 2
                            // A long merchant name or currency symbol wraps, so the amount after it stays in view.
                            Label {
                                width: texts.width
                                text: title
                                textFormat: Text.PlainText
                                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                                font.pixelSize: 15
                                color: AppTheme.onSurface
                            }
                            Label {
                                width: texts.width
                                text: subtitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 12
                                color: AppTheme.onSurfaceVariant
                            }
                        }
                        Label {
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: "\u203A"
                            font.pixelSize: 20
                            color: AppTheme.onSurfaceVariant
                        }
                    }
                    onClicked: root.controller.openReceipt(index)
                }
            }
        }
    }
}
