import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Plumquill

// "Invoicing": business details, headings, counters, payment details, logo and template.
Rectangle {
    id: root
    objectName: "invoiceSettingsScreen"
    property InvoiceSettingsScreenController controller
    readonly property bool ready: controller !== null && controller.ready
    // A message that appears below Save (a refused sample, a failed save) is brought into view
    // whole once the form has made room for it, until the user scrolls or types.
    property bool bannerToReveal: false
    // A Save refused at a field brings the topmost refused field into view once the form has
    // laid out its messages, until the user scrolls or types.
    property string fieldToReveal: ""
    // Each field by its name, as it registers itself.
    property var fieldItems: ({})
    color: AppTheme.surface

    function revealBanner() {
        if (!bannerToReveal || !banner.visible)
            return
        const bottom = banner.mapToItem(scroll.contentItem, 0, banner.height).y + 16
        const end = Math.max(0, scroll.contentHeight - scroll.height)
        scroll.contentY = Math.min(Math.max(scroll.contentY, bottom - scroll.height), end)
    }
    function revealField() {
        const item = root.fieldItems[root.fieldToReveal]
        if (!item || !item.visible)
            return
        const top = item.mapToItem(scroll.contentItem, 0, 0).y - 16
        const bottom = top + item.height + 32
        const end = Math.max(0, scroll.contentHeight - scroll.height)
        if (top < scroll.contentY)
            scroll.contentY = Math.max(0, top)
        else if (bottom > scroll.contentY + scroll.height)
            scroll.contentY = Math.min(bottom - scroll.height, end)
    }
    function revealFirstRefusedField() {
        let first = ""
        let firstY = 0
        for (const name in root.controller.fieldErrors) {
            const item = root.fieldItems[name]
            if (!item || !item.visible)
                continue
            const y = item.mapToItem(scroll.contentItem, 0, 0).y
            if (first === "" || y < firstY) {
                first = name
                firstY = y
            }
        }
        root.fieldToReveal = first
        root.revealField()
    }
    Connections {
        target: root.controller
        function onErrorChanged() {
            root.bannerToReveal = root.controller.hasError
            root.revealBanner()
        }
        function onFieldsChanged() {
            root.bannerToReveal = false
            root.fieldToReveal = ""
        }
        function onSaveRefused() { root.revealFirstRefusedField() }
    }

    component Field: ColumnLayout {
        id: fieldRoot
        property string name
        property string label
        property string hint: ""
        property string help: ""
        property bool multiline: false
        Layout.fillWidth: true
        // Side by side, two fields share the row equally whatever their messages' lengths.
        Layout.preferredWidth: 1
        // Side by side, a field whose message shows grows downwards and its neighbour stays put.
        Layout.alignment: Qt.AlignTop
        spacing: 2
        Component.onCompleted: root.fieldItems[fieldRoot.name] = fieldRoot
        Label {
            text: fieldRoot.label
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: AppTheme.onSurfaceVariant
        }
        TextField {
            objectName: "field_" + fieldRoot.name
            visible: !fieldRoot.multiline
            Layout.fillWidth: true
            placeholderText: fieldRoot.hint
            text: root.controller ? root.controller.fields[fieldRoot.name] || "" : ""
            onTextEdited: root.controller.setField(fieldRoot.name, text)
        }
        TextArea {
            objectName: "area_" + fieldRoot.name
            visible: fieldRoot.multiline
            Layout.fillWidth: true
            Layout.minimumHeight: 60
            wrapMode: TextEdit.Wrap
            placeholderText: fieldRoot.hint
            text: root.controller ? root.controller.fields[fieldRoot.name] || "" : ""
            onTextChanged: if (root.controller && activeFocus) root.controller.setField(fieldRoot.name, text)
        }
        Label {
            visible: fieldRoot.help !== ""
            Layout.fillWidth: true
            text: fieldRoot.help
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: AppTheme.onSurfaceVariant
        }
        Label {
            objectName: "fieldError_" + fieldRoot.name
            readonly property string message: root.controller ? root.controller.fieldErrors[fieldRoot.name] || "" : ""
            visible: message !== ""
            Layout.fillWidth: true
            text: message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: AppTheme.error
        }
    }
    component Heading: Label {
        Layout.topMargin: 12
        textFormat: Text.PlainText
        font.pixelSize: 16
        font.bold: true
        color: AppTheme.onSurface
    }
    component Note: Label {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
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
                AppBarAction {
                    objectName: "backButton"
                    glyph: "\u2190"
                    tip: "Back"
                    onClicked: Navigator.pop()
                }
                Label {
                    objectName: "screenTitle"
                    Layout.fillWidth: true
                    text: "Invoicing"
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    color: AppTheme.appBarForeground
                }
            }
        }

        // A failed read fills nothing: the stored details are neither shown nor saved over.
        ColumnLayout {
            objectName: "loadFailedPanel"
            visible: root.controller !== null && root.controller.loadFailed
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 8
            LoadFailure {
                messageName: "loadProblem"
                Layout.fillWidth: true
                failure: root.controller ? root.controller.loadFailure : null
                contextLabel: "Load invoicing details"
                onRetry: root.controller.retryLoad()
            }
        }

        Flickable {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: form.implicitHeight + 32
            clip: true
            ScrollBar.vertical: ScrollBar {}
            onContentHeightChanged: {
                root.revealBanner()
                root.revealField()
            }
            onHeightChanged: {
                root.revealBanner()
                root.revealField()
            }
            onMovementStarted: {
                root.bannerToReveal = false
                root.fieldToReveal = ""
            }

            ColumnLayout {
                id: form
                x: 16
                y: 16
                width: Math.min(parent.width - 32, 720)
                spacing: 8
                enabled: root.ready

                Note { text: "These details appear on every invoice you create, and don't need to be re-entered each time." }
                Field { name: "businessName"; label: "Business name" }
                Field { name: "addressLine1"; label: "Address line 1" }
                Field { name: "addressLine2"; label: "Address line 2"; hint: "Optional" }
                Field { name: "city"; label: "City" }
                RowLayout {
                    Layout.fillWidth: true
                    Field { name: "state"; label: "State" }
                    Field { name: "postcode"; label: "Postcode" }
                }
                Field { name: "email"; label: "Email" }

                Note { text: "Every country calls a business's own tax/registration number something different \u2014 pick yours, or None if it doesn't apply." }
                Label { text: "Business number"; textFormat: Text.PlainText; font.pixelSize: 13; color: AppTheme.onSurfaceVariant }
                ComboBox {
                    objectName: "numberOption"
                    Layout.fillWidth: true
                    model: root.controller ? root.controller.numberOptions : []
                    currentIndex: root.controller ? model.indexOf(root.controller.numberOption) : 0
                    onActivated: function (index) { root.controller.setNumberOption(model[index]) }
                }
                Field {
                    name: "customLabel"
                    label: "Custom label"
                    hint: "e.g. Tax ID"
                    visible: root.controller && root.controller.showCustomLabel
                }
                Field {
                    name: "businessNumber"
                    label: root.controller ? root.controller.businessNumberLabel.trim() : ""
                    visible: root.controller && root.controller.businessNumberLabel.trim() !== ""
                }

                Heading { text: "Document headings" }
                Note { text: "What each generated document says at the top \u2014 wording varies by country (e.g. \"Tax Invoice\" vs plain \"Invoice\"), so this is yours to set." }
                Field { name: "invoiceHeading"; label: "Invoice heading" }
                Field { name: "quoteHeading"; label: "Quote heading" }
                Field { name: "receiptHeading"; label: "Receipt heading" }

                Field {
                    name: "defaultNotes"
                    label: "Default invoice notes"
                    help: "Prefills a fresh invoice's Notes \u2014 always editable per invoice"
                    hint: "e.g. Payment due within 14 days."
                    multiline: true
                }
                RowLayout {
                    Layout.fillWidth: true
                    Field { name: "nextInvoiceNumber"; label: "Next invoice #" }
                    Field { name: "nextQuoteNumber"; label: "Next quote #" }
                }
                Note { text: "Suggested on a fresh one \u2014 always editable per invoice/quote." }
                Field {
                    name: "paymentTerms"
                    label: "Default payment terms (days)"
                    help: "How long after the issue date a fresh invoice's due date defaults to"
                }
                Field {
                    name: "paymentDetails"
                    label: "Payment details"
                    help: "Shown on every generated invoice's footer so a customer knows how to pay"
                    hint: "e.g. bank account/BSB details"
                    multiline: true
                }
                Field {
                    name: "paymentLinkUser"
                    label: "PayPal.Me username (optional)"
                    help: "Adds a \"Pay Now\" link and QR code to every generated invoice, pre-filled with that invoice's own total \u2014 never shown on a quote or a paid receipt"
                    hint: "e.g. haybales or paypal.me/haybales"
                }

                Heading { text: "Logo" }
                Note { text: "Optional \u2014 shown on generated invoices if you add one." }
                RowLayout {
                    spacing: 12
                    Rectangle {
                        objectName: "logoThumbnail"
                        width: 64
                        height: 64
                        radius: 8
                        color: AppTheme.surfaceContainer
                        border.color: AppTheme.outlineVariant
                        readonly property string state_: root.controller ? root.controller.logoState : "none"
                        Image {
                            anchors.fill: parent
                            anchors.margins: 4
                            visible: parent.state_ === "loaded"
                            fillMode: Image.PreserveAspectFit
                            source: root.controller ? root.controller.logoImage : ""
                        }
                        ProgressCircle { anchors.centerIn: parent; visible: parent.state_ === "loading"; color: AppTheme.primary }
                        Label {
                            anchors.centerIn: parent
                            visible: parent.state_ === "none" || parent.state_ === "error"
                            text: parent.state_ === "error" ? "\u26A0" : "\u25A8"
                            font.pixelSize: 24
                            color: parent.state_ === "error" ? AppTheme.error : AppTheme.disabledForeground
                            // With no logo the glyph only marks the empty place, drawn as unavailable.
                            enabled: parent.state_ === "error"
                            ToolTip.visible: parent.state_ === "error" && logoHover.hovered
                            ToolTip.text: "Couldn't load this logo \u2014 try removing and re-adding it"
                            HoverHandler { id: logoHover }
                        }
                    }
                    LiftOutlinedButton {
                        objectName: "logoButton"
                        enabled: root.ready && !root.controller.logoBusy
                        text: root.controller && root.controller.logoBusy ? "Uploading\u2026"
                              : root.controller && root.controller.logoFileId !== "" ? "Change logo" : "Add logo"
                        onClicked: {
                            logoDialog.currentFolder = FolderPicking.fileDialogFolder()
                            logoDialog.open()
                        }
                    }
                    AppTextButton {
                        objectName: "removeLogoButton"
                        visible: root.controller && root.controller.logoFileId !== ""
                        enabled: root.ready && !root.controller.logoBusy
                        text: "Remove logo"
                        onClicked: root.controller.removeLogo()
                    }
                }

                Heading { text: "Default template" }
                Note { text: "Always changeable per invoice \u2014 this just sets what a new one starts as." }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: [["classic", "Classic"], ["modern", "Modern"], ["minimal", "Minimal"], ["bold", "Bold"]]
                        delegate: GradientLiftChoiceChip {
                            required property var modelData
                            objectName: "template_" + modelData[0]
                            label: modelData[1]
                            selected: root.controller && root.controller.templateName === modelData[0]
                            onSelectionChanged: root.controller.setTemplateName(modelData[0])
                        }
                    }
                }
                LiftOutlinedButton {
                    objectName: "customizeAppearance"
                    text: "Customize appearance"
                    onClicked: root.controller.openAppearance()
                }
                Column {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: [["invoice", "Preview a sample invoice"], ["quote", "Preview a sample quote"], ["receipt", "Preview a sample receipt"]]
                        delegate: LiftOutlinedButton {
                            required property var modelData
                            objectName: "preview_" + modelData[0]
                            iconName: "eye"
                            enabled: root.ready && !root.controller.rendering
                            text: root.controller && root.controller.rendering ? "Rendering\u2026" : modelData[1]
                            onClicked: {
                                if (modelData[0] === "invoice") root.controller.previewInvoice()
                                else if (modelData[0] === "quote") root.controller.previewQuote()
                                else root.controller.previewReceipt()
                            }
                        }
                    }
                }
                LiftButton {
                    objectName: "saveButton"
                    Layout.fillWidth: true
                    // Off while a text is too long to be stored: its field says which.
                    enabled: root.ready && root.controller.canSave
                    busy: root.controller !== null && root.controller.saving
                    text: "Save"
                    onClicked: root.controller.save()
                }
                ErrorDetailBanner {
                    id: banner
                    objectName: "invoicingBanner"
                    Layout.fillWidth: true
                    visible: root.controller !== null && root.controller.hasError
                    contextLabel: "Invoicing"
                    error: root.controller.error
                    onYChanged: root.revealBanner()
                    onHeightChanged: root.revealBanner()
                }
            }
        }
    }

    FileDialog {
        id: logoDialog
        objectName: "logoDialog"
        title: "Choose a logo"
        nameFilters: ["images (*.png *.jpg *.jpeg *.webp)"]
        onAccepted: root.controller.pickLogo(selectedFile)
    }
}
