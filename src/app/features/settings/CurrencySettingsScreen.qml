import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Currency": a search field over the built-in currency table.
SettingsPage {
    id: root
    objectName: "currencySettingsScreen"
    property CurrencySettingsController controller
    readonly property bool ready: controller !== null
    title: "Currency"

    PlainLabel {
        Layout.fillWidth: true
        text: "Every dollar figure on a generated invoice, quote, or receipt \u2014 and everywhere else in the app \u2014 is shown with this currency's symbol."
        font.pixelSize: 13
        color: AppTheme.onSurfaceVariant
    }
    TextField {
        id: search
        objectName: "currencyField"
        Layout.fillWidth: true
        placeholderText: "Currency"
        selectByMouse: true
        text: root.ready ? root.controller.query : ""
        onTextEdited: root.controller.query = text
    }
    PlainLabel {
        text: "Type a currency name, code, or symbol to search"
        font.pixelSize: 12
        color: AppTheme.onSurfaceVariant
    }
    Rectangle {
        objectName: "currencyMatches"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(260, matchList.contentHeight + 8)
        visible: search.activeFocus && matchList.count > 0
        radius: 8
        // Light, as the names and symbols in it are in the dark text colours.
        color: AppTheme.surfaceContainer
        border.color: AppTheme.outlineVariant
        ListView {
            id: matchList
            anchors.fill: parent
            anchors.margins: 4
            clip: true
            model: root.ready ? root.controller.matches : []
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                required property var modelData
                required property int index
                objectName: "currency_" + modelData.code
                width: matchList.width
                onClicked: {
                    root.controller.choose(index)
                    search.focus = false
                }
                contentItem: RowLayout {
                    PlainLabel {
                        Layout.fillWidth: true
                        text: modelData.name
                        color: AppTheme.onSurface
                    }
                    PlainLabel {
                        text: modelData.symbol
                        color: AppTheme.onSurfaceVariant
                    }
                }
            }
        }
    }
    LiftButton {
        objectName: "saveButton"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 8
        text: "Save"
        enabled: root.ready && root.controller.canSave
        onClicked: root.controller.handleSave()
    }
    SettingsFooter {
        controller: root.controller
        contextLabel: "Currency"
    }
}
