import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Clear Spreadsheet": financial years to clear, where their receipt files go, the two-tick
// confirmation and the progress dialog of a run.
Rectangle {
    id: root
    objectName: "clearSpreadsheetScreen"
    property ClearSpreadsheetController controller
    readonly property bool ready: controller !== null
    readonly property bool busy: ready && controller.busy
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
                    enabled: !root.busy
                    onClicked: Navigator.pop()
                }
                Label {
                    objectName: "screenTitle"
                    Layout.fillWidth: true
                    text: "Clear Spreadsheet"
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
                contextLabel: "Load financial years"
                onRetry: root.controller.retryLoad()
            }

            Flickable {
                anchors.fill: parent
                anchors.margins: 16
                visible: root.ready && root.controller.listState === "list"
                contentHeight: body.implicitHeight
                clip: true

                ColumnLayout {
                    id: body
                    width: parent.width
                    spacing: 8

                    PlainLabel {
                        Layout.fillWidth: true
                        text: "Choose one or more financial years below, then choose exactly what to permanently delete for them \u2014 receipts, quotes & invoices, or both \u2014 when you confirm."
                        font.pixelSize: 13
                        color: AppTheme.onSurfaceVariant
                    }
                    Label {
                        text: "Financial years to clear"
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                        font.bold: true
                        color: AppTheme.onSurface
                    }
                    CheckBox {
                        objectName: "selectAll"
                        text: "Select all"
                        enabled: !root.busy
                        checked: root.ready && root.controller.allSelected
                        onClicked: root.controller.setAllSelected(checked)
                    }
                    Column {
                        Layout.fillWidth: true
                        spacing: 8
                        visible: yearRepeater.count > 0
                        Repeater {
                            id: yearRepeater
                            model: root.ready ? root.controller.years : null
                            delegate: CheckBox {
                                required property string label
                                required property bool selected
                                objectName: "year_" + label
                                text: label
                                enabled: !root.busy
                                checked: selected
                                onClicked: root.controller.setSelected(label, checked)
                            }
                        }
                    }
                    Label {
                        Layout.topMargin: 8
                        text: "Move their receipt files to"
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                        font.bold: true
                        color: AppTheme.onSurface
                    }
                    Column {
                        Layout.fillWidth: true
                        spacing: 8
                        Repeater {
                            model: [
                                { value: "rubbish", title: "Rubbish", subtitle: "Recoverable from the Rubbish screen" },
                                { value: "inbox", title: "Receipts To Be Processed", subtitle: "So they can be re-entered from scratch" }
                            ]
                            delegate: RadioButton {
                                id: option
                                required property var modelData
                                objectName: "destination_" + modelData.value
                                // The style puts the indicator at the start only for a button with a
                                // text; without one it centres it over the two lines.
                                text: modelData.title
                                checked: root.ready && root.controller.destination === modelData.value
                                onClicked: root.controller.setDestination(modelData.value)
                                contentItem: Column {
                                    leftPadding: option.indicator ? option.indicator.width + option.spacing : 0
                                    Label { text: modelData.title; textFormat: Text.PlainText; color: AppTheme.onSurface }
                                    Label { text: modelData.subtitle; textFormat: Text.PlainText; font.pixelSize: 12; color: AppTheme.onSurfaceVariant }
                                }
                            }
                        }
                    }
                    ErrorDetailBanner {
                        objectName: "clearBanner"
                        Layout.fillWidth: true
                        visible: root.ready && root.controller.hasFailure
                        contextLabel: "Clear Spreadsheet"
                        error: root.controller.failure
                    }
                    Button {
                        objectName: "clearButton"
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        enabled: root.ready && root.controller.buttonEnabled
                        text: root.busy ? "" : (root.ready ? root.controller.buttonLabel : "")
                        palette.button: AppTheme.error
                        palette.buttonText: "white"
                        background: Rectangle {
                            radius: 8
                            color: parent.enabled || root.busy ? AppTheme.error : AppTheme.disabledBackground
                        }
                        contentItem: Item {
                            implicitHeight: 24
                            ProgressCircle { anchors.centerIn: parent; visible: root.busy; color: "white" }
                            Label {
                                anchors.centerIn: parent
                                visible: !root.busy
                                text: parent.parent.text
                                textFormat: Text.PlainText
                                font.bold: true
                                color: parent.parent.enabled ? "white" : AppTheme.disabledForeground
                            }
                        }
                        onClicked: root.controller.confirmAndClear()
                    }
                }
            }
        }
    }

    AppDialog {
        id: confirmDialog
        objectName: "clearConfirmDialog"
        visible: root.ready && root.controller.confirming
        title: root.ready ? root.controller.confirmTitle : ""
        width: Math.min(root.width - 32, 560)
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onRejected: root.controller.answerConfirm(false)
        // The window keeps the dialog inside it: on a short one the choices scroll and the
        // buttons stay below them.
        contentItem: Flickable {
            implicitHeight: confirmChoices.implicitHeight
            contentWidth: width
            contentHeight: confirmChoices.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            ColumnLayout {
                id: confirmChoices
                width: confirmDialog.availableWidth
                spacing: 8
                PlainLabel {
                    Layout.fillWidth: true
                    text: root.ready ? root.controller.confirmText : ""
                    color: AppTheme.dialogTextColor
                }
                CheckBox {
                    objectName: "tickReceipts"
                    text: "Receipts"
                    checked: root.ready && root.controller.includeReceipts
                    onClicked: root.controller.setIncludeReceipts(checked)
                }
                PlainLabel {
                    Layout.fillWidth: true
                    Layout.leftMargin: 40
                    text: root.ready ? root.controller.receiptsSubtitle : ""
                    font.pixelSize: 12
                    color: AppTheme.dialogTextColor
                }
                CheckBox {
                    objectName: "tickInvoices"
                    text: "Quotes & Invoices"
                    checked: root.ready && root.controller.includeInvoices
                    onClicked: root.controller.setIncludeInvoices(checked)
                }
                PlainLabel {
                    Layout.fillWidth: true
                    Layout.leftMargin: 40
                    text: root.ready ? root.controller.invoicesSubtitle : ""
                    font.pixelSize: 12
                    color: AppTheme.dialogTextColor
                }
            }
        }
        footer: RowLayout {
            Item { Layout.fillWidth: true }
            AppTextButton {
                objectName: "confirmCancel"
                Layout.bottomMargin: 16
                text: "Cancel"
                foregroundColor: AppTheme.dialogTextColor
                onClicked: root.controller.answerConfirm(false)
            }
            AppTextButton {
                objectName: "confirmDelete"
                Layout.rightMargin: 24
                Layout.bottomMargin: 16
                text: "Delete"
                foregroundColor: "#FF8A80"
                enabled: root.ready && (root.controller.includeReceipts || root.controller.includeInvoices)
                onClicked: root.controller.answerConfirm(true)
            }
        }
    }

    AppDialog {
        objectName: "clearProgressDialog"
        visible: root.ready && root.controller.progressOpen
        title: "Clearing Spreadsheet"
        width: Math.min(root.width - 32, 460)
        closePolicy: Popup.NoAutoClose
        ColumnLayout {
            width: parent.width
            spacing: 8
            RowLayout {
                visible: root.ready && !root.controller.progressStarted
                spacing: 12
                ProgressCircle { color: AppTheme.dialogTextColor }
                PlainLabel { text: "Starting\u2026"; color: AppTheme.dialogTextColor }
            }
            PlainLabel {
                objectName: "progressYear"
                visible: root.ready && root.controller.progressStarted
                text: root.ready ? root.controller.progressYearLine : ""
                font.bold: true
                color: AppTheme.dialogTextColor
            }
            PlainLabel {
                objectName: "progressPhase"
                visible: root.ready && root.controller.progressStarted
                text: root.ready ? root.controller.progressPhase : ""
                color: AppTheme.dialogTextColor
            }
            ProgressBar {
                Layout.fillWidth: true
                visible: root.ready && root.controller.progressStarted
                indeterminate: root.ready && !root.controller.progressDeterminate
                value: root.ready ? root.controller.progressValue : 0
            }
            PlainLabel {
                objectName: "progressCount"
                visible: root.ready && root.controller.progressDeterminate
                text: root.ready ? root.controller.progressCountLine : ""
                color: AppTheme.dialogTextColor
            }
        }
    }
}
