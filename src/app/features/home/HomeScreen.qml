import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Plumquill

// The hub of a signed-in user: the counts, the import and inbox buttons, and a tile for every
// other screen. Wide or narrow body by the window width (the controller decides).
Rectangle {
    id: root
    objectName: "homeScreen"
    property HomeController controller
    color: AppTheme.surface

    Binding { target: root.controller; property: "width"; value: root.width; when: root.controller !== null }

    // One tappable row: the icon (a spinner while busy) and the title.
    component HomeTile: ItemDelegate {
        id: tile
        property string iconName
        property string title
        property bool busy: false
        Layout.fillWidth: true
        // A title that wraps to a third line makes the row taller instead of being cut off.
        implicitHeight: Math.max(48, contentItem.implicitHeight + topPadding + bottomPadding)
        contentItem: RowLayout {
            spacing: 14
            Item {
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
                ProgressCircle {
                    anchors.centerIn: parent
                    visible: tile.busy
                    color: AppTheme.primary
                }
                AppIcon {
                    anchors.fill: parent
                    visible: !tile.busy
                    name: tile.iconName
                    color: tile.enabled ? AppTheme.primary : AppTheme.disabledForeground
                }
            }
            Label {
                objectName: tile.objectName + "Title"
                Layout.fillWidth: true
                text: tile.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 15
                color: tile.enabled ? AppTheme.onSurface : AppTheme.disabledForeground
            }
        }
    }

    // A card with a heading band and its tiles below.
    component HomeGroup: Rectangle {
        id: group
        property string title
        default property alias tiles: tileColumn.data
        implicitHeight: groupColumn.implicitHeight
        radius: 12
        color: AppTheme.surfaceContainer
        border.color: AppTheme.outlineVariant
        clip: true
        ColumnLayout {
            id: groupColumn
            width: parent.width
            spacing: 0
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 36
                color: AppTheme.lighten(AppTheme.primary, 0.8)
                Label {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    verticalAlignment: Text.AlignVCenter
                    text: group.title.toUpperCase()
                    textFormat: Text.PlainText
                    font.bold: true
                    font.pixelSize: 13
                    color: AppTheme.darken(AppTheme.primary, 0.3)
                }
            }
            ColumnLayout {
                id: tileColumn
                Layout.fillWidth: true
                Layout.margins: 4
                spacing: 0
            }
        }
    }

    component ImportTile: HomeTile {
        objectName: "importTile"
        iconName: "arrow_down"
        title: root.controller.importTitle
        busy: root.controller.importing
        enabled: !root.controller.importing
        onClicked: {
            importDialog.currentFolder = FolderPicking.fileDialogFolder()
            importDialog.open()
        }
    }
    component PreScanTile: HomeTile {
        objectName: "preScanTile"
        iconName: "refresh"
        title: root.controller.preScanTitle
        busy: root.controller.preScanRunning
        onClicked: root.controller.openTile("/bulk-ocr")
    }
    component ReceiptLogTile: HomeTile {
        objectName: "receiptLogTile"
        iconName: "copy"
        title: "Edit Previously Entered Receipts"
        onClicked: root.controller.openTile("/receipt-log")
    }
    component RubbishTile: HomeTile {
        objectName: "rubbishTile"
        iconName: "arrow_up"
        title: "Restore Deleted Receipts"
        onClicked: root.controller.openTile("/rubbish")
    }
    component InvoicesTile: HomeTile {
        objectName: "invoicesTile"
        iconName: "copy"
        title: "Invoices and Quotes"
        onClicked: root.controller.openTile("/invoices")
    }
    component LogbookTile: HomeTile {
        objectName: "logbookTile"
        iconName: "arrow_right"
        title: "Vehicle Logbook"
        onClicked: root.controller.openTile("/logbook")
    }
    component CashbookTile: HomeTile {
        objectName: "cashbookTile"
        iconName: "check"
        title: "Dashboard and Cashbook"
        onClicked: root.controller.openTile("/cashbook")
    }
    component ShareTile: HomeTile {
        objectName: "shareTile"
        iconName: "arrow_up"
        title: "Share & Download"
        onClicked: root.controller.openTile("/share-export")
    }
    component SettingsTile: HomeTile {
        objectName: "settingsTile"
        iconName: "info"
        title: "Settings"
        onClicked: root.controller.openTile("/settings")
    }
    component SignOutTile: HomeTile {
        objectName: "signOutTile"
        iconName: "login"
        title: "Sign Out"
        onClicked: root.controller.signOut()
    }

    // The statistic chips, centred, wrapping onto further lines.
    component ChipRow: StatChipRow {
        Layout.fillWidth: true
        chips: root.controller.chips
    }

    // The first failure of the last import, with its copyable report.
    component ImportBanner: RowLayout {
        visible: root.controller.hasImportFailure
        Layout.fillWidth: true
        spacing: 4
        ErrorDetailBanner {
            objectName: "importErrorBanner"
            Layout.fillWidth: true
            contextLabel: root.controller.importFailureLabel
            error: root.controller.importFailure
        }
        ToolButton {
            objectName: "dismissImportError"
            Layout.alignment: Qt.AlignTop
            text: "✕"
            ToolTip.visible: hovered
            ToolTip.text: "Dismiss"
            onClicked: root.controller.dismissImportFailure()
        }
    }

    // Points new users at receipts by e-mail until they close it.
    component EmailNudge: Rectangle {
        objectName: "emailNudge"
        visible: root.controller.showEmailNudge
        Layout.fillWidth: true
        implicitHeight: nudgeRow.implicitHeight + 24
        radius: 12
        color: AppTheme.withOpacity(AppTheme.primary, 0.08)
        border.color: AppTheme.outlineVariant
        RowLayout {
            id: nudgeRow
            anchors.fill: parent
            anchors.margins: 12
            spacing: 8
            PlainLabel {
                Layout.fillWidth: true
                text: "Get receipts in by email: forward them to your own address and they land in your inbox folder."
                color: AppTheme.onSurface
            }
            AppTextButton {
                objectName: "emailNudgeSetUp"
                text: "Set up"
                onClicked: root.controller.openTile("/email-receipts-in")
            }
            ToolButton {
                objectName: "emailNudgeClose"
                text: "✕"
                ToolTip.visible: hovered
                ToolTip.text: "Dismiss"
                onClicked: root.controller.dismissEmailNudge()
            }
        }
    }

    component InputReceiptsButton: LiftButton {
        objectName: "inputReceiptsButton"
        implicitHeight: 56
        text: "Input Receipts"
        iconName: "check"
        busy: root.controller.openingQueue
        enabled: !root.controller.openingQueue
        onClicked: root.controller.inputReceipts()
    }

    component TakePhotoButton: LiftButton {
        objectName: "takePhotoButton"
        visible: root.controller.cameraAvailable
        implicitHeight: 56
        text: "Take Photo Of Receipt"
        iconName: "camera"
        onClicked: root.controller.takePhoto()
    }

    AppDialog {
        objectName: "uploadingPhotoDialog"
        closePolicy: Popup.NoAutoClose
        visible: root.controller.uploadingPhoto
        contentItem: RowLayout {
            spacing: 16
            BusyIndicator { Layout.preferredWidth: 24; Layout.preferredHeight: 24; running: parent.visible }
            Label { text: "Uploading receipt..."; color: AppTheme.dialogTextColor }
        }
    }

    UpdateProgressDialog {
        prompt: root.controller.updatePrompt
    }

    FileDialog {
        id: importDialog
        objectName: "importDialog"
        title: "Import receipts"
        fileMode: FileDialog.OpenFiles
        nameFilters: ["receipts (*.pdf *.jpg *.jpeg *.png *.heic *.heif *.webp)"]
        onAccepted: root.controller.importFiles(selectedFiles)
    }

    Rectangle {
        id: appBar
        objectName: "homeAppBar"
        anchors { top: parent.top; left: parent.left; right: parent.right }
        height: 64
        color: AppTheme.appBarBackground
        BrandBar {
            objectName: "homeBrandBar"
            anchors.centerIn: parent
            // A long business name ends with an ellipsis inside the bar.
            width: Math.min(implicitWidth, parent.width - 32)
            title: "Plumquill"
            subtitle: root.controller.businessName
            color: AppTheme.appBarForeground
            font.pixelSize: 20
        }
    }

    Flickable {
        id: scroller
        // The snack bar floats over the window's bottom edge: while one shows, the page ends
        // above it, and a page scrolled to its end (or one that fitted) stays at its end, so the
        // last tiles (Sign Out) are not hidden under a notice such as "All caught up!".
        readonly property int snackSpace: Messages.snackShowing ? 84 : 0
        property bool wasAtEnd: true
        anchors { top: appBar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        anchors.bottomMargin: snackSpace
        contentHeight: body.item ? body.item.implicitHeight + 48 : 0
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}
        onContentYChanged: wasAtEnd = contentY >= contentHeight - height - 1
        onContentHeightChanged: wasAtEnd = contentY >= contentHeight - height - 1
        onHeightChanged: {
            if (wasAtEnd)
                contentY = Math.max(0, contentHeight - height)
        }

        Loader {
            id: body
            y: 24
            width: Math.min(scroller.width - 32, root.controller.wide ? 1100 : 700)
            x: (scroller.width - width) / 2
            sourceComponent: root.controller.wide ? wideBody : narrowBody
        }
    }

    Component {
        id: wideBody
        ColumnLayout {
            objectName: "wideBody"
            spacing: 16
            ChipRow {}
            ImportBanner {}
            EmailNudge { Layout.maximumWidth: 720; Layout.alignment: Qt.AlignHCenter }
            InputReceiptsButton { Layout.preferredWidth: 340; Layout.alignment: Qt.AlignHCenter }
            TakePhotoButton { Layout.preferredWidth: 340; Layout.alignment: Qt.AlignHCenter }
            Item {
                Layout.fillWidth: true
                implicitHeight: groupFlow.implicitHeight
                Flow {
                    id: groupFlow
                    readonly property int perLine: Math.max(1, Math.floor((parent.width + spacing) / (260 + spacing)))
                    width: Math.min(4, perLine) * (260 + spacing) - spacing
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 16
                    HomeGroup {
                        objectName: "groupGetReceiptsIn"
                        width: 260
                        title: "Get Receipts In"
                        ImportTile {}
                        PreScanTile {}
                    }
                    HomeGroup {
                        objectName: "groupManageReceipts"
                        width: 260
                        title: "Manage Receipts"
                        ReceiptLogTile {}
                        RubbishTile {}
                    }
                    HomeGroup {
                        objectName: "groupBusinessTools"
                        width: 260
                        title: "Business Tools"
                        InvoicesTile {}
                        LogbookTile {}
                    }
                    HomeGroup {
                        objectName: "groupRecordsReports"
                        width: 260
                        title: "Records & Reports"
                        CashbookTile {}
                        ShareTile {}
                    }
                }
            }
            HomeGroup {
                objectName: "groupAccount"
                Layout.preferredWidth: 260
                Layout.alignment: Qt.AlignHCenter
                title: "Account"
                SettingsTile {}
                SignOutTile {}
            }
        }
    }

    Component {
        id: narrowBody
        ColumnLayout {
            objectName: "narrowBody"
            spacing: 12
            ChipRow {}
            ImportBanner {}
            EmailNudge {}
            InputReceiptsButton { Layout.fillWidth: true }
            TakePhotoButton { Layout.fillWidth: true }
            HomeGroup {
                objectName: "groupGetStarted"
                Layout.fillWidth: true
                title: "Get Started"
                ImportTile {}
                ReceiptLogTile {}
                CashbookTile {}
            }
            Rectangle {
                objectName: "moreCard"
                Layout.fillWidth: true
                implicitHeight: moreColumn.implicitHeight
                radius: 12
                color: AppTheme.surfaceContainer
                border.color: AppTheme.outlineVariant
                clip: true
                ColumnLayout {
                    id: moreColumn
                    width: parent.width
                    spacing: 0
                    ItemDelegate {
                        objectName: "moreHeader"
                        Layout.fillWidth: true
                        implicitHeight: 44
                        background: Rectangle {
                            color: root.controller.moreExpanded ? AppTheme.lighten(AppTheme.primary, 0.8) : "transparent"
                            Behavior on color { ColorAnimation { duration: Motion.reducedMotion ? 0 : 200; easing.type: Easing.InOutQuad } }
                        }
                        contentItem: RowLayout {
                            Label {
                                objectName: "moreTitle"
                                Layout.fillWidth: true
                                leftPadding: 4
                                text: root.controller.moreTitle
                                textFormat: Text.PlainText
                                font.bold: root.controller.moreExpanded
                                font.pixelSize: 14
                                color: root.controller.moreExpanded ? AppTheme.darken(AppTheme.primary, 0.3) : AppTheme.onSurface
                            }
                            AppIcon {
                                Layout.preferredWidth: 18
                                Layout.preferredHeight: 18
                                name: root.controller.moreExpanded ? "arrow_up" : "arrow_down"
                                color: AppTheme.onSurfaceVariant
                            }
                        }
                        onClicked: root.controller.toggleMore()
                    }
                    ColumnLayout {
                        objectName: "moreTiles"
                        visible: root.controller.moreExpanded
                        Layout.fillWidth: true
                        Layout.margins: 4
                        spacing: 0
                        PreScanTile {}
                        RubbishTile {}
                        InvoicesTile {}
                        LogbookTile {}
                        ShareTile {}
                        SettingsTile {}
                        SignOutTile {}
                    }
                }
            }
        }
    }
}
