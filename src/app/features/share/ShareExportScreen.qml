import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Share & Download": the cashbook card and the Processed Receipts card, the year and cashbook
// choices, and the bulk download dialog.
Rectangle {
    id: root
    objectName: "shareExportScreen"
    property ShareExportController controller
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
                    text: "Share & Download"
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    color: AppTheme.appBarForeground
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "workspaceLoading"
                anchors.centerIn: parent
                visible: !root.ready || !root.controller.workspaceReady
                running: visible
            }

            Flickable {
                id: scroller
                objectName: "shareScroller"
                anchors.fill: parent
                visible: root.ready && root.controller.workspaceReady
                contentHeight: cards.implicitHeight + 48
                clip: true
                ScrollBar.vertical: ScrollBar {}

                ColumnLayout {
                    id: cards
                    width: Math.min(scroller.width - 32, 700)
                    x: (scroller.width - width) / 2
                    y: 24
                    spacing: 20

                    ShareCard {
                        objectName: "cashbookCard"
                        Layout.fillWidth: true
                        title: "Cashbook"
                        text: "A fresh cashbook conversion for whichever financial year you pick \u2014 regenerated every time so it always reflects your latest receipts."
                        busy: root.ready && root.controller.cashbookBusy
                        error: root.ready ? root.controller.cashbookError : null
                        contextLabel: "Cashbook"
                        buttonsEnabled: root.ready && !root.controller.cashbookBusy
                        buttons: [
                            { name: "cashbookDownload", label: "Download", filled: true },
                            { name: "cashbookEmail", label: "Email", filled: false },
                            { name: "cashbookCopyLink", label: "Copy link", filled: false },
                            { name: "cashbookOpen", label: "Open in Sheets", filled: false }
                        ]
                        onPressed: name => {
                            if (name === "cashbookDownload") root.controller.downloadCashbook()
                            else if (name === "cashbookEmail") root.controller.emailCashbook()
                            else if (name === "cashbookCopyLink") root.controller.copyCashbookLink()
                            else root.controller.openCashbookInSheets()
                        }
                    }

                    ShareCard {
                        objectName: "processedCard"
                        Layout.fillWidth: true
                        title: "Processed Receipts"
                        text: "Every receipt already filed, across all financial years."
                        busy: root.ready && root.controller.processedBusy
                        error: root.ready ? root.controller.processedError : null
                        contextLabel: "Processed Receipts"
                        buttonsEnabled: root.ready && root.controller.processedAvailable && !root.controller.processedBusy
                        buttons: [
                            { name: "processedDownload", label: "Download", filled: true },
                            { name: "processedCopyLink", label: "Copy link", filled: false },
                            { name: "processedEmailLink", label: "Email link", filled: false },
                            { name: "processedOpen", label: "Open in Drive", filled: false }
                        ]
                        onPressed: name => {
                            if (name === "processedDownload") root.controller.downloadProcessedReceipts()
                            else if (name === "processedCopyLink") root.controller.copyProcessedLink()
                            else if (name === "processedEmailLink") root.controller.emailProcessedLink()
                            else root.controller.openProcessedInDrive()
                        }
                    }
                }
            }
        }
    }

    // The dialogs follow the controller's open question and download.
    Connections {
        target: root.controller
        function onChoiceChanged() {
            const kind = root.controller.choiceKind
            if (kind === "year" || kind === "cashbook")
                choiceDialog.open()
            else
                choiceDialog.close()
            if (kind === "years")
                yearsDialog.open()
            else
                yearsDialog.close()
        }
        function onBulkDownloadChanged() {
            if (root.controller.bulkDownload)
                bulkDialog.open()
            else
                bulkDialog.close()
        }
    }

    // One year or one cashbook.
    AppDialog {
        id: choiceDialog
        title: root.ready ? root.controller.choiceTitle : ""
        width: Math.min(root.width - 48, 420)
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: root.controller.dismissChoice()
        contentItem: ListView {
            objectName: "choiceDialog"
            implicitHeight: Math.min(contentHeight, 360)
            clip: true
            model: root.ready ? root.controller.choiceOptions : []
            delegate: ItemDelegate {
                required property int index
                required property string modelData
                objectName: "choice_" + modelData
                width: ListView.view.width
                text: modelData
                onClicked: root.controller.choose(index)
            }
        }
    }

    // Several years, for the Processed Receipts download.
    AppDialog {
        id: yearsDialog
        title: root.ready ? root.controller.choiceTitle : ""
        width: Math.min(root.width - 48, 420)
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: root.controller.dismissChoice()
        contentItem: ScrollView {
            objectName: "yearsDialog"
            implicitHeight: Math.min(yearColumn.implicitHeight, 360)
            clip: true
            Column {
                id: yearColumn
                width: yearsDialog.availableWidth
                CheckBox {
                    objectName: "allYears"
                    text: "All years"
                    checked: root.ready && root.controller.allYearsChosen
                    onClicked: root.controller.setAllYearsChosen(checked)
                }
                MenuSeparator { width: parent.width }
                Repeater {
                    model: root.ready ? root.controller.choiceOptions : []
                    delegate: CheckBox {
                        required property string modelData
                        objectName: "year_" + modelData
                        text: modelData
                        checked: root.ready && root.controller.chosenYears.indexOf(modelData) >= 0
                        onClicked: root.controller.setYearChosen(modelData, checked)
                    }
                }
            }
        }
        // On the dialog's own surface: the style's bar is wider and squarer than the dialog.
        footer: DialogButtonBox {
            background: null
            Button {
                objectName: "yearsCancel"
                text: "Cancel"
                flat: true
                onClicked: root.controller.dismissChoice()
            }
            Button {
                objectName: "yearsDownload"
                text: "Download"
                flat: true
                enabled: root.ready && root.controller.chosenYears.length > 0
                onClicked: root.controller.confirmYears()
            }
        }
    }

    // The bulk download: closable once finished, by "Done" or Escape, never while it runs.
    AppDialog {
        id: bulkDialog
        readonly property BulkFolderDownload download: root.ready ? root.controller.bulkDownload : null
        // What the report button holds while no download is shown.
        property errorDetail noFailure
        title: download ? download.title : ""
        width: Math.min(root.width - 48, 460)
        closePolicy: download !== null && download.finished ? Popup.CloseOnEscape : Popup.NoAutoClose
        // Escape closed the popup itself: end the download as "Done" does.
        onClosed: {
            if (download !== null && download.finished)
                download.act()
        }
        contentItem: ColumnLayout {
            objectName: "bulkDialog"
            spacing: 16
            ProgressBar {
                objectName: "bulkProgress"
                Layout.fillWidth: true
                visible: bulkDialog.download !== null && !bulkDialog.download.lookingForFiles
                indeterminate: bulkDialog.download !== null && bulkDialog.download.progress < 0
                value: bulkDialog.download !== null ? Math.max(0, bulkDialog.download.progress) : 0
            }
            Label {
                objectName: "bulkStatus"
                Layout.fillWidth: true
                text: bulkDialog.download ? bulkDialog.download.statusText : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppTheme.dialogTextColor
            }
            // The failed listing's report; the status above says it in words.
            ErrorDetailBanner {
                objectName: "bulkListingError"
                visible: bulkDialog.download !== null && bulkDialog.download.listingError.present
                showsMessage: false
                contextLabel: "Download files"
                error: bulkDialog.download !== null ? bulkDialog.download.listingError : bulkDialog.noFailure
            }
        }
        // On the dialog's own surface: the style's bar is wider and squarer than the dialog.
        footer: DialogButtonBox {
            background: null
            Button {
                objectName: "bulkAction"
                text: bulkDialog.download ? bulkDialog.download.actionLabel : ""
                flat: true
                enabled: bulkDialog.download !== null && bulkDialog.download.actionEnabled
                onClicked: bulkDialog.download.act()
            }
        }
    }
}
