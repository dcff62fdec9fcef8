import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The sign-in screen (and, in continue mode, the continue-sign-in screen): the logo, the product
// name, one line of text, the Google sign-in button and any error of the last attempt.
Rectangle {
    id: root
    objectName: controller && controller.continueMode ? "continueSignInScreen" : "signInScreen"
    property SignInController controller
    color: AppTheme.surface

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            anchors.centerIn: parent
            width: Math.min(root.width - 48, 440)
            spacing: 16

            AppLogoMark {
                Layout.alignment: Qt.AlignHCenter
                size: 88
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: root.controller.title
                textFormat: Text.PlainText
                font.pixelSize: 24
                color: AppTheme.onSurface
            }
            PlainLabel {
                objectName: "introText"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: root.controller.introText
                font.pixelSize: 15
                color: AppTheme.onSurface
            }
            LiftButton {
                objectName: "signInButton"
                Layout.alignment: Qt.AlignHCenter
                text: root.controller.buttonLabel
                enabled: root.controller.buttonEnabled
                busy: root.controller.showProgress
                iconName: "login"
                onClicked: root.controller.signIn()
            }
            // While the browser sign-in runs: where to finish it, the address to open by hand
            // when no browser could be started, and a way out.
            ColumnLayout {
                objectName: "browserWait"
                Layout.fillWidth: true
                visible: root.controller.waitingForBrowser
                spacing: 8
                PlainLabel {
                    objectName: "browserWaitText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: root.controller.waitingText
                    color: AppTheme.onSurface
                }
                PlainLabel {
                    Layout.fillWidth: true
                    visible: root.controller.manualAddress !== ""
                    text: root.controller.manualAddressText
                    color: AppTheme.onSurfaceVariant
                    font.pixelSize: 13
                }
                TextArea {
                    objectName: "manualAddress"
                    Layout.fillWidth: true
                    visible: root.controller.manualAddress !== ""
                    text: root.controller.manualAddress
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    font.pixelSize: 12
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    AppTextButton {
                        objectName: "copyAddressButton"
                        visible: root.controller.manualAddress !== ""
                        text: "Copy address"
                        iconName: "copy"
                        onClicked: root.controller.copyManualAddress()
                    }
                    AppTextButton {
                        objectName: "cancelSignInButton"
                        text: "Cancel"
                        onClicked: root.controller.cancelSignIn()
                    }
                }
            }
            AppTextButton {
                objectName: "tryDemoButton"
                Layout.alignment: Qt.AlignHCenter
                visible: !root.controller.continueMode
                text: "Try it without an account"
                onClicked: root.controller.tryDemo()
            }
            ErrorDetailBanner {
                objectName: "signInErrorBanner"
                Layout.fillWidth: true
                visible: root.controller.hasError
                contextLabel: root.controller.bannerLabel
                error: root.controller.error
            }
            AppTextButton {
                objectName: "privacyPolicyButton"
                Layout.alignment: Qt.AlignHCenter
                visible: !root.controller.continueMode
                text: "Privacy Policy"
                onClicked: root.controller.openPrivacyPolicy()
            }
            AppTextButton {
                objectName: "viewDiagnosticsButton"
                Layout.alignment: Qt.AlignHCenter
                visible: !root.controller.continueMode
                text: "View Diagnostics"
                onClicked: root.controller.viewDiagnostics()
            }
        }
    }
}
