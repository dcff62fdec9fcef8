import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "New Invoice" / "New Quote" / "Edit …": the editor of one document. Everything it shows comes
// from its controller's draft; customer and business texts are plain text everywhere.
Rectangle {
    id: root
    objectName: "invoiceCreateScreen"
    property InvoiceCreateController controller
    readonly property InvoiceDraftModel draft: controller ? controller.draft : null
    readonly property bool ready: draft !== null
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
                spacing: 4
                AppBarAction { objectName: "backButton"; iconName: "arrow_left"; tip: "Back"; onClicked: root.controller ? root.controller.back() : Navigator.pop() }
                Label {
                    objectName: "screenTitle"
                    Layout.fillWidth: true
                    text: root.controller ? root.controller.title : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 20
                    color: AppTheme.appBarForeground
                }
                AppBarAction { objectName: "appearanceAction"; glyph: "\uD83C\uDFA8"; tip: "Customize appearance"; onClicked: root.controller.openAppearance() }
                AppBarAction { objectName: "clientsAction"; glyph: "\uD83D\uDC65"; tip: "Manage clients"; onClicked: root.controller.openClients() }
                AppBarAction { objectName: "settingsAction"; glyph: "\u2699\uFE0F"; tip: "Invoicing settings"; onClicked: root.controller.openSettings() }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                anchors.centerIn: parent
                visible: root.controller && root.controller.contentState === "loading"
                running: visible
            }
            PlainLabel {
                objectName: "contentMessage"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 520)
                horizontalAlignment: Text.AlignHCenter
                visible: root.controller && root.controller.contentState === "missing"
                text: root.controller ? root.controller.contentMessage : ""
                color: AppTheme.error
            }
            LoadFailure {
                objectName: "contentFailure"
                messageName: "contentError"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 520)
                horizontalAlignment: Text.AlignHCenter
                visible: root.controller && root.controller.contentState === "error"
                failure: root.controller ? root.controller.contentFailure : null
                contextLabel: "Load document"
                onRetry: root.controller.retryLoad()
            }

            Flickable {
                id: flick
                objectName: "formFlick"
                anchors.fill: parent
                visible: root.ready
                contentWidth: width
                contentHeight: form.implicitHeight + 48
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                ColumnLayout {
                    id: form
                    x: Math.max(16, (flick.width - width) / 2)
                    y: 16
                    width: Math.min(flick.width - 32, 760)
                    spacing: 16

                    // Stored settings that cannot be read: shown, with the way to fix them.
                    InvoiceFormCard {
                        objectName: "settingsProblem"
                        visible: root.controller && root.controller.settingsBroken
                        LoadFailure {
                            messageName: "settingsProblemText"
                            Layout.fillWidth: true
                            failure: root.controller ? root.controller.settingsFailure : null
                            contextLabel: "Load invoicing settings"
                            onRetry: root.controller.retrySettings()
                        }
                        AppTextButton {
                            objectName: "openSettingsButton"
                            text: "Open Invoicing settings"
                            onClicked: root.controller.openSettings()
                        }
                    }

                    InvoiceFormCard {
                        GradientLiftToggle {
                            objectName: "kindToggle"
                            Layout.fillWidth: true
                            firstLabel: "Quote"
                            firstValue: true
                            firstIcon: "\uD83D\uDCDD"
                            secondLabel: "Invoice"
                            secondValue: false
                            secondIcon: "\uD83E\uDDFE"
                            value: root.ready ? root.draft.quote : false
                            interactive: root.ready && !root.draft.editing
                            onChanged: (v) => root.draft.setKind(v)
                        }
                    }

                    InvoiceFormCard {
                        objectName: "customerCard"
                        InvoiceFormField {
                            id: customer
                            objectName: "customerName"
                            label: "Customer"
                            required: true
                            helper: "Pick a saved client, or type a new name"
                            text: root.ready ? root.draft.customerName : ""
                            // A chosen client closes the list until the name is typed in again.
                            property bool suggestionChosen: false
                            onEdited: (value) => { suggestionChosen = false; root.draft.customerName = value }
                        }
                        Column {
                            objectName: "suggestions"
                            Layout.fillWidth: true
                            visible: customer.field.activeFocus && !customer.suggestionChosen && root.ready
                                     && root.draft.suggestions.length > 0
                            Repeater {
                                model: root.ready ? root.draft.suggestions : []
                                delegate: ItemDelegate {
                                    required property string modelData
                                    required property int index
                                    objectName: "suggestion" + index
                                    width: parent ? parent.width : 0
                                    // A press must not take the focus from the name field: the list
                                    // would hide before the click lands.
                                    focusPolicy: Qt.NoFocus
                                    contentItem: PlainLabel { text: modelData; color: AppTheme.onSurface }
                                    onClicked: {
                                        customer.suggestionChosen = true
                                        root.draft.chooseSuggestion(modelData)
                                    }
                                }
                            }
                        }
                        InvoiceFormField {
                            objectName: "addressLine1"
                            label: "Client address line 1"
                            text: root.ready ? root.draft.addressLine1 : ""
                            onEdited: (value) => root.draft.addressLine1 = value
                        }
                        InvoiceFormField {
                            objectName: "addressLine2"
                            label: "Client address line 2"
                            placeholderText: "Optional"
                            text: root.ready ? root.draft.addressLine2 : ""
                            onEdited: (value) => root.draft.addressLine2 = value
                        }
                        InvoiceFormField {
                            objectName: "city"
                            label: "Client city"
                            text: root.ready ? root.draft.city : ""
                            onEdited: (value) => root.draft.city = value
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 12
                            InvoiceFormField {
                                objectName: "state"
                                Layout.fillWidth: true
                                label: "Client state"
                                text: root.ready ? root.draft.state : ""
                                onEdited: (value) => root.draft.state = value
                            }
                            InvoiceFormField {
                                objectName: "postcode"
                                Layout.fillWidth: true
                                label: "Client postcode"
                                text: root.ready ? root.draft.postcode : ""
                                onEdited: (value) => root.draft.postcode = value
                            }
                        }
                        // Halves of the row whatever their labels: a long business number label
                        // wraps in its half, its field level with the e-mail's.
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 12
                            InvoiceFormField {
                                objectName: "email"
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                Layout.alignment: Qt.AlignBottom
                                label: "Client email"
                                kind: "email"
                                text: root.ready ? root.draft.email : ""
                                onEdited: (value) => root.draft.email = value
                            }
                            InvoiceFormField {
                                objectName: "clientBusinessNumber"
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                Layout.alignment: Qt.AlignBottom
                                label: root.ready ? root.draft.businessNumberFieldLabel : ""
                                text: root.ready ? root.draft.businessNumber : ""
                                onEdited: (value) => root.draft.businessNumber = value
                            }
                        }
                    }

                    InvoiceFormCard {
                        objectName: "documentCard"
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 12
                            InvoiceFormField {
                                objectName: "number"
                                Layout.fillWidth: true
                                label: "Invoice #"
                                text: root.ready ? root.draft.number : ""
                                onEdited: (value) => root.draft.number = value
                            }
                            InvoiceDateField {
                                objectName: "issueDate"
                                Layout.fillWidth: true
                                label: "Date"
                                dateText: root.ready ? root.draft.issueDateText : ""
                                startDate: root.ready ? root.draft.issuePickerStart : new Date(NaN)
                                onPicked: (text) => root.draft.pickIssueDayText(text)
                            }
                        }
                        InvoiceDateField {
                            objectName: "dueDate"
                            Layout.fillWidth: true
                            visible: root.ready && !root.draft.quote
                            label: "Due date"
                            dateText: root.ready ? root.draft.dueDateText : ""
                            startDate: root.ready ? root.draft.duePickerStart : new Date(NaN)
                            onPicked: (text) => root.draft.pickDueDayText(text)
                        }
                    }

                    Label {
                        text: "Items"
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        color: AppTheme.onSurface
                    }
                    Column {
                        objectName: "lineCards"
                        Layout.fillWidth: true
                        spacing: 12
                        Repeater {
                            model: root.ready ? root.draft.lines : []
                            delegate: InvoiceLineCard {
                                required property var lineDraft
                                required property int index
                                width: parent ? parent.width : 0
                                line: lineDraft
                                draft: root.draft
                                lineIndex: index
                            }
                        }
                    }
                    AppTextButton {
                        objectName: "addLineButton"
                        text: "Add line item"
                        iconName: "add"
                        onClicked: root.draft.addLine()
                    }

                    Label {
                        text: "Template"
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        color: AppTheme.onSurface
                    }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 8
                        Repeater {
                            model: ["Classic", "Modern", "Minimal", "Bold"]
                            delegate: GradientLiftChoiceChip {
                                required property string modelData
                                required property int index
                                objectName: "template" + modelData
                                label: modelData
                                selected: root.ready && root.draft.templateIndex === index
                                onSelectionChanged: root.draft.templateIndex = index
                            }
                        }
                    }

                    InvoiceFormCard {
                        objectName: "taxCard"
                        visible: root.ready && root.draft.hasTax
                        // The card's heading: a long tax name ends with an ellipsis; the rate's
                        // label below shows it whole.
                        PlainLabel {
                            Layout.fillWidth: true
                            text: root.ready ? root.draft.taxName : ""
                            wrapMode: Text.NoWrap
                            elide: Text.ElideRight
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            color: AppTheme.onSurface
                        }
                        InvoiceFormField {
                            objectName: "taxRate"
                            label: (root.ready ? root.draft.taxName : "") + " rate (%)"
                            kind: "decimal"
                            helper: "Auto-fills each line item's own " + (root.ready ? root.draft.taxName : "")
                                    + " value below \u2014 always overridable per line"
                            errorText: root.ready ? root.draft.taxRateProblem : ""
                            text: root.ready ? root.draft.taxRateText : ""
                            onEdited: (value) => root.draft.taxRateText = value
                        }
                        Switch {
                            id: pricesIncludeTax
                            objectName: "pricesIncludeTax"
                            Layout.fillWidth: true
                            text: "Prices include " + (root.ready ? root.draft.taxName : "")
                            checked: root.ready && root.draft.pricesIncludeTax
                            onToggled: root.draft.pricesIncludeTax = checked
                            // The text wraps in the card's width beside the switch.
                            contentItem: PlainLabel {
                                leftPadding: pricesIncludeTax.indicator.width + pricesIncludeTax.spacing
                                text: pricesIncludeTax.text
                                verticalAlignment: Text.AlignVCenter
                                color: AppTheme.onSurface
                            }
                        }
                    }

                    InvoiceFormCard {
                        objectName: "totalsCard"
                        InvoiceFormField {
                            objectName: "discount"
                            label: "Discount (" + (root.ready ? root.draft.currencySign : "$") + ")"
                            placeholderText: "Optional \u2014 a flat amount off the total"
                            kind: "decimal"
                            errorText: root.ready ? root.draft.discountProblem : ""
                            text: root.ready ? root.draft.discountText : ""
                            onEdited: (value) => root.draft.discountText = value
                        }
                        InvoiceTotalRow {
                            objectName: "subtotalRow"
                            visible: root.ready && root.draft.hasTax
                            label: "Subtotal"
                            value: root.ready ? root.draft.subtotalShown : ""
                        }
                        InvoiceTotalRow {
                            objectName: "taxRow"
                            visible: root.ready && root.draft.hasTax
                            label: root.ready ? root.draft.taxName : ""
                            value: root.ready ? root.draft.taxTotalShown : ""
                        }
                        InvoiceTotalRow {
                            objectName: "discountRow"
                            visible: root.ready && root.draft.showDiscountRow
                            label: "Discount"
                            value: root.ready ? root.draft.discountShown : ""
                        }
                        InvoiceTotalRow {
                            objectName: "totalRow"
                            label: "Total"
                            emphasize: true
                            value: root.ready ? root.draft.totalShown : ""
                        }
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        PlainLabel { text: "Notes"; font.pixelSize: 13; color: AppTheme.onSurfaceVariant }
                        TextArea {
                            id: notes
                            objectName: "notesInput"
                            Layout.fillWidth: true
                            // Two to four lines.
                            Layout.minimumHeight: 64
                            Layout.maximumHeight: 112
                            wrapMode: TextEdit.Wrap
                            textFormat: TextEdit.PlainText
                            selectByMouse: true
                            text: root.ready ? root.draft.notes : ""
                            onTextChanged: if (root.ready && activeFocus) root.draft.notes = text
                            background: Rectangle { radius: 6; color: "transparent"; border.width: 1; border.color: AppTheme.outlineVariant }
                        }
                    }

                    LiftButton {
                        objectName: "saveButton"
                        Layout.fillWidth: true
                        text: root.controller ? root.controller.saveLabel : ""
                        iconName: "check"
                        busy: root.controller && root.controller.saving
                        enabled: root.controller && root.controller.canSave
                        onClicked: root.controller.save()
                    }

                    PlainLabel {
                        objectName: "amountMessage"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: root.ready ? root.draft.amountProblem : ""
                        wrapMode: Text.Wrap
                        color: AppTheme.error
                    }

                    PlainLabel {
                        objectName: "pageFitMessage"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: root.ready ? root.draft.pageFitProblem : ""
                        wrapMode: Text.Wrap
                        color: AppTheme.error
                    }

                    ErrorDetailBanner {
                        objectName: "saveErrorBanner"
                        Layout.fillWidth: true
                        Layout.topMargin: 16 - parent.spacing
                        visible: root.controller !== null && root.controller.hasError
                        contextLabel: "Invoice"
                        error: root.controller.error
                    }
                }
            }
        }
    }

    InvoiceGenerationDialog {
        controller: root.controller
        visible: root.controller !== null && root.controller.generationDialogShown
    }
    InvoiceResultDialog {
        controller: root.controller
        visible: root.controller !== null && root.controller.resultShown
    }
    InvoiceDeliverySheet { sheets: root.controller ? root.controller.sheets : null }
    InvoicePrintSheet { sheets: root.controller ? root.controller.sheets : null }
}
