import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Merchant Detection": ignored words, whole-name matching and the shortest word considered;
// every change is saved at once.
SettingsPage {
    id: root
    objectName: "merchantDetectionSettingsScreen"
    property MerchantDetectionController controller
    readonly property bool ready: controller !== null
    title: "Merchant Detection"

    BusyIndicator {
        Layout.alignment: Qt.AlignHCenter
        visible: root.ready && root.controller.loadState === "loading"
        running: visible
    }
    LoadFailure {
        Layout.fillWidth: true
        visible: root.ready && root.controller.loadState === "error"
        text: root.ready ? root.controller.loadMessage : ""
        contextLabel: "Merchant detection settings"
        error: root.ready ? root.controller.loadErrorDetail : null
        onRetry: root.controller.retryLoad()
    }
    ColumnLayout {
        Layout.fillWidth: true
        visible: root.ready && root.controller.loadState === "loaded"
        spacing: 8

        Label {
            text: "Merchant Detection"
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: AppTheme.onSurface
        }
        PlainLabel {
            Layout.fillWidth: true
            text: "These settings control how the app guesses which saved merchant a scanned receipt belongs to \u2014 they don't affect the price or date suggestions."
            font.pixelSize: 13
            color: AppTheme.onSurfaceVariant
        }
        Label {
            Layout.topMargin: 12
            text: "Ignore these words"
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: AppTheme.onSurface
        }
        PlainLabel {
            Layout.fillWidth: true
            text: "These words never count as a match against a saved merchant's name \u2014 even if it genuinely contains one of them \u2014 since they show up on all kinds of unrelated receipts (e.g. \u201COrder total\u201D wrongly matching a saved merchant literally named \u201CTotal Tools\u201D)."
            font.pixelSize: 13
            color: AppTheme.onSurfaceVariant
        }
        PlainLabel {
            objectName: "noWords"
            visible: root.ready && root.controller.stopwords.length === 0
            text: "No ignored words yet."
            color: AppTheme.onSurfaceVariant
        }
        Flow {
            objectName: "stopwordChips"
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: root.ready ? root.controller.stopwords : []
                delegate: Rectangle {
                    required property string modelData
                    objectName: "word_" + modelData
                    height: 32
                    width: chipRow.implicitWidth + 16
                    radius: 16
                    // A light chip: the words are in the dark text colour.
                    color: AppTheme.surfaceContainer
                    border.color: AppTheme.outlineVariant
                    Row {
                        id: chipRow
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        PlainLabel {
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData
                            color: AppTheme.onSurface
                        }
                        ToolButton {
                            objectName: "removeWord_" + modelData
                            anchors.verticalCenter: parent.verticalCenter
                            width: 26
                            height: 26
                            text: "\u2715"
                            font.pixelSize: 12
                            enabled: !root.controller.busy
                            onClicked: root.controller.removeStopword(modelData)
                        }
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            TextField {
                objectName: "addWordField"
                Layout.fillWidth: true
                placeholderText: "Add a word"
                selectByMouse: true
                inputMethodHints: Qt.ImhUppercaseOnly
                font.capitalization: Font.AllUppercase
                enabled: !root.controller.busy
                text: root.ready ? root.controller.addText : ""
                onTextEdited: root.controller.addText = text
                onAccepted: root.controller.addStopword()
            }
            LiftButton {
                objectName: "addWordButton"
                text: "Add"
                enabled: !root.controller.busy
                onClicked: root.controller.addStopword()
            }
        }
        PlainLabel {
            objectName: "addWordMessage"
            visible: root.ready && root.controller.addMessage !== ""
            text: root.ready ? root.controller.addMessage : ""
            font.pixelSize: 12
            color: AppTheme.error
        }
        Switch {
            objectName: "wholeNameSwitch"
            Layout.fillWidth: true
            Layout.topMargin: 12
            enabled: !root.controller.busy
            checked: root.ready && root.controller.requireWholeNameMatch
            onToggled: {
                root.controller.setRequireWholeNameMatch(checked)
                checked = Qt.binding(function() { return root.controller.requireWholeNameMatch })
            }
            // With a text the style puts the switch at the left, beside the texts, not over them.
            text: "Require whole merchant name match"
            contentItem: Column {
                leftPadding: 56
                PlainLabel { width: parent.width - parent.leftPadding; text: "Require whole merchant name match"; color: AppTheme.onSurface }
                PlainLabel {
                    width: parent.width - parent.leftPadding
                    text: "A saved merchant only counts as a match if every word of its name was found on the receipt, not just one \u2014 catches more false matches, but can miss a real merchant's autofill if OCR only clearly reads part of a multi-word name."
                    font.pixelSize: 12
                    color: AppTheme.onSurfaceVariant
                }
            }
        }
        Label { Layout.topMargin: 12; text: "Minimum word length"; color: AppTheme.onSurfaceVariant; font.pixelSize: 12 }
        TextField {
            objectName: "minimumLengthField"
            Layout.preferredWidth: 120
            inputMethodHints: Qt.ImhDigitsOnly
            // A length is digits only: nothing else can be typed.
            validator: RegularExpressionValidator { regularExpression: /[0-9]{0,4}/ }
            selectByMouse: true
            enabled: !root.controller.busy
            text: root.ready ? root.controller.minimumLengthText : ""
            onTextEdited: root.controller.minimumLengthText = text
            onAccepted: root.controller.submitMinimumWordLength()
            onEditingFinished: root.controller.submitMinimumWordLength()
        }
        PlainLabel {
            objectName: "minimumLengthError"
            Layout.fillWidth: true
            visible: text !== ""
            text: root.ready ? root.controller.minimumLengthError : ""
            font.pixelSize: 12
            color: AppTheme.error
        }
        PlainLabel {
            Layout.fillWidth: true
            text: "OCR text shorter than this is never considered a possible merchant-name match at all."
            font.pixelSize: 12
            color: AppTheme.onSurfaceVariant
        }
        SettingsFooter {
            controller: root.controller
            contextLabel: "Merchant detection settings"
        }
    }
}
