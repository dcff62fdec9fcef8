import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Import Receipts by Email": the forwarding address, receipts waiting to be filed, the
// forwarding-confirmation card and the three steps of a Gmail filter.
Rectangle {
    id: root
    objectName: "emailReceiptsInScreen"
    property EmailReceiptsInController controller
    readonly property bool ready: controller !== null
    color: AppTheme.surface

    component Heading: Label {
        Layout.fillWidth: true
        Layout.topMargin: 20
        wrapMode: Text.Wrap
        font.pixelSize: 18
        font.weight: Font.DemiBold
        color: AppTheme.onSurface
    }
    component Body: PlainLabel {
        Layout.fillWidth: true
        color: AppTheme.onSurfaceVariant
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
                    text: "Import Receipts by Email"
                    font.pixelSize: 20
                    // A narrow window shrinks the title to fit beside the actions.
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 14
                    elide: Text.ElideRight
                    color: AppTheme.appBarForeground
                }
                AppBarAction {
                    objectName: "historyButton"
                    glyph: "\u21BA"
                    tip: "Import history"
                    onClicked: root.controller.openHistory()
                }
            }
        }

        Flickable {
            id: scroller
            objectName: "emailScroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: body.implicitHeight + 48
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: body
                x: Math.max(16, (scroller.width - width) / 2)
                y: 16
                width: Math.min(scroller.width - 32, 720)
                spacing: 8

                // 1. The mail provider's one-time confirmation.
                Rectangle {
                    objectName: "confirmationCard"
                    visible: root.ready && root.controller.confirmationShown
                    Layout.fillWidth: true
                    implicitHeight: confirmColumn.implicitHeight + 32
                    radius: 12
                    color: AppTheme.withOpacity(AppTheme.green, 0.14)
                    border.color: AppTheme.withOpacity(AppTheme.green, 0.5)
                    ColumnLayout {
                        id: confirmColumn
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 8
                        Label {
                            text: "Confirm email forwarding"
                            font.pixelSize: 17
                            font.weight: Font.DemiBold
                            color: AppTheme.onSurface
                        }
                        Body {
                            text: "Your email provider needs a one-time confirmation before it will forward receipts here. Tap below to confirm it on this device."
                            color: AppTheme.onSurface
                        }
                        RowLayout {
                            spacing: 8
                            LiftButton {
                                objectName: "confirmNowButton"
                                text: "Confirm now"
                                onClicked: root.controller.confirmNow()
                            }
                            AppTextButton {
                                objectName: "dismissConfirmationButton"
                                text: "Dismiss"
                                onClicked: root.controller.dismissConfirmation()
                            }
                        }
                    }
                }

                // 2–5. The forwarding address.
                Heading { text: "Step 1 — Your forwarding address"; Layout.topMargin: 4 }
                Body {
                    text: "Add the address below as a forwarding rule or filter in your email. Receipts sent there land straight in \"Receipts To Be Processed\" — the same place a WiFi scan or manual import goes."
                }
                Rectangle {
                    objectName: "addressCard"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    implicitHeight: addressColumn.implicitHeight + 32
                    radius: 12
                    color: AppTheme.surfaceContainer
                    ColumnLayout {
                        id: addressColumn
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 6
                        ProgressCircle {
                            objectName: "addressLoading"
                            visible: root.ready && root.controller.addressState === "loading"
                            Layout.alignment: Qt.AlignHCenter
                            color: AppTheme.primary
                        }
                        ErrorDetailBanner {
                            objectName: "addressErrorBanner"
                            visible: root.ready && root.controller.addressState === "error"
                            Layout.fillWidth: true
                            contextLabel: "Email Receipts In"
                            error: root.controller.addressError
                        }
                        Label {
                            visible: root.ready && root.controller.addressState === "ready"
                            text: "Forward receipts to"
                            font.weight: Font.Bold
                            color: AppTheme.onSurface
                        }
                        RowLayout {
                            visible: root.ready && root.controller.addressState === "ready"
                            Layout.fillWidth: true
                            spacing: 4
                            TextEdit {
                                objectName: "forwardAddress"
                                Layout.fillWidth: true
                                readOnly: true
                                selectByMouse: true
                                textFormat: TextEdit.PlainText
                                wrapMode: TextEdit.WrapAnywhere
                                text: root.ready ? root.controller.address : ""
                                font.family: "monospace"
                                font.pointSize: 14
                                color: AppTheme.onSurface
                            }
                            AppBarAction {
                                objectName: "copyAddressButton"
                                iconName: "copy"
                                tip: "Copy"
                                glyphColor: AppTheme.onSurfaceVariant
                                onClicked: root.controller.copyAddress()
                            }
                            AppBarAction {
                                objectName: "changeAddressButton"
                                glyph: "\u270E"
                                tip: "Change address"
                                glyphColor: AppTheme.onSurfaceVariant
                                enabled: root.ready && !root.controller.savingAddress
                                onClicked: root.controller.editAddress()
                            }
                        }
                        RowLayout {
                            visible: root.ready && root.controller.addressState === "ready" && root.controller.pendingCount > 0
                            Layout.fillWidth: true
                            spacing: 8
                            PlainLabel {
                                objectName: "pendingLine"
                                Layout.fillWidth: true
                                text: root.ready ? root.controller.pendingText : ""
                                color: AppTheme.onSurface
                            }
                            AppTextButton {
                                objectName: "importNowButton"
                                visible: root.ready && !root.controller.importing
                                text: "Import now"
                                onClicked: root.controller.importNow()
                            }
                            BusyIndicator {
                                objectName: "importingIndicator"
                                visible: root.ready && root.controller.importing
                                running: visible
                                implicitWidth: 24
                                implicitHeight: 24
                            }
                        }
                    }
                }
                ProgressBar {
                    objectName: "savingAddressIndicator"
                    visible: root.ready && root.controller.savingAddress
                    Layout.fillWidth: true
                    indeterminate: true
                }
                ErrorDetailBanner {
                    objectName: "changeErrorBanner"
                    visible: root.ready && root.controller.hasChangeError
                    Layout.fillWidth: true
                    contextLabel: "Email Receipts In"
                    error: root.controller.changeError
                }

                // 6–12. The Gmail filter.
                Heading { text: "Step 2 — Add it to Gmail" }
                Body {
                    text: "Download a ready-made filter below and import it into Gmail in a couple of clicks — or build the same filter by hand if you'd rather. Either way it forwards matching receipts into the address above from now on."
                }
                Label {
                    Layout.topMargin: 8
                    text: "File types"
                    font.weight: Font.DemiBold
                    color: AppTheme.onSurface
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: root.ready ? root.controller.fileTypeChips : []
                        delegate: GradientLiftChoiceChip {
                            required property var modelData
                            objectName: "chip_" + modelData.type
                            label: modelData.label
                            selected: modelData.selected
                            onSelectionChanged: root.controller.toggleFileType(modelData.type)
                        }
                    }
                }
                Label {
                    Layout.topMargin: 8
                    text: "Search terms (comma-separated)"
                    font.weight: Font.DemiBold
                    color: AppTheme.onSurface
                }
                TextField {
                    id: termsField
                    objectName: "searchTermsField"
                    Layout.fillWidth: true
                    selectByMouse: true
                    text: root.ready ? root.controller.searchTerms : ""
                    onTextEdited: root.controller.setSearchTerms(text)
                }
                PlainLabel {
                    objectName: "searchTermsError"
                    visible: root.ready && root.controller.searchTermsError !== ""
                    Layout.fillWidth: true
                    text: root.ready ? root.controller.searchTermsError : ""
                    color: AppTheme.error
                }
                PlainLabel {
                    objectName: "keywordWarning"
                    visible: root.ready && root.controller.keywordWarning !== ""
                    Layout.fillWidth: true
                    text: root.ready ? root.controller.keywordWarning : ""
                    color: AppTheme.error
                }
                ErrorDetailBanner {
                    objectName: "filterSaveErrorBanner"
                    visible: root.ready && root.controller.hasFilterSaveError
                    Layout.fillWidth: true
                    contextLabel: "Email filter choices"
                    error: root.controller.filterSaveError
                    hint: "Your file types and search terms weren't saved."
                }
                Rectangle {
                    objectName: "queryCard"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    implicitHeight: queryColumn.implicitHeight + 32
                    radius: 12
                    color: AppTheme.surfaceContainer
                    ColumnLayout {
                        id: queryColumn
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 8
                        RowLayout {
                            Layout.fillWidth: true
                            TextEdit {
                                objectName: "queryText"
                                Layout.fillWidth: true
                                readOnly: true
                                selectByMouse: true
                                textFormat: TextEdit.PlainText
                                // Lines break between the query's terms, inside one only when it is too long.
                                wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                                text: root.ready ? root.controller.query : ""
                                font.family: "monospace"
                                font.pointSize: 12
                                color: AppTheme.onSurface
                            }
                            AppBarAction {
                                objectName: "copyQueryButton"
                                iconName: "copy"
                                tip: "Copy"
                                glyphColor: AppTheme.onSurfaceVariant
                                onClicked: root.controller.copyQuery()
                            }
                        }
                        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppTheme.outlineVariant }
                        Label { text: "Forward it to"; font.pixelSize: 12; color: AppTheme.onSurfaceVariant }
                        RowLayout {
                            Layout.fillWidth: true
                            PlainLabel {
                                objectName: "forwardToText"
                                Layout.fillWidth: true
                                wrapMode: Text.WrapAnywhere
                                text: root.ready ? root.controller.forwardTo : ""
                                font.family: "monospace"
                                font.bold: true
                                color: AppTheme.onSurface
                            }
                            AppBarAction {
                                objectName: "copyForwardToButton"
                                visible: root.ready && root.controller.addressKnown
                                iconName: "copy"
                                tip: "Copy"
                                implicitWidth: 32
                                implicitHeight: 32
                                glyphColor: AppTheme.onSurfaceVariant
                                onClicked: root.controller.copyAddress()
                            }
                        }
                    }
                }
                LiftButton {
                    objectName: "downloadFilterButton"
                    Layout.topMargin: 8
                    text: "Download Gmail filter"
                    iconName: "arrow_down"
                    enabled: root.ready && root.controller.addressKnown
                    onClicked: root.controller.downloadFilter()
                }
                ErrorDetailBanner {
                    objectName: "downloadErrorBanner"
                    visible: root.ready && root.controller.hasError
                    Layout.fillWidth: true
                    contextLabel: "Download Gmail filter"
                    error: root.controller.error
                }
                Body {
                    text: "Downloads a ready-made filter file. In Gmail, go to Settings (the gear icon) > See all settings > Filters and Blocked Addresses > Import filters, choose the downloaded file, then click Create filters — no manual filter-building needed. This only affects new emails going forward — Gmail has no way to forward emails already in your inbox through a filter."
                }
                LiftOutlinedButton {
                    objectName: "openInGmailButton"
                    Layout.topMargin: 8
                    text: "Or build it by hand in Gmail  \u2197"
                    onClicked: root.controller.openInGmail()
                }
                Body {
                    text: "Opens Gmail with this search already run, for anyone who'd rather see and build the filter themselves: click the filter icon at the right of the search box → Create filter → Forward it to → your address above → Create filter."
                }

                // 13–14.
                Heading { text: "Step 3 — Confirm it (Gmail requires this once)" }
                Body {
                    text: "Right after you create the filter, Gmail emails a one-time confirmation to your new address — you don't need to go looking for it. A \"Confirm email forwarding\" card will appear at the top of this screen on its own, usually within a minute or two; tap Confirm now on it and you're done. If nothing appears after a few minutes, re-open Gmail's filter settings and re-create the filter to trigger a new one."
                }
                Heading { text: "How this works" }
                Body {
                    text: "Emailed receipts pass briefly through Plumquill's own servers so they can be matched to your account and filed into your Google Drive — usually within seconds, always by the next time you open the app. They're deleted from our servers the moment that happens; nothing is kept."
                }
            }
        }
    }

    AppDialog {
        id: addressDialog
        objectName: "addressDialog"
        title: "Choose your address"
        width: Math.min(root.width - 48, 460)
        closePolicy: Popup.CloseOnEscape
        // Escape closes the popup itself: the dialog's state follows.
        onClosed: if (root.ready && root.controller.addressDialog.open) root.controller.addressDialog.cancel()
        onOpened: {
            addressField.text = root.controller.addressDialog.text
            addressField.forceActiveFocus()
        }
        Connections {
            target: root.ready ? root.controller.addressDialog : null
            function onOpenChanged() {
                if (root.controller.addressDialog.open)
                    addressDialog.open()
                else
                    addressDialog.close()
            }
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                TextField {
                    id: addressField
                    objectName: "addressField"
                    Layout.fillWidth: true
                    placeholderText: "Address"
                    selectByMouse: true
                    text: root.ready ? root.controller.addressDialog.text : ""
                    onTextEdited: root.controller.addressDialog.setText(text)
                    onAccepted: root.controller.saveAddress()
                }
                PlainLabel {
                    objectName: "addressSuffix"
                    text: root.ready ? root.controller.addressDialog.suffix : ""
                    wrapMode: Text.NoWrap
                    color: AppTheme.dialogTextColor
                }
            }
            PlainLabel {
                objectName: "addressHelper"
                Layout.fillWidth: true
                font.pixelSize: 12
                text: root.ready ? root.controller.addressDialog.helperText : ""
                color: !root.ready ? AppTheme.dialogTextColor
                     // The error red for dark surfaces: the theme's own is too dark on the dialog.
                     : root.controller.addressDialog.helperTone === "error" ? "#ffb4ab"
                     : root.controller.addressDialog.helperTone === "ok" ? AppTheme.green
                     : AppTheme.dialogTextColor
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                AppTextButton {
                    objectName: "addressCancelButton"
                    text: "Cancel"
                    foregroundColor: AppTheme.dialogTextColor
                    onClicked: root.controller.addressDialog.cancel()
                }
                AppTextButton {
                    objectName: "addressSaveButton"
                    text: "Save"
                    enabled: root.ready && root.controller.addressDialog.saveEnabled
                    // Disabled, the dialog's own text colour dimmed: the theme's disabled grey
                    // all but vanishes on the dark dialog.
                    foregroundColor: enabled ? AppTheme.dialogTextColor : AppTheme.withOpacity(AppTheme.dialogTextColor, 0.45)
                    onClicked: root.controller.saveAddress()
                }
            }
        }
    }
}
