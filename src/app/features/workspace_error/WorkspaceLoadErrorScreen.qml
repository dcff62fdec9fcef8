import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// Why the workspace could not be loaded, the error with its copyable report, and the ways out.
Rectangle {
    id: root
    objectName: "workspaceLoadErrorScreen"
    property WorkspaceErrorController controller
    color: AppTheme.surface

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            anchors.centerIn: parent
            width: Math.min(root.width - 48, 520)
            spacing: 0

            AppIcon {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 64
                Layout.preferredHeight: 64
                name: "cloud_off"
                color: AppTheme.error
            }
            Item { Layout.preferredHeight: 16 }
            Label {
                objectName: "workspaceErrorHeading"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.controller.heading
                textFormat: Text.PlainText
                font.pixelSize: 24
                color: AppTheme.onSurface
            }
            PlainLabel {
                objectName: "workspaceErrorExplanation"
                Layout.fillWidth: true
                Layout.topMargin: 8
                visible: root.controller.folderMissing
                horizontalAlignment: Text.AlignHCenter
                text: root.controller.explanation
                color: AppTheme.onSurface
            }
            ErrorDetailBanner {
                objectName: "workspaceErrorBanner"
                Layout.fillWidth: true
                Layout.topMargin: 8
                contextLabel: root.controller.bannerLabel
                error: root.controller.error
                // The explanation above says what a missing folder's message would.
                showsMessage: !root.controller.folderMissing
            }
            LiftButton {
                objectName: "retryButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 16
                text: root.controller.retryLabel
                enabled: !root.controller.busy
                busy: root.controller.busy
                iconName: "refresh"
                onClicked: root.controller.retry()
            }
            LiftOutlinedButton {
                objectName: "setUpNewProjectButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                visible: root.controller.showSetUpNewProject
                enabled: !root.controller.busy
                text: root.controller.setUpNewProjectLabel
                onClicked: root.controller.setUpNewProject()
            }
            AppTextButton {
                objectName: "signOutButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                text: root.controller.signOutLabel
                onClicked: root.controller.signOut()
            }
        }
    }
}
