import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Plumquill

// The set-up wizard's demo, shown in place of the wizard while it runs: the prompt, the entry
// of example receipts, then the real cashbook view over the example built from them. Every
// rule lives in OnboardingDemoStages.
Rectangle {
    id: root
    objectName: "onboardingDemoView"
    property OnboardingDemoStages stages
    readonly property bool ready: stages !== null
    readonly property string stage: ready ? stages.stage : "done"
    color: AppTheme.surface

    // ---- The prompt
    Flickable {
        objectName: "demoPrompt"
        anchors.fill: parent
        visible: root.stage === "asking"
        contentHeight: Math.max(height, prompt.implicitHeight + 48)
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: prompt
            width: Math.min(parent.width - 48, 560)
            x: (parent.width - width) / 2
            y: Math.max(24, (Math.max(root.height, implicitHeight + 48) - implicitHeight) / 2)
            spacing: 0
            AppLogoMark { Layout.alignment: Qt.AlignHCenter; size: 88 }
            Label {
                objectName: "demoPromptTitle"
                Layout.fillWidth: true
                Layout.topMargin: 24
                text: "Would you like to try a 2 minute demo?"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 24
                color: AppTheme.onSurface
            }
            Label {
                Layout.fillWidth: true
                Layout.topMargin: 12
                text: "See how a few example receipts turn into a categorised spreadsheet and your Dashboard — using this app's real receipt entry screen and real Dashboard, just with example data instead of your own. Nothing you set up for real starts until afterwards, and nothing here is saved."
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: AppTheme.onSurfaceVariant
            }
            LiftButton {
                objectName: "demoStartButton"
                Layout.fillWidth: true
                Layout.topMargin: 32
                text: "Yes, show me"
                onClicked: root.stages.start()
            }
            LiftOutlinedButton {
                objectName: "demoPromptSkipButton"
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: "Skip"
                onClicked: root.stages.skip()
            }
        }
    }

    // ---- The entry stage
    ColumnLayout {
        objectName: "demoEntryStage"
        anchors.fill: parent
        visible: root.stage === "entering"
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            color: AppTheme.appBarBackground
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                // Clear of the diagnostics button that floats over the top right corner.
                anchors.rightMargin: 56
                Label {
                    objectName: "demoEntryTitle"
                    Layout.fillWidth: true
                    text: "Try a 2 minute demo"
                    font.pixelSize: 20
                    color: AppTheme.appBarForeground
                }
                AppTextButton {
                    objectName: "skipDemoButton"
                    text: "Skip demo"
                    foregroundColor: AppTheme.appBarForeground
                    onClicked: root.stages.skip()
                }
            }
        }
        Rectangle {
            objectName: "demoEntryToolStrip"
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            color: AppTheme.appBarBackground
            Row {
                anchors.centerIn: parent
                spacing: 8
                ReceiptLayoutModeButton {
                    objectName: "demoLayoutToggle"
                    mode: root.ready ? root.stages.toggleMode : ReceiptEntryDivider.FullScroll
                    onModeChosen: (mode) => root.stages.chooseLayout(mode)
                }
                HoldToPeekButton {
                    objectName: "demoPeekButton"
                    onPeekChanged: (held) => root.stages.peeking = held
                }
                ToolButton {
                    objectName: "demoSkipReceiptButton"
                    visible: root.ready && !root.stages.atMaximum
                    ToolTip.text: "Skip this receipt"
                    ToolTip.visible: hovered
                    contentItem: AppIcon { name: "skip_next"; color: AppTheme.appBarForeground; implicitWidth: 24; implicitHeight: 24 }
                    onClicked: root.stages.skipReceipt()
                }
            }
        }

        Flickable {
            id: entryBody
            objectName: "demoEntryBody"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: entryColumn.implicitHeight + 32
            clip: true
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: entryColumn
                x: 16
                y: 16
                width: entryBody.width - 32
                spacing: 0

                Label {
                    Layout.fillWidth: true
                    text: "See your receipts turn into a spreadsheet and Dashboard"
                    wrapMode: Text.Wrap
                    font.pixelSize: 22
                    color: AppTheme.onSurface
                }
                Label {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    text: "An example receipt loads below automatically — add 2 expenses and 2 income receipts, tweak the numbers or tap the highlighted boxes on the photo, or use Skip above for a different one."
                    wrapMode: Text.Wrap
                    color: AppTheme.onSurfaceVariant
                }
                Flow {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    spacing: 8
                    visible: root.ready && !root.stages.atMaximum
                    LiftOutlinedButton {
                        objectName: "demoImportButton"
                        iconName: "upload"
                        text: "Import a receipt from your device"
                        onClicked: {
                            photoDialog.currentFolder = FolderPicking.fileDialogFolder()
                            photoDialog.open()
                        }
                    }
                    LiftOutlinedButton {
                        objectName: "demoScanButton"
                        visible: root.ready && root.stages.hasCamera
                        iconName: "camera"
                        text: "Scan a receipt with your camera"
                        onClicked: root.stages.scanPhoto()
                    }
                }
                DemoReceiptFormView {
                    objectName: "onboardingDemoForm"
                    Layout.fillWidth: true
                    Layout.topMargin: 20
                    visible: root.ready && root.stages.form !== null
                    form: root.ready ? root.stages.form : null
                    sideBySide: root.ready && root.stages.sideBySide
                    peeking: root.ready && root.stages.peeking
                    onWidthChanged: if (root.ready) root.stages.setFormWidth(width)
                }
                Rectangle {
                    objectName: "demoMaximumCard"
                    Layout.fillWidth: true
                    Layout.topMargin: 20
                    visible: root.ready && root.stages.atMaximum
                    implicitHeight: maximumText.implicitHeight + 32
                    radius: 12
                    color: AppTheme.surfaceContainer
                    Label {
                        id: maximumText
                        x: 16
                        y: 16
                        width: parent.width - 32
                        text: "You've added the maximum of 4 example receipts — finish below to see your example Dashboard."
                        wrapMode: Text.Wrap
                        color: AppTheme.onSurface
                    }
                }
                LiftButton {
                    objectName: "seeDashboardButton"
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    busy: root.ready && root.stages.buildingDemo
                    text: busy ? "" : "See your example Dashboard"
                    enabled: root.ready && root.stages.canSeeDashboard
                    onClicked: root.stages.seeDashboard()
                }
            }
        }
    }

    // ---- The cashbook stage
    ColumnLayout {
        objectName: "demoCashbookStage"
        anchors.fill: parent
        visible: root.stage === "viewingCashbook"
        spacing: 0

        Rectangle {
            objectName: "demoCashbookStrip"
            Layout.fillWidth: true
            implicitHeight: stripText.implicitHeight + 24
            color: Qt.tint(AppTheme.surface, Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.22))
            Label {
                id: stripText
                x: 12
                y: 12
                // Clear of the diagnostics button that floats over the top right corner.
                width: parent.width - 24 - 48
                text: "This is your example Dashboard and Cashbook, built from the receipts you just entered — your real one will look exactly like this once you start saving real receipts."
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: AppTheme.onSurface
            }
        }
        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: root.ready && root.stages.cashbook !== null
            sourceComponent: CashbookViewScreen {
                objectName: "demoCashbookView"
                controller: root.stages.cashbook
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: continueButton.implicitHeight + 32
            color: AppTheme.surfaceContainer
            LiftButton {
                id: continueButton
                objectName: "continueToSetupButton"
                anchors.fill: parent
                anchors.margins: 16
                text: "Continue to your real setup"
                onClicked: root.stages.continueToSetup()
            }
        }
    }

    FileDialog {
        id: photoDialog
        objectName: "demoPhotoDialog"
        title: "Import a receipt"
        nameFilters: ["Pictures (*.png *.jpg *.jpeg)"]
        onAccepted: root.stages.importPhoto(selectedFile)
    }
}
