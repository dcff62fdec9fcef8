import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Receipt Assistant": what it does, its switch, the review of learned words and the reset.
SettingsPage {
    id: root
    objectName: "receiptAssistantScreen"
    property ReceiptAssistantController controller
    readonly property bool ready: controller !== null
    title: "Receipt Assistant"

    component Point: RowLayout {
        property string symbol
        property string text
        Layout.fillWidth: true
        spacing: 12
        Label {
            Layout.alignment: Qt.AlignTop
            text: parent.symbol
            font.pixelSize: 20
        }
        PlainLabel {
            Layout.fillWidth: true
            text: parent.text
            color: AppTheme.onSurface
        }
    }

    Label {
        text: "Receipt Assistant"
        font.pixelSize: 22
        font.weight: Font.DemiBold
        color: AppTheme.onSurface
    }
    PlainLabel {
        Layout.fillWidth: true
        text: "Receipt Assistant learns from how you fill in receipts, so the same choices show up on their own next time instead of you retyping them:"
        color: AppTheme.onSurface
    }
    Point {
        symbol: "\uD83C\uDFEA"
        text: "Category and Item \u2014 if you always pick \u201CPhone\u201D for Telstra or \u201CInternet\u201D for Starlink, those fill in on their own for that merchant next time."
    }
    Point {
        symbol: "\u26FD"
        text: "Partial totals \u2014 if you only ever enter part of a receipt (e.g. just the fuel line on a servo receipt that also has snacks), that line is offered first instead of the receipt's full total."
    }
    Point {
        symbol: "\u2728"
        text: "New items \u2014 only when none of the above has an answer yet (e.g. a brand-new product), the scanned text is sent to Google's Gemini AI to suggest which of your existing items it matches, such as turning a scanned \u201CPedigree Adult 15kg\u201D into your own \u201CDog food\u201D item."
    }
    PlainLabel {
        Layout.fillWidth: true
        text: "Every suggestion is shown to you as an editable field before saving \u2014 nothing is ever filled in and saved without you seeing it first. Turning this off stops all of the above; nothing already learned is lost, and it picks back up if you turn it on again."
        font.pixelSize: 12
        color: AppTheme.onSurfaceVariant
    }
    GradientLiftToggle {
        objectName: "assistantToggle"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 12
        firstLabel: "Off"
        firstValue: false
        secondLabel: "On"
        secondValue: true
        value: root.ready && root.controller.enabled
        onChanged: function (value) { root.controller.setEnabled(value) }
    }
    AppTextButton {
        objectName: "reviewLearnedWords"
        Layout.alignment: Qt.AlignHCenter
        text: "Review learned words"
        onClicked: root.controller.openLearnedWords()
    }
    AppTextButton {
        objectName: "resetAssistant"
        Layout.alignment: Qt.AlignHCenter
        text: "\u21BA Reset Receipt Assistant"
        foregroundColor: AppTheme.error
        onClicked: root.controller.reset()
    }

    // Cannot be dismissed while the reset runs.
    AppDialog {
        objectName: "resettingDialog"
        visible: root.ready && root.controller.resetting
        closePolicy: Popup.NoAutoClose
        contentItem: RowLayout {
            spacing: 16
            BusyIndicator { running: true }
            Label { text: "Resetting\u2026"; color: AppTheme.dialogTextColor }
        }
    }
}
