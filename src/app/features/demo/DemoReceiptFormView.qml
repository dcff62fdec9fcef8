import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The demo's receipt form: the header, "Reading receipt…" while a sample loads, then the image
// with its tappable boxes beside or above the fields. Every rule lives in DemoReceiptForm.
ColumnLayout {
    id: root
    property DemoReceiptForm form
    property bool sideBySide: true
    property bool peeking: false
    readonly property bool ready: form !== null
    // The host's reduced-motion answer: no fade, no scroll animation, no scale-in.
    property bool reducedMotion: Motion.reducedMotion
    spacing: 16

    // After "Missing or invalid fields": the first bad card's top to 8 % of the visible height of
    // the scroll the form sits in (320 ms, ease-out-cubic).
    function scrollToSection(name) {
        let flick = null
        for (let p = root.parent; p && !flick; p = p.parent) {
            if (p instanceof Flickable)
                flick = p
        }
        const section = root.findSection(loaded, name)
        if (!flick || !section)
            return
        const y = section.mapToItem(flick.contentItem, 0, 0).y
        scrollAnimation.target = flick
        scrollAnimation.to = Math.max(0, Math.min(y - flick.height * 0.08, flick.contentHeight - flick.height))
        scrollAnimation.duration = root.reducedMotion ? 0 : 320
        scrollAnimation.restart()
    }
    function findSection(item, name) {
        if (!item)
            return null
        if (item.objectName === "section:" + name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = root.findSection(item.children[i], name)
            if (found)
                return found
        }
        return null
    }
    // Side by side, the image column reaches down to 16 px above the window's bottom: measured
    // after the row is laid out (500 until then), kept within 300 … 2000, and only changes of
    // more than a pixel are taken.
    property real paneHeight: 500
    function measurePane() {
        if (!root.sideBySide || !root.showLoaded || !root.Window.window || loaded.height <= 0)
            return
        const top = loaded.mapToItem(null, 0, 0).y
        const measured = Math.max(300, Math.min(2000, root.Window.height - top - 16))
        if (Math.abs(measured - root.paneHeight) > 1)
            root.paneHeight = measured
    }
    onSideBySideChanged: Qt.callLater(root.measurePane)
    Connections {
        target: root.Window.window
        function onHeightChanged() { Qt.callLater(root.measurePane) }
    }
    Connections {
        target: loaded
        function onHeightChanged() { Qt.callLater(root.measurePane) }
    }
    onShowLoadedChanged: Qt.callLater(root.measurePane)

    NumberAnimation {
        id: scrollAnimation
        property: "contentY"
        easing.type: Easing.OutCubic
    }
    Connections {
        target: root.form
        function onScrollToSection(section) { root.scrollToSection(section) }
    }

    Label {
        objectName: "demoFormHeader"
        text: root.ready ? root.form.header : ""
        font.pixelSize: 18
        font.weight: Font.Medium
        color: AppTheme.onSurface
    }

    // "Reading receipt…" and the loaded view cross-fade as they take over (220 ms, at once under
    // reduced motion): the one leaving fades out over the one coming in, and the block is as
    // tall as the taller of those still showing. Both views are made once and only fade, in a
    // plain item: nothing is made or destroyed in a layout as they swap. Their heights are
    // bindings, not positioners, so the block knows its height in the same pass it swaps.
    readonly property bool showLoaded: root.ready && !root.form.loading
    readonly property int fade: root.reducedMotion ? 0 : 220

    Item {
        id: views
        objectName: "demoFormViews"
        Layout.fillWidth: true
        // The view coming in shows at once (fading up from nothing); the one leaving stays until
        // it has faded out.
        readonly property bool loadingShown: !root.showLoaded || loadingView.opacity > 0
        readonly property bool loadedShown: root.showLoaded || loadedView.opacity > 0
        implicitHeight: Math.max(loadingShown ? loadingView.height : 0, loadedShown ? loadedView.height : 0)

        Item {
            id: loadingView
            objectName: "demoFormLoading"
            width: parent.width
            height: 48 + spinner.implicitHeight + 16 + readingLabel.implicitHeight + 48
            opacity: root.showLoaded ? 0 : 1
            visible: views.loadingShown
            Behavior on opacity { enabled: root.fade > 0; NumberAnimation { duration: root.fade } }
            BusyIndicator {
                id: spinner
                y: 48
                anchors.horizontalCenter: parent.horizontalCenter
                running: loadingView.visible
            }
            Label {
                id: readingLabel
                y: spinner.y + spinner.implicitHeight + 16
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Reading receipt…"
                color: AppTheme.onSurface
            }
        }

        Item {
            id: loadedView
            objectName: "demoFormLoaded"
            width: parent.width
            height: root.ready && root.form.loadError !== "" ? loadError.implicitHeight : loaded.implicitHeight
            opacity: root.showLoaded ? 1 : 0
            visible: views.loadedShown
            Behavior on opacity { enabled: root.fade > 0; NumberAnimation { duration: root.fade } }

            Label {
                id: loadError
                objectName: "demoFormLoadError"
                width: parent.width
                visible: root.ready && root.form.loadError !== ""
                text: root.ready ? root.form.loadError : ""
                wrapMode: Text.Wrap
                color: AppTheme.error
            }

            GridLayout {
                id: loaded
                objectName: "demoLoaded"
                // Not squeezed to nothing before the block has a width: fields that wrap would loop.
                width: parent.width > 0 ? parent.width : implicitWidth
                height: implicitHeight
                visible: root.ready && root.form.loadError === ""
                columns: root.sideBySide ? 2 : 1
                columnSpacing: 20
                rowSpacing: 16

                ColumnLayout {
                    Layout.row: root.sideBySide ? 0 : 1
                    Layout.column: 0
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    spacing: 12

                    GradientLiftToggle {
                        objectName: "demoTypeToggle"
                        Layout.fillWidth: true
                        firstLabel: "Expense"
                        firstValue: false
                        firstIcon: "arrow_up"
                        secondLabel: "Income"
                        secondValue: true
                        secondIcon: "arrow_down"
                        value: root.ready ? root.form.isIncome : false
                        onChanged: (value) => root.form.isIncome = value
                    }
                    EntryFormCard {
                        sectionKey: "merchant"
                        EntryFormField {
                            objectName: "demoMerchant"
                            label: "Merchant"
                            accent: "#FF9800"
                            text: root.ready ? root.form.merchant : ""
                            errorText: root.ready ? (root.form.errors.merchant || "") : ""
                            onEdited: (text) => root.form.merchant = text
                        }
                    }
                    EntryFormCard {
                        sectionKey: "date"
                        EntryFormField {
                            objectName: "demoDate"
                            label: "Date"
                            accent: "#2196F3"
                            hint: "e.g. 15/3/2026"
                            text: root.ready ? root.form.date : ""
                            errorText: root.ready ? (root.form.errors.date || "") : ""
                            onEdited: (text) => root.form.date = text
                        }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 8
                            Repeater {
                                model: root.ready ? root.form.dateChips : []
                                GradientLiftChoiceChip {
                                    required property string modelData
                                    objectName: "demoDateChip"
                                    label: modelData
                                    selected: root.form.date.trim() === modelData
                                    onSelectionChanged: root.form.date = modelData
                                }
                            }
                        }
                    }
                    EntryFormCard {
                        sectionKey: "items"
                        EntryFormField {
                            objectName: "demoItems"
                            label: "Items (comma separated)"
                            hint: "e.g. Hay, Dog Food"
                            text: root.ready ? root.form.items : ""
                            errorText: root.ready ? (root.form.errors.items || "") : ""
                            onEdited: (text) => root.form.items = text
                        }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 8
                            Repeater {
                                model: root.ready ? root.form.itemChips : []
                                GradientLiftChoiceChip {
                                    required property string modelData
                                    objectName: "demoItemChip:" + modelData
                                    label: modelData
                                    selected: root.form.selectedItemChips.indexOf(modelData) >= 0
                                    onSelectionChanged: root.form.toggleItemChip(modelData)
                                }
                            }
                        }
                    }
                    EntryFormCard {
                        sectionKey: "category"
                        visible: root.ready && !root.form.isIncome
                        RequiredFieldLabel {
                            text: "Category *"
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: root.ready && root.form.errors.category ? AppTheme.error : AppTheme.onSurface
                        }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 8
                            Repeater {
                                model: root.ready ? root.form.categories : []
                                GradientLiftChoiceChip {
                                    required property string modelData
                                    objectName: "demoCategoryChip:" + modelData
                                    label: modelData
                                    selected: root.form.category === modelData
                                    onSelectionChanged: root.form.chooseCategory(modelData)
                                }
                            }
                        }
                        PlainLabel {
                            Layout.fillWidth: true
                            visible: root.ready && !!root.form.errors.category
                            text: root.ready ? (root.form.errors.category || "") : ""
                            color: AppTheme.error
                            font.pixelSize: 12
                        }
                    }
                    EntryFormCard {
                        sectionKey: "amount"
                        EntryFormField {
                            objectName: "demoAmount"
                            label: root.ready ? root.form.amountLabel : ""
                            accent: "#4CAF50"
                            prefix: "$"
                            numeric: true
                            text: root.ready ? root.form.amount : ""
                            errorText: root.ready ? (root.form.errors.amount || "") : ""
                            onEdited: (text) => root.form.amount = text
                        }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 8
                            Repeater {
                                model: root.ready ? root.form.priceChips : []
                                GradientLiftChoiceChip {
                                    required property string modelData
                                    objectName: "demoPriceChip"
                                    label: "$" + modelData
                                    selected: root.form.amount.trim() === modelData
                                    onSelectionChanged: root.form.amount = modelData
                                }
                            }
                        }
                    }
                    EntryFormCard {
                        sectionKey: "tax"
                        EntryFormField {
                            objectName: "demoTax"
                            label: "GST value"
                            numeric: true
                            helpText: "Live at 10% of the price before tax — tap to type a different amount"
                            text: root.ready ? root.form.tax : ""
                            errorText: root.ready ? (root.form.errors.tax || "") : ""
                            onEdited: (text) => root.form.tax = text
                        }
                        // A positioner, not the card's layout: the lines are re-made with every change
                        // of the amount, and a layout rearranging in the same pass (the window widening
                        // as the screen opens) still held the lines it had just lost.
                        Column {
                            objectName: "demoTaxLines"
                            Layout.fillWidth: true
                            Repeater {
                                model: root.ready ? root.form.taxLines : []
                                Label {
                                    required property string modelData
                                    width: parent ? parent.width : 0
                                    text: modelData
                                    wrapMode: Text.Wrap
                                    font.bold: true
                                    color: AppTheme.onSurface
                                }
                            }
                        }
                    }
                    EntryFormCard {
                        EntryFormField {
                            objectName: "demoNotes"
                            label: "Notes"
                            hint: "Optional"
                            text: root.ready ? root.form.notes : ""
                            onEdited: (text) => root.form.notes = text
                        }
                    }
                    EntryFormCard {
                        Label { text: "Summary"; font.pixelSize: 16; font.weight: Font.Medium; color: AppTheme.onSurface }
                        ReceiptSummaryRows {
                            objectName: "demoSummary"
                            Layout.fillWidth: true
                            rows: root.ready ? root.form.summaryRows : []
                        }
                    }
                    LiftButton {
                        objectName: "demoSaveButton"
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        iconName: "add"
                        text: "Save Receipt"
                        onClicked: root.form.submit()
                    }
                }

                ColumnLayout {
                    Layout.row: 0
                    Layout.column: root.sideBySide ? 1 : 0
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    spacing: 8
                    RowLayout {
                        Layout.preferredHeight: 24
                        spacing: 6
                        AppIcon { Layout.preferredWidth: 16; Layout.preferredHeight: 16; name: "mouse"; color: AppTheme.onSurfaceVariant }
                        Label {
                            Layout.fillWidth: true
                            text: "Scroll over the photo to pan it — hold Ctrl (⌘ on Mac) and scroll to zoom."
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: AppTheme.onSurfaceVariant
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        objectName: "demoImagePanel"
                        Layout.preferredHeight: root.sideBySide ? root.paneHeight - 32 : width * Math.max(1, root.ready ? root.form.imageHeight : 1) / Math.max(1, root.ready ? root.form.imageWidth : 1)
                        radius: 12
                        border.width: 1
                        border.color: AppTheme.outlineVariant
                        color: AppTheme.surfaceContainer
                        clip: true
                        OcrOverlayView {
                            objectName: "demoOverlay"
                            anchors.fill: parent
                            anchors.margins: 1
                            image: root.ready ? root.form.image : undefined
                            pageWidth: root.ready ? root.form.imageWidth : 1
                            pageHeight: root.ready ? root.form.imageHeight : 1
                            boxes: root.ready ? root.form.boxes : null
                            showBoxes: !root.peeking
                            fitWidth: root.sideBySide
                            panOnlyWhenZoomed: false
                            onTapped: (x, y, scaleX, scaleY) => root.form.tapAt(x, y, scaleX, scaleY)
                        }
                    }
                }
            }
        }
    }

    // The save's progress and its "Saved" notice are the entry form's own dialogs; then the
    // missing-fields notice, the own photo's "Preparing photo…" and its notice.
    SaveProgressDialog {
        objectName: "demoSaveProgress"
        visible: root.ready && root.form.saveStep >= 0
        summaryRows: root.ready ? root.form.summaryRows : []
        steps: root.ready ? root.form.saveSteps : []
        reducedMotion: root.reducedMotion
    }
    SaveConfirmationDialog {
        objectName: "demoSavedDialog"
        visible: root.ready && root.form.savedShown
        summaryRows: root.ready ? root.form.savedSummaryRows : []
        countdownText: root.ready ? root.form.savedCountdownText : ""
        reducedMotion: root.reducedMotion
        onContinued: root.form.continueAfterSaved()
    }
    AppDialog {
        objectName: "demoMissingDialog"
        width: Math.min(400, Overlay.overlay ? Overlay.overlay.width - 48 : 400)
        title: "Missing or invalid fields"
        visible: root.ready && root.form.missingFieldsShown
        onClosed: if (root.ready) root.form.closeMissingFields()
        contentItem: ColumnLayout {
            spacing: 8
            Label { Layout.fillWidth: true; text: root.ready ? root.form.missingFieldsText : ""; wrapMode: Text.Wrap; color: AppTheme.dialogTextColor }
            Label {
                Layout.fillWidth: true
                visible: text !== ""
                text: root.ready ? root.form.missingFieldsLine : ""
                wrapMode: Text.Wrap
                font.weight: Font.DemiBold
                color: AppTheme.error
            }
        }
        // On the dialog's own surface: the style's bar is wider and squarer than the dialog.
        footer: DialogButtonBox {
            background: null
            Button { objectName: "demoMissingOk"; text: "OK"; flat: true; onClicked: root.form.closeMissingFields() }
        }
    }
    AppDialog {
        objectName: "demoPreparingDialog"
        closePolicy: Popup.NoAutoClose
        visible: root.ready && root.form.preparingPhoto
        contentItem: RowLayout {
            spacing: 16
            BusyIndicator { Layout.preferredWidth: 20; Layout.preferredHeight: 20; running: parent.visible }
            Label { text: "Preparing photo…"; color: AppTheme.dialogTextColor }
        }
    }
    AppDialog {
        id: photoNotice
        objectName: "demoPhotoNotice"
        width: Math.min(400, Overlay.overlay ? Overlay.overlay.width - 48 : 400)
        title: "Merchant not detected"
        closePolicy: Popup.NoAutoClose
        visible: root.ready && root.form.photoNoticeShown
        // In a layout: a bare wrapping text, re-wrapped as the dialog narrows, sized the dialog
        // while the dialog was sizing itself.
        contentItem: ColumnLayout {
            Label {
                Layout.fillWidth: true
                text: "Only dates and prices are automatically detected on a new receipt — merchants get detected the more you use the app."
                wrapMode: Text.Wrap
                color: AppTheme.dialogTextColor
            }
        }
        // As the saved notice's row: it follows the dialog's width itself.
        footer: Item {
            implicitHeight: photoFooter.implicitHeight
            RowLayout {
                id: photoFooter
                width: photoNotice.width
                spacing: 8
                Label {
                    Layout.leftMargin: 24
                    Layout.bottomMargin: 16
                    Layout.fillWidth: true
                    text: root.ready ? root.form.photoNoticeCountdownText : ""
                    font.pixelSize: 12
                    color: AppTheme.dialogTextColor
                }
                LiftButton {
                    objectName: "demoPhotoContinue"
                    Layout.rightMargin: 16
                    Layout.bottomMargin: 16
                    text: "Continue"
                    onClicked: root.form.closePhotoNotice()
                }
            }
        }
    }
}
