import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Business %": a default business-use percentage per category.
SettingsPage {
    id: root
    objectName: "businessPercentScreen"
    property BusinessPercentController controller
    readonly property bool ready: controller !== null
    title: "Business %"

    BusyIndicator {
        Layout.alignment: Qt.AlignHCenter
        visible: !root.ready || root.controller.loading
        running: visible
    }
    ColumnLayout {
        Layout.fillWidth: true
        visible: root.ready && !root.controller.loading
        spacing: 8

        PlainLabel {
            Layout.fillWidth: true
            text: "A default business-use % for a category (e.g. \u201C75\u201D for a vehicle used 75% for business) prefills the cashbook export's Business % row automatically, instead of leaving it blank to retype every year. Leave a category blank to keep filling it in by hand after each export."
            font.pixelSize: 13
            color: AppTheme.onSurfaceVariant
        }
        PlainLabel {
            visible: root.ready && root.controller.count === 0
            text: "No categories yet."
            color: AppTheme.onSurfaceVariant
        }
        Column {
            id: percentRows
            Layout.fillWidth: true
            spacing: 8
            visible: percentRepeater.count > 0
            Repeater {
                id: percentRepeater
                model: root.ready ? root.controller.rows : null
                delegate: ColumnLayout {
                    required property string category
                    required property string text
                    required property string error
                    width: percentRows.width
                    spacing: 2
                    RowLayout {
                        Layout.fillWidth: true
                        PlainLabel {
                            Layout.fillWidth: true
                            text: category
                            color: AppTheme.onSurface
                        }
                        TextField {
                            objectName: "percent_" + category
                            Layout.preferredWidth: 110
                            horizontalAlignment: TextInput.AlignRight
                            inputMethodHints: Qt.ImhFormattedNumbersOnly
                            selectByMouse: true
                            enabled: !root.controller.busy
                            rightPadding: 28
                            Component.onCompleted: text = parent.parent.text
                            onTextEdited: root.controller.setText(category, text)
                            Label {
                                anchors.right: parent.right
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                text: "%"
                                color: AppTheme.onSurfaceVariant
                            }
                        }
                    }
                    PlainLabel {
                        objectName: "percentError_" + category
                        Layout.alignment: Qt.AlignRight
                        visible: error !== ""
                        text: error
                        font.pixelSize: 12
                        color: AppTheme.error
                    }
                }
            }
        }
        LiftButton {
            objectName: "saveButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            text: "Save"
            enabled: root.ready && !root.controller.busy
            onClicked: root.controller.handleSave()
        }
        SettingsFooter {
            controller: root.controller
            contextLabel: "Business %"
        }
    }
}
