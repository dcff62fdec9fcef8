import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The set-up wizard's frame: title, progress, the "Setup" error block, the current page inside
// the scroll gate, Back and Next/Finish. Every page is laid out from the controller's values.
// On a first run the demo's stages show in its place until they are done.
Rectangle {
    id: root
    objectName: "onboardingScreen"
    property OnboardingController controller
    color: AppTheme.surface
    readonly property bool demoShown: controller !== null && controller.demo.shown

    readonly property string pageId: controller ? controller.stepKey + ":" + controller.pageSerial : ""
    onPageIdChanged: {
        gate.contentY = 0
        pageLoader.sourceComponent = undefined
        pageLoader.sourceComponent = pageFor(controller.stepKey)
    }
    function pageFor(key) {
        switch (key) {
        case "folder": return folderPage
        case "businessDetails": return detailsPage
        case "categories": return categoriesPage
        case "businessPercentages": return percentPage
        case "tax": return taxPage
        case "email": return emailPage
        default: return reviewPage
        }
    }
    function reportScroll() {
        // A page behind the demo has not been seen yet.
        if (!root.controller || root.demoShown)
            return
        root.controller.scrollPositionChanged(root.controller.pageSerial, gate.contentY,
                                              Math.max(0, gate.contentHeight - gate.height))
    }

    onDemoShownChanged: if (!demoShown) Qt.callLater(reportScroll)

    ColumnLayout {
        objectName: "wizardFrame"
        anchors.fill: parent
        visible: !root.demoShown
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            color: AppTheme.appBarBackground
            Label {
                objectName: "onboardingTitle"
                anchors.verticalCenter: parent.verticalCenter
                x: 16
                text: root.controller.title
                textFormat: Text.PlainText
                font.pixelSize: 20
                color: AppTheme.appBarForeground
            }
        }
        ProgressBar {
            objectName: "onboardingProgress"
            Layout.fillWidth: true
            value: root.controller.progress
        }
        Rectangle {
            objectName: "setupErrorBlock"
            Layout.fillWidth: true
            visible: root.controller.hasError
            Layout.preferredHeight: visible ? banner.implicitHeight + 24 : 0
            color: Qt.lighter(AppTheme.error, 1.9)
            ErrorDetailBanner {
                id: banner
                objectName: "setupErrorBanner"
                anchors.fill: parent
                anchors.margins: 12
                contextLabel: root.controller.bannerLabel
                error: root.controller.error
            }
        }
        // The page between bands that hold its scroll hints, so a hint never lies over the page.
        // The bands stay while the page is taller than the area, whether a hint shows or not, so
        // the page does not move when one appears.
        Item {
            id: gateArea
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            readonly property real band: gate.contentHeight > height ? 56 : 0

            Flickable {
                id: gate
                objectName: "scrollGate"
                y: gateArea.band
                width: parent.width
                height: parent.height - 2 * gateArea.band
                clip: true
                contentWidth: width
                contentHeight: pageLoader.item ? pageLoader.item.implicitHeight : 0
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                onContentYChanged: root.reportScroll()
                onContentHeightChanged: Qt.callLater(root.reportScroll)
                onHeightChanged: Qt.callLater(root.reportScroll)

                Loader {
                    id: pageLoader
                    width: gate.width
                    height: item ? item.implicitHeight : 0
                    onLoaded: Qt.callLater(root.reportScroll)
                }
            }
            ScrollHintIndicator {
                objectName: "scrollHintUp"
                height: gateArea.band
                clip: true
                direction: "up"
                shown: root.controller.moreAbove
            }
            ScrollHintIndicator {
                objectName: "scrollHintDown"
                height: gateArea.band
                clip: true
                direction: "down"
                shown: root.controller.moreBelow
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: bar.implicitHeight + 32
            color: AppTheme.surfaceContainer
            RowLayout {
                id: bar
                anchors.fill: parent
                anchors.margins: 16
                AppTextButton {
                    objectName: "backButton"
                    text: "Back"
                    enabled: root.controller.canGoBack && !root.controller.busy
                    onClicked: root.controller.back()
                }
                Item { Layout.fillWidth: true }
                LiftButton {
                    objectName: "nextButton"
                    text: root.controller.busy ? "" : root.controller.nextLabel
                    busy: root.controller.busy
                    enabled: root.controller.canGoNext && !root.controller.busy
                    onClicked: root.controller.next()
                }
            }
        }
    }

    OnboardingDemoView {
        anchors.fill: parent
        visible: root.demoShown
        stages: root.controller ? root.controller.demo : null
    }

    // Sends the log on request, after a confirmation.
    Rectangle {
        objectName: "diagnosticsButtonSurface"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        width: 40
        height: 40
        radius: 20
        color: Qt.rgba(1, 1, 1, 0.7)
        ToolButton {
            id: diagnosticsButton
            objectName: "diagnosticsButton"
            anchors.fill: parent
            enabled: root.controller.diagnosticsState !== "sending"
            ToolTip.visible: hovered
            ToolTip.text: "Send Diagnostics now (debug build only)"
            onClicked: root.controller.sendDiagnostics()
            AppIcon {
                anchors.centerIn: parent
                width: 22
                height: 22
                name: {
                    switch (root.controller.diagnosticsState) {
                    case "sending": return "hourglass"
                    case "sent": return "check_circle"
                    case "failed": return "error_outline"
                    default: return "bug"
                    }
                }
                color: root.controller.diagnosticsState === "sent" ? AppTheme.green
                     : root.controller.diagnosticsState === "failed" ? AppTheme.error : Qt.rgba(0, 0, 0, 0.54)
            }
        }
    }

    Popup {
        id: progressDialog
        objectName: "setupProgressDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: root.controller.progressDialogShown
        width: Math.min(420, root.width - 48)
        padding: 24
        background: Rectangle { color: AppTheme.dialogBackground; radius: 12 }
        contentItem: RowLayout {
            spacing: 16
            ProgressCircle {
                color: AppTheme.primary
                lineWidth: 3
            }
            PlainLabel {
                Layout.fillWidth: true
                text: "Setting up your Drive folder and spreadsheets — this can take a little while the first time."
                color: AppTheme.dialogTextColor
            }
        }
    }

    AppDialog {
        id: newFolderDialog
        objectName: "newFolderDialog"
        parent: Overlay.overlay
        title: "New Drive folder"
        width: Math.min(400, root.width - 48)
        onOpened: {
            folderNameField.text = "Plumquill"
            folderNameField.selectAll()
            folderNameField.forceActiveFocus()
        }
        function finish(create) {
            folderNameField.focus = false
            const name = folderNameField.text
            close()
            if (create)
                root.controller.createFolder(name)
        }
        contentItem: TextField {
            id: folderNameField
            objectName: "folderNameField"
            placeholderText: "Folder name"
            onAccepted: newFolderDialog.finish(true)
        }
        footer: DialogButtonBox {
            alignment: Qt.AlignRight
            background: null
            padding: 16
            AppTextButton {
                objectName: "newFolderCancel"
                text: "Cancel"
                foregroundColor: AppTheme.primary
                onClicked: newFolderDialog.finish(false)
            }
            AppTextButton {
                objectName: "newFolderCreate"
                text: "Create"
                foregroundColor: AppTheme.primary
                onClicked: newFolderDialog.finish(true)
            }
        }
    }

    Component {
        id: folderPage
        FolderSelectionStep {
            controller: root.controller
            onCreateFolderRequested: newFolderDialog.open()
        }
    }
    Component {
        id: detailsPage
        DateFormatStep { controller: root.controller }
    }
    Component {
        id: categoriesPage
        CategorySetupStep { controller: root.controller }
    }
    Component {
        id: percentPage
        BusinessPercentSetupStep { controller: root.controller }
    }
    Component {
        id: taxPage
        TaxSetupStep { controller: root.controller }
    }
    Component {
        id: emailPage
        EmailForwardingSetupStep { controller: root.controller }
    }
    Component {
        id: reviewPage
        ReviewStep { controller: root.controller }
    }
}
