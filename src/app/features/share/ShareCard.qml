import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// One card of the Share & Download screen: title, text, a row of buttons (the first filled),
// a progress bar while busy and the last failure.
Rectangle {
    id: card
    property string title
    property string text
    property bool busy: false
    property bool buttonsEnabled: true
    property var error: null
    property string contextLabel
    // { name, label, filled }
    property var buttons: []
    signal pressed(string name)

    implicitHeight: column.implicitHeight + 40
    radius: 16
    color: AppTheme.surfaceContainer
    border.color: AppTheme.outlineVariant

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12
        Label {
            objectName: card.objectName + "Title"
            Layout.fillWidth: true
            text: card.title
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: AppTheme.onSurface
        }
        PlainLabel {
            Layout.fillWidth: true
            text: card.text
            color: AppTheme.onSurfaceVariant
        }
        Flow {
            Layout.fillWidth: true
            spacing: 10
            Repeater {
                model: card.buttons
                delegate: Loader {
                    id: slot
                    required property var modelData
                    sourceComponent: modelData.filled ? filledButton : outlinedButton
                    Component {
                        id: filledButton
                        LiftButton {
                            objectName: slot.modelData.name
                            text: slot.modelData.label
                            enabled: card.buttonsEnabled
                            onClicked: card.pressed(slot.modelData.name)
                        }
                    }
                    Component {
                        id: outlinedButton
                        LiftOutlinedButton {
                            objectName: slot.modelData.name
                            text: slot.modelData.label
                            enabled: card.buttonsEnabled
                            onClicked: card.pressed(slot.modelData.name)
                        }
                    }
                }
            }
        }
        ProgressBar {
            objectName: card.objectName + "Progress"
            Layout.fillWidth: true
            visible: card.busy
            indeterminate: true
        }
        Loader {
            Layout.fillWidth: true
            active: card.error !== null && card.error !== undefined && card.error.present
            visible: active
            sourceComponent: ErrorDetailBanner {
                objectName: card.objectName + "Error"
                contextLabel: card.contextLabel
                error: card.error
            }
        }
    }
}
