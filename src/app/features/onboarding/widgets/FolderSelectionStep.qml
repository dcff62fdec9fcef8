import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Choose your Drive folder": pick a folder in the picker, create one, or (switch mode) take a
// project this device used before; then the folder that was chosen.
Item {
    id: page
    objectName: "folderSelectionStep"
    property OnboardingController controller
    signal createFolderRequested()
    readonly property bool busy: controller.folderPicking || controller.folderResolving
    implicitHeight: Math.max(column.implicitHeight + 48, 320)

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(page.width - 48, 520)
        spacing: 0

        // Without a folder.
        PlainLabel {
            objectName: "folderPrompt"
            visible: page.controller.shownFolderName === ""
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: page.controller.folderPrompt
            color: AppTheme.onSurface
        }
        Item { Layout.preferredHeight: 16; visible: page.controller.shownFolderName === "" }

        // With a folder.
        AppIcon {
            visible: page.controller.shownFolderName !== ""
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 48
            Layout.preferredHeight: 48
            name: "folder"
            color: AppTheme.primary
        }
        PlainLabel {
            objectName: "selectedFolderLabel"
            visible: page.controller.shownFolderName !== ""
            Layout.fillWidth: true
            Layout.topMargin: 12
            horizontalAlignment: Text.AlignHCenter
            text: "Selected: " + page.controller.shownFolderName
            font.pixelSize: 16
            color: AppTheme.onSurface
        }
        PlainLabel {
            objectName: "checkingFolderLabel"
            visible: page.controller.folderResolving
            Layout.fillWidth: true
            Layout.topMargin: 8
            horizontalAlignment: Text.AlignHCenter
            text: "Checking this folder…"
            font.italic: true
            color: AppTheme.onSurfaceVariant
        }
        Item { Layout.preferredHeight: 12; visible: page.controller.shownFolderName !== "" }

        PlainLabel {
            objectName: "folderError"
            visible: page.controller.folderError !== ""
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: page.controller.folderError
            color: AppTheme.error
        }
        // The failure's report, for support; the line above already says it in words.
        ErrorDetailBanner {
            objectName: "folderErrorDetails"
            visible: page.controller.folderError !== ""
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 12
            showsMessage: false
            contextLabel: "Choose folder"
            error: page.controller.folderErrorDetail
        }

        // Known projects (switch mode).
        ProgressCircle {
            visible: page.controller.shownFolderName === "" && page.controller.knownProjectsLoading
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            color: AppTheme.primary
        }
        Column {
            id: knownProjects
            Layout.fillWidth: true
            spacing: 8
            bottomPadding: 8
            visible: knownProjectRepeater.count > 0
            Repeater {
                id: knownProjectRepeater
                model: page.controller.shownFolderName === "" ? page.controller.knownProjects : []
                delegate: LiftOutlinedButton {
                    required property var modelData
                    objectName: "knownProject_" + modelData.folderId
                    width: knownProjects.width
                    iconName: "folder"
                    text: modelData.label
                    enabled: !page.busy
                    onClicked: page.controller.chooseKnownProject(modelData.folderId, modelData.label)
                }
            }
        }
        RowLayout {
            visible: page.controller.shownFolderName === "" && page.controller.knownProjects.length > 0
            Layout.fillWidth: true
            Layout.bottomMargin: 16
            spacing: 12
            Rectangle { Layout.fillWidth: true; height: 1; color: AppTheme.outlineVariant }
            Label { text: "or"; font.pixelSize: 12; color: AppTheme.onSurfaceVariant }
            Rectangle { Layout.fillWidth: true; height: 1; color: AppTheme.outlineVariant }
        }

        LiftButton {
            objectName: "chooseFolderButton"
            visible: page.controller.shownFolderName === ""
            Layout.alignment: Qt.AlignHCenter
            iconName: "folder_open"
            busy: page.controller.folderPicking
            text: page.controller.folderPicking ? "Opening picker…" : page.controller.chooseLabel
            enabled: !page.busy
            onClicked: page.controller.chooseFolder()
        }
        LiftOutlinedButton {
            objectName: "createFolderButton"
            visible: page.controller.shownFolderName === ""
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            iconName: "create_new_folder"
            text: "Create new folder"
            enabled: !page.busy
            onClicked: page.createFolderRequested()
        }
        LiftOutlinedButton {
            objectName: "chooseDifferentFolderButton"
            visible: page.controller.shownFolderName !== ""
            Layout.alignment: Qt.AlignHCenter
            text: page.busy ? "…" : "Choose a different folder"
            enabled: !page.busy
            onClicked: page.controller.chooseFolder()
        }
    }
}
