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
    PlainLabel {
        objectName: "currencyFieldLabel"
        text: "Currency"
        font.pixelSize: 12
        color: AppTheme.onSurfaceVariant
    }
    TextField {
        id: search
        objectName: "currencyField"
        Layout.fillWidth: true
        selectByMouse: true
        Accessible.name: "Currency"
        text: root.ready ? root.controller.query : ""
        onTextEdited: root.controller.query = text
        // The keyboard picks a row too: the arrows move the highlight, Enter takes it.
        Keys.onDownPressed: matchList.incrementCurrentIndex()
        Keys.onUpPressed: matchList.decrementCurrentIndex()
        onAccepted: matchList.pickHighlighted()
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
        visible: matchList.open
        radius: 8
        // Light, as the names and symbols in it are in the dark text colours.
        color: AppTheme.surfaceContainer
        border.color: AppTheme.outlineVariant
        SuggestionList {
            id: matchList
            objectName: "currencyMatchList"
            anchors.fill: parent
            anchors.margins: 4
            field: search
            model: root.ready ? root.controller.matches : []
            textRole: "name"
            trailingRole: "symbol"
            nameRole: "code"
            namePrefix: "currency_"
            ScrollBar.vertical: ScrollBar {}
            onPicked: function (index) { root.controller.choose(index) }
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
