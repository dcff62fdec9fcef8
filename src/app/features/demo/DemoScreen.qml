import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Plumquill

// "Try Plumquill": the welcome, up to four example receipts in the demo form, then the rows
// and the cashbook they make, and the way to sign up. The controller holds every rule and text
// that is not fixed wording.
Rectangle {
    id: root
    objectName: "demoScreen"
    property DemoScreenController controller
    readonly property bool ready: controller !== null
    color: AppTheme.surface
    onWidthChanged: if (ready) controller.setWindowWidth(width)
    onControllerChanged: if (ready) controller.setWindowWidth(width)
    Component.onCompleted: if (ready) controller.setWindowWidth(width)

    // A button's icon and text, the text wrapping when the button is narrower than it is long
    // (in a narrow window).
    component WrappingButtonContent: RowLayout {
        property var button
        spacing: 8
        AppIcon {
            visible: button.iconName !== ""
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            name: button.iconName
            color: button.foregroundColor
        }
        Label {
            objectName: "label"
            Layout.fillWidth: true
            text: button.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: button.font
            color: button.foregroundColor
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
                anchors.leftMargin: 16
                anchors.rightMargin: 8
                Label {
                    objectName: "screenTitle"
                    Layout.fillWidth: true
                    text: "Try Plumquill"
                    font.pixelSize: 20
                    color: AppTheme.appBarForeground
                }
                AppTextButton {
                    objectName: "signUpButton"
                    text: "Sign up"
                    foregroundColor: AppTheme.appBarForeground
                    onClicked: root.controller.signUp()
                }
            }
        }
        Rectangle {
            objectName: "demoToolStrip"
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            visible: root.ready && !root.controller.showingResults
            color: AppTheme.appBarBackground
            Row {
                anchors.centerIn: parent
                spacing: 8
                ReceiptLayoutModeButton {
                    objectName: "layoutToggle"
                    mode: root.ready && root.controller.sideBySide ? ReceiptEntryDivider.SideBySide : ReceiptEntryDivider.FullScroll
                    onModeChosen: root.controller.toggleLayout()
                }
                HoldToPeekButton {
                    objectName: "peekButton"
                    onPeekChanged: (held) => root.controller.peeking = held
                }
                ToolButton {
                    objectName: "skipReceiptButton"
                    visible: root.ready && !root.controller.atMaximum
                    ToolTip.text: "Skip this receipt"
                    ToolTip.visible: hovered
                    contentItem: AppIcon { name: "skip_next"; color: AppTheme.appBarForeground; implicitWidth: 24; implicitHeight: 24 }
                    onClicked: root.controller.skipReceipt()
                }
            }
        }

        Flickable {
            id: body
            objectName: "demoBody"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: column.implicitHeight + 32
            clip: true
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: column
                x: 16
                y: 16
                width: body.width - 32
                spacing: 0

                // ---- Entry stage
                ColumnLayout {
                    objectName: "entryStage"
                    Layout.fillWidth: true
                    visible: root.ready && !root.controller.showingResults
                    spacing: 0
                    Label {
                        Layout.fillWidth: true
                        text: "See your receipts turn into a spreadsheet and cashbook"
                        wrapMode: Text.Wrap
                        font.pixelSize: 22
                        color: AppTheme.onSurface
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        text: "An example receipt loads below automatically — add 2 expenses and 2 income receipts, tweak the numbers or tap the highlighted boxes on the photo, or use Skip above for a different one. No sign-up required."
                        wrapMode: Text.Wrap
                        color: AppTheme.onSurfaceVariant
                    }
                    Flow {
                        Layout.fillWidth: true
                        Layout.topMargin: 12
                        spacing: 8
                        visible: root.ready && !root.controller.atMaximum
                        GlowingButton {
                            objectName: "importGlow"
                            width: Math.min(implicitWidth, parent.width)
                            reducedMotion: root.ready && root.controller.reducedMotion
                            LiftOutlinedButton {
                                id: importButton
                                objectName: "importButton"
                                anchors.fill: parent
                                contentItem: WrappingButtonContent { button: importButton }
                                iconName: "upload"
                                text: "Import a receipt from your device"
                                onClicked: {
                                    photoDialog.currentFolder = FolderPicking.fileDialogFolder()
                                    photoDialog.open()
                                }
                            }
                        }
                        GlowingButton {
                            objectName: "scanGlow"
                            width: Math.min(implicitWidth, parent.width)
                            visible: root.ready && root.controller.hasCamera
                            reducedMotion: root.ready && root.controller.reducedMotion
                            LiftOutlinedButton {
                                id: scanButton
                                objectName: "scanButton"
                                anchors.fill: parent
                                contentItem: WrappingButtonContent { button: scanButton }
                                iconName: "camera"
                                text: "Scan a receipt with your camera"
                                onClicked: root.controller.scanPhoto()
                            }
                        }
                    }
                    DemoReceiptFormView {
                        objectName: "demoForm"
                        Layout.fillWidth: true
                        Layout.topMargin: 20
                        visible: root.ready && root.controller.form !== null
                        form: root.ready ? root.controller.form : null
                        sideBySide: root.ready && root.controller.sideBySide
                        peeking: root.ready && root.controller.peeking
                        reducedMotion: root.ready && root.controller.reducedMotion
                    }
                    Rectangle {
                        objectName: "maximumCard"
                        Layout.fillWidth: true
                        Layout.topMargin: 20
                        visible: root.ready && root.controller.atMaximum
                        implicitHeight: maximumText.implicitHeight + 32
                        radius: 12
                        color: AppTheme.surfaceContainer
                        Label {
                            id: maximumText
                            x: 16
                            y: 16
                            width: parent.width - 32
                            text: "You've added the maximum of 4 example receipts — finish below to see the result."
                            wrapMode: Text.Wrap
                            color: AppTheme.onSurface
                        }
                    }
                    LiftButton {
                        id: finishButton
                        objectName: "finishButton"
                        Layout.fillWidth: true
                        contentItem: WrappingButtonContent { button: finishButton }
                        Layout.topMargin: 24
                        text: "Finish entering receipts - progress to completed spreadsheet"
                        onClicked: root.controller.finish()
                    }
                }

                // ---- Results stage
                ColumnLayout {
                    objectName: "resultsStage"
                    Layout.fillWidth: true
                    visible: root.ready && root.controller.showingResults
                    spacing: 0
                    Label { Layout.fillWidth: true; text: "Here's what you get"; wrapMode: Text.Wrap; font.pixelSize: 22; color: AppTheme.onSurface }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        spacing: 6
                        AppIcon { Layout.preferredWidth: 18; Layout.preferredHeight: 18; name: "mouse"; color: AppTheme.primary }
                        Label {
                            Layout.fillWidth: true
                            text: "Scroll or drag the tables below (or use the scrollbar) to see every column — they're wider than your screen."
                            wrapMode: Text.Wrap
                            font.weight: Font.DemiBold
                            color: AppTheme.readableOn(AppTheme.primary, AppTheme.surface)
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.topMargin: 16
                        implicitHeight: ledgerColumn.implicitHeight
                        radius: 10
                        color: "transparent"
                        border.color: AppTheme.outlineVariant
                        clip: true
                        ColumnLayout {
                            id: ledgerColumn
                            width: parent.width
                            spacing: 0
                            Rectangle {
                                Layout.fillWidth: true
                                Layout.preferredHeight: 36
                                radius: 10
                                color: AppTheme.surfaceContainer
                                Label { anchors.centerIn: parent; text: "Receipts"; font.weight: Font.DemiBold; color: AppTheme.onSurface }
                            }
                            CashbookMiniTable {
                                objectName: "demoLedgerPreview"
                                Layout.fillWidth: true
                                headers: root.ready ? root.controller.ledgerPreview.headers : []
                                rows: root.ready ? root.controller.ledgerPreview.rows : []
                            }
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.topMargin: 6
                        text: "This is exactly the layout your own Google Sheet gets — one row per receipt, one column per category."
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: AppTheme.onSurfaceVariant
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 28
                        spacing: 6
                        AppIcon { Layout.preferredWidth: 18; Layout.preferredHeight: 18; name: "grid"; color: AppTheme.onSurfaceVariant }
                        Label { Layout.fillWidth: true; text: "Your cashbook, built from your receipts"; wrapMode: Text.Wrap; color: AppTheme.onSurfaceVariant }
                    }
                    Rectangle {
                        objectName: "demoCashbook"
                        Layout.fillWidth: true
                        Layout.topMargin: 6
                        implicitHeight: cashbookColumn.implicitHeight
                        radius: 10
                        color: "transparent"
                        border.color: AppTheme.outlineVariant
                        clip: true
                        ColumnLayout {
                            id: cashbookColumn
                            width: parent.width
                            spacing: 0
                            CashbookTabBar {
                                objectName: "demoTabBar"
                                Layout.fillWidth: true
                                tabs: root.ready ? root.controller.cashbookTabs : []
                                selected: root.ready ? root.controller.selectedTab : ""
                                onTabSelected: (tab) => root.controller.selectTab(tab)
                            }
                            Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: AppTheme.outlineVariant }
                            DemoSummaryContent {
                                objectName: "demoSummaryContent"
                                Layout.fillWidth: true
                                Layout.margins: 12
                                visible: root.ready && root.controller.selectedTab === "Summary"
                                summary: root.ready ? root.controller.summary : ({})
                            }
                            DemoMonthContent {
                                objectName: "demoMonthContent"
                                Layout.fillWidth: true
                                Layout.margins: 12
                                visible: root.ready && root.controller.selectedTab !== "Summary"
                                month: root.ready ? root.controller.month : ({})
                            }
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.topMargin: 6
                        text: "Your real cashbook works exactly like this — every month tab plus a Summary roll-up — with a business-use % you set once per category applied automatically."
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: AppTheme.onSurfaceVariant
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.topMargin: 28
                        implicitHeight: signUpColumn.implicitHeight + 32
                        radius: 12
                        color: AppTheme.surfaceContainer
                        ColumnLayout {
                            id: signUpColumn
                            x: 16
                            y: 16
                            width: parent.width - 32
                            spacing: 0
                            Label { Layout.fillWidth: true; text: "Like what you see?"; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignHCenter; font.pixelSize: 16; font.bold: true; color: AppTheme.onSurface }
                            Label {
                                Layout.fillWidth: true
                                Layout.topMargin: 6
                                text: "Sign up free and start scanning your own receipts — this exact layout, built automatically as you go."
                                wrapMode: Text.Wrap
                                horizontalAlignment: Text.AlignHCenter
                                color: AppTheme.onSurfaceVariant
                            }
                            LiftButton {
                                objectName: "getStartedButton"
                                Layout.fillWidth: true
                                Layout.topMargin: 16
                                text: "Get Started"
                                onClicked: root.controller.signUp()
                            }
                            LiftOutlinedButton {
                                objectName: "startOverButton"
                                Layout.fillWidth: true
                                Layout.topMargin: 8
                                text: "Start Over"
                                onClicked: root.controller.startOver()
                            }
                        }
                    }
                }
            }
        }
    }

    AppDialog {
        id: welcome
        objectName: "welcomeDialog"
        visible: root.ready && root.controller.welcomeShown
        onClosed: if (root.ready) root.controller.closeWelcome()
        width: Math.min(root.width - 48, 520)
        header: ColumnLayout {
            spacing: 16
            Label {
                Layout.fillWidth: true
                Layout.topMargin: 24
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                text: "Welcome to Plumquill!"
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 26
                font.weight: Font.Bold
                color: AppTheme.dialogTextColor
            }
            AppLogoMark { Layout.alignment: Qt.AlignHCenter; size: 88 }
        }
        contentItem: Label {
            objectName: "welcomeText"
            text: root.ready ? root.controller.welcomeText : ""
            wrapMode: Text.Wrap
            color: AppTheme.dialogTextColor
        }
        // On the dialog's own surface: the style's bar is wider and squarer than the dialog.
        footer: DialogButtonBox {
            background: null
            Button { objectName: "welcomeGo"; text: "Let's go"; flat: true; onClicked: welcome.close() }
        }
    }

    FileDialog {
        id: photoDialog
        objectName: "photoDialog"
        title: "Import a receipt"
        nameFilters: ["Pictures (*.png *.jpg *.jpeg)"]
        onAccepted: root.controller.importPhoto(selectedFile)
    }
}
