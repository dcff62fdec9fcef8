import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The hub ("Invoices and Quotes") and the two full lists ("Quotes", "Invoices"): record cards
// with their actions, and "New".
Rectangle {
    id: root
    objectName: controller && controller.isHub ? "invoicesScreen" : "invoiceListScreen"
    property InvoiceListController controller
    readonly property bool ready: controller !== null
    color: AppTheme.surface

    function badgeColor(kind) {
        switch (kind) {
        case "voided": return AppTheme.outline
        case "paid": return "#388E3C"
        case "overdue": return "#D32F2F"
        default: return AppTheme.primary
        }
    }
    function cardColor(tint) {
        if (tint === "green")
            return Qt.tint(AppTheme.surfaceContainer, Qt.rgba(0x38 / 255, 0x8E / 255, 0x3C / 255, 0.18))
        if (tint === "red")
            return Qt.tint(AppTheme.surfaceContainer, Qt.rgba(0xD3 / 255, 0x2F / 255, 0x2F / 255, 0.18))
        return AppTheme.surfaceContainer
    }

    // A record's status ("Sent", "Overdue", "Paid" …) on a tinted pill.
    component StatusBadge: Rectangle {
        id: badgeBox
        property string kind
        property string text
        readonly property color badge: root.badgeColor(kind)
        // The status colour itself is too light to read on the tinted cards.
        readonly property color ink: Qt.darker(badge, 1.6)
        objectName: "statusBadge"
        implicitWidth: badgeRow.implicitWidth + 16
        implicitHeight: badgeRow.implicitHeight + 6
        radius: 8
        color: Qt.rgba(badge.r, badge.g, badge.b, 0.15)
        Row {
            id: badgeRow
            anchors.centerIn: parent
            spacing: 4
            AppIcon {
                visible: badgeBox.kind === "paid" || badgeBox.kind === "overdue"
                width: 14
                height: 14
                anchors.verticalCenter: parent.verticalCenter
                name: badgeBox.kind === "paid" ? "check" : "warning"
                color: badgeBox.ink
            }
            Label {
                objectName: "badgeText"
                text: badgeBox.text
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.bold: true
                color: badgeBox.ink
            }
        }
    }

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
                    text: root.ready ? root.controller.title : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    color: AppTheme.appBarForeground
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            visible: root.ready && root.controller.isHub
            spacing: 12
            LiftButton {
                objectName: "quotesButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: "Quotes"
                iconName: "label"
                onClicked: root.controller.openQuotes()
            }
            LiftButton {
                objectName: "allInvoicesButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: "Invoices"
                iconName: "receipt"
                onClicked: root.controller.openAllInvoices()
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
                visible: root.ready && root.controller.listState !== "error" && root.controller.emptyMessage !== ""
                text: root.ready ? root.controller.emptyMessage : ""
                color: AppTheme.onSurfaceVariant
            }
            LoadFailure {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 520)
                horizontalAlignment: Text.AlignHCenter
                visible: root.ready && root.controller.listState === "error"
                text: root.ready ? root.controller.loadError : ""
                contextLabel: root.ready ? root.controller.title : ""
                error: root.ready ? root.controller.loadErrorDetail : null
                onRetry: root.controller.retryLoad()
            }

            ListView {
                id: cardList
                objectName: "recordList"
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                visible: root.ready && root.controller.listState === "list" && count > 0
                clip: true
                spacing: 8
                model: root.ready ? root.controller.records : null
                // Room below the last card for the floating button.
                footer: Item { width: 1; height: 88 }
                // The full lists have no heading: a gap keeps the first card off the app bar.
                header: Item {
                    width: cardList.width
                    height: root.ready && root.controller.showHeading ? 40 : 16
                    Label {
                        objectName: "unpaidHeading"
                        visible: root.ready && root.controller.showHeading
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Unpaid Invoices:"
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                        font.bold: true
                        color: AppTheme.onSurface
                    }
                }

                delegate: Rectangle {
                    id: card
                    objectName: "card_" + model.recordId
                    required property var model
                    readonly property bool narrow: width < 440
                    width: cardList.width
                    height: cardColumn.implicitHeight + 24
                    radius: 12
                    color: root.cardColor(model.tint)

                    MouseArea {
                        anchors.fill: parent
                        onClicked: root.controller.preview(card.model.recordId)
                    }

                    ColumnLayout {
                        id: cardColumn
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 12
                        spacing: 4

                        // The title beside the actions, placed by anchors rather than a nested
                        // layout: the wrapped title's height settles only once the card has its
                        // width (a card is made before the list has it, narrow), and a Qt 6.4
                        // layout whose own size stays the same is not arranged again, which
                        // left the badge drawn over the title.
                        Item {
                            Layout.fillWidth: true
                            implicitHeight: Math.max(cardTitle.implicitHeight, cardActions.height)
                            Label {
                                id: cardTitle
                                objectName: "cardTitle"
                                anchors.left: parent.left
                                anchors.right: cardActions.left
                                anchors.rightMargin: 4
                                anchors.verticalCenter: parent.verticalCenter
                                text: card.model.title
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 16
                                font.weight: Font.Medium
                                color: AppTheme.onSurface
                            }
                            Row {
                                id: cardActions
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 4
                                AppBarAction {
                                    objectName: "editButton"
                                    visible: card.model.showEdit
                                    glyph: "\u270E"
                                    tip: "Edit"
                                    glyphColor: AppTheme.onSurfaceVariant
                                    onClicked: root.controller.edit(card.model.recordId)
                                }
                                AppBarAction {
                                    objectName: "deleteButton"
                                    iconName: "delete"
                                    tip: "Delete"
                                    glyphColor: AppTheme.onSurfaceVariant
                                    onClicked: root.controller.deleteRecord(card.model.recordId)
                                }
                                StatusBadge {
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: !card.narrow
                                    kind: card.model.badgeKind
                                    text: card.model.badgeText
                                }
                            }
                        }
                        // On a narrow card the badge has a line of its own under the title, which
                        // keeps the room beside the actions for the title.
                        StatusBadge {
                            visible: card.narrow
                            kind: card.model.badgeKind
                            text: card.model.badgeText
                        }
                        Label {
                            objectName: "cardSubtitle"
                            Layout.fillWidth: true
                            text: card.model.subtitle
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            color: AppTheme.onSurfaceVariant
                        }
                        Label {
                            objectName: "cardTotal"
                            text: card.model.total
                            textFormat: Text.PlainText
                            font.pixelSize: 22
                            color: AppTheme.onSurface
                        }
                        Flow {
                            Layout.fillWidth: true
                            visible: card.model.showVoid
                            spacing: 8
                            LiftButton {
                                objectName: "markPaidButton"
                                visible: card.model.showMarkPaid
                                text: "Mark as Paid"
                                onClicked: root.controller.markAsPaid(card.model.recordId)
                            }
                            LiftButton {
                                objectName: "convertButton"
                                visible: card.model.showConvert
                                enabled: !root.controller.busy
                                text: "Convert to Invoice"
                                onClicked: root.controller.convertToInvoice(card.model.recordId)
                            }
                            LiftOutlinedButton {
                                objectName: "voidButton"
                                text: "Void"
                                onClicked: root.controller.voidRecord(card.model.recordId)
                            }
                        }
                        LiftOutlinedButton {
                            id: receiptButton
                            objectName: "receiptButton"
                            visible: card.model.showReceipt
                            iconName: "receipt"
                            text: "Create a customer receipt from paid invoice"
                            onClicked: root.controller.createCustomerReceipt(card.model.recordId)
                            // The long label wraps inside the button on a narrow card.
                            contentItem: Item {
                                implicitWidth: receiptRow.implicitWidth
                                implicitHeight: receiptRow.implicitHeight
                                Row {
                                    id: receiptRow
                                    anchors.centerIn: parent
                                    spacing: 8
                                    AppIcon {
                                        width: 18
                                        height: 18
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: receiptButton.iconName
                                        color: receiptButton.foregroundColor
                                    }
                                    Label {
                                        objectName: "label"
                                        width: Math.min(implicitWidth, cardColumn.width - receiptButton.leftPadding
                                                        - receiptButton.rightPadding - 26)
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: receiptButton.text
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        font: receiptButton.font
                                        color: receiptButton.foregroundColor
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    LiftButton {
        objectName: "newButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        text: "New"
        iconName: "add"
        enabled: root.ready
        onClicked: root.controller.createNew()
    }

    // The payment date of Mark as Paid, picked on the app's date picker (today first). Closing it
    // any other way than OK answers "no date"; OK has answered by the time the close is looked at.
    DatePickerDialog {
        id: paymentPicker
        objectName: "paymentDateDialog"
        title: "Payment date"
        anchors.centerIn: Overlay.overlay
        onPicked: function (value) { root.controller.answerPaymentDateText(Qt.formatDate(value, "dd/MM/yyyy")) }
        onClosed: Qt.callLater(function () {
            if (root.ready && root.controller.askingPaymentDate && !paymentPicker.visible)
                root.controller.cancelPaymentDate()
        })
    }
    Connections {
        target: root.ready ? root.controller : null
        function onPaymentDateChanged() {
            if (root.controller.askingPaymentDate && !paymentPicker.visible)
                paymentPicker.openFor(root.controller.paymentPickerStart)
            else if (!root.controller.askingPaymentDate && paymentPicker.visible)
                paymentPicker.close()
        }
    }

    // Downloads and receipts in progress cover the screen.
    Popup {
        objectName: "actionProgress"
        visible: root.ready && root.controller.progressText !== ""
        modal: true
        closePolicy: Popup.NoAutoClose
        anchors.centerIn: Overlay.overlay
        padding: 24
        background: Rectangle { color: AppTheme.dialogBackground; radius: 12 }
        contentItem: RowLayout {
            spacing: 16
            ProgressCircle { color: AppTheme.primary }
            PlainLabel {
                text: root.ready ? root.controller.progressText : ""
                color: AppTheme.dialogTextColor
            }
        }
    }
}
