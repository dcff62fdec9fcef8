import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Review": the answers, the crash-report consent, the sharing of Processed Receipts and the
// two previews.
Item {
    id: page
    objectName: "reviewStep"
    property OnboardingController controller
    implicitHeight: column.implicitHeight + 48

    ColumnLayout {
        id: column
        x: 24
        y: 24
        width: page.width - 48
        spacing: 0

        Label { Layout.fillWidth: true; wrapMode: Text.Wrap; text: "Ready to go"; font.pixelSize: 22; color: AppTheme.onSurface }
        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.preferredHeight: noteRow.implicitHeight + 24
            radius: 8
            color: AppTheme.surfaceContainer
            RowLayout {
                id: noteRow
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8
                AppIcon { Layout.preferredWidth: 18; Layout.preferredHeight: 18; name: "info"; color: AppTheme.onSurface }
                PlainLabel {
                    Layout.fillWidth: true
                    text: "Nothing is final — you can go back to any step and change your answers without losing anything you've entered on the others."
                    color: AppTheme.onSurface
                }
            }
        }
        Column {
            id: reviewLines
            Layout.fillWidth: true
            topPadding: 16
            spacing: 6
            visible: reviewRepeater.count > 0
            Repeater {
                id: reviewRepeater
                model: page.controller.reviewLines
                delegate: RowLayout {
                    required property var modelData
                    required property int index
                    width: reviewLines.width
                    spacing: 12
                    AppIcon { Layout.preferredWidth: 20; Layout.preferredHeight: 20; name: modelData.icon; color: AppTheme.primary }
                    PlainLabel {
                        objectName: "reviewLine_" + index
                        Layout.fillWidth: true
                        text: modelData.text
                        color: AppTheme.onSurface
                    }
                }
            }
        }

        Label { Layout.fillWidth: true; wrapMode: Text.Wrap; Layout.topMargin: 24; text: "Help improve this app"; font.pixelSize: 16; font.weight: Font.DemiBold; color: AppTheme.onSurface }
        PlainLabel {
            Layout.fillWidth: true
            Layout.topMargin: 8
            text: "If the app crashes, automatically send this log to Sentry so issues can get fixed faster — this can include real receipt detail (merchant names, dates, dollar amounts), not just technical info, and is attributed to your signed-in account's email so a specific report can be matched back to you. Off by default; change it anytime later from Settings' Diagnostics screen, which also has a button to send one manually whenever you like."
            color: AppTheme.onSurfaceVariant
        }
        GradientLiftToggle {
            objectName: "consentToggle"
            Layout.topMargin: 8
            firstLabel: "Off"
            firstValue: false
            secondLabel: "On"
            secondValue: true
            value: page.controller.consent
            onChanged: function (value) { page.controller.setConsent(value) }
        }

        Label { Layout.fillWidth: true; wrapMode: Text.Wrap; Layout.topMargin: 24; text: "Share with your accountant"; font.pixelSize: 16; font.weight: Font.DemiBold; color: AppTheme.onSurface }
        PlainLabel {
            Layout.fillWidth: true
            Layout.topMargin: 8
            text: "Anyone with the link can view (not edit) every receipt in your Processed Receipts folder, across all financial years, including future ones. Off by default — turn it on now to get a link for your accountant or bookkeeper. Turn it off anytime to revoke access."
            color: AppTheme.onSurfaceVariant
        }
        GradientLiftToggle {
            objectName: "shareToggle"
            Layout.topMargin: 8
            firstLabel: "Off"
            firstValue: false
            secondLabel: "On"
            secondValue: true
            value: page.controller.shareChoice
            onChanged: function (value) { page.controller.setShareChoice(value) }
        }

        LedgerPreview {
            Layout.fillWidth: true
            Layout.topMargin: 16
            data: page.controller.reviewPreview
        }
        ExampleCashbookPreview {
            Layout.fillWidth: true
            Layout.topMargin: 24
            controller: page.controller
        }
    }
}
