import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Currency & date format": business name, currency, date format and financial-year start.
Item {
    id: page
    objectName: "dateFormatStep"
    property OnboardingController controller
    implicitHeight: column.implicitHeight + 48

    ColumnLayout {
        id: column
        x: 24
        y: 24
        width: page.width - 48
        spacing: 8

        Label { Layout.fillWidth: true; wrapMode: Text.Wrap; text: "What's your business called?"; font.pixelSize: 18; font.weight: Font.DemiBold; color: AppTheme.onSurface }
        PlainLabel {
            Layout.fillWidth: true
            text: "Lets you tell this project apart from any others you set up — shown on the home screen and editable later in Settings."
            color: AppTheme.onSurfaceVariant
        }
        PlainLabel {
            objectName: "businessNameLabel"
            text: "Business name"
            font.pixelSize: 12
            color: AppTheme.onSurfaceVariant
        }
        TextField {
            id: nameField
            objectName: "businessNameField"
            Layout.fillWidth: true
            Accessible.name: "Business name"
            Component.onCompleted: text = page.controller.businessName
            onTextEdited: page.controller.setBusinessName(text)
        }
        PlainLabel {
            objectName: "businessNameError"
            visible: page.controller.businessNameError !== ""
            text: page.controller.businessNameError
            color: AppTheme.error
            font.pixelSize: 12
        }

        Label { Layout.fillWidth: true; wrapMode: Text.Wrap; Layout.topMargin: 16; text: "What currency do you use?"; font.pixelSize: 18; font.weight: Font.DemiBold; color: AppTheme.onSurface }
        PlainLabel {
            Layout.fillWidth: true
            text: "This is shown on every invoice, quote, and receipt you generate, and everywhere else in the app."
            color: AppTheme.onSurfaceVariant
        }
        TextField {
            id: currencyField
            objectName: "currencyField"
            Layout.fillWidth: true
            placeholderText: "Currency"
            Component.onCompleted: text = page.controller.currencyLabel
            onTextEdited: {
                suggestions.model = page.controller.currencySuggestions(text)
                if (suggestions.count > 0)
                    currencyPopup.open()
                else
                    currencyPopup.close()
            }
            onActiveFocusChanged: if (!activeFocus && !currencyPopup.visible) text = page.controller.currencyLabel
        }
        PlainLabel { text: "Type a currency name, code, or symbol to search"; font.pixelSize: 12; color: AppTheme.onSurfaceVariant }
        Popup {
            id: currencyPopup
            objectName: "currencyPopup"
            y: currencyField.y + currencyField.height
            x: currencyField.x
            width: 320
            height: 280
            padding: 0
            onClosed: if (!currencyField.activeFocus) currencyField.text = page.controller.currencyLabel
            ListView {
                id: suggestions
                objectName: "currencySuggestions"
                anchors.fill: parent
                clip: true
                ScrollBar.vertical: ScrollBar {}
                delegate: ItemDelegate {
                    required property var modelData
                    objectName: "currency_" + modelData.code
                    width: ListView.view.width
                    contentItem: RowLayout {
                        PlainLabel { Layout.fillWidth: true; text: modelData.name; wrapMode: Text.NoWrap; elide: Text.ElideRight }
                        PlainLabel { text: modelData.symbol; wrapMode: Text.NoWrap }
                    }
                    onClicked: {
                        page.controller.chooseCurrency(modelData.code)
                        currencyField.text = page.controller.currencyLabel
                        currencyPopup.close()
                    }
                }
            }
        }

        Label { Layout.fillWidth: true; wrapMode: Text.Wrap; Layout.topMargin: 16; text: "What date format do your receipts use?"; font.pixelSize: 18; font.weight: Font.DemiBold; color: AppTheme.onSurface }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: note.implicitHeight + 24
            radius: 8
            color: AppTheme.surfaceContainer
            PlainLabel {
                id: note
                anchors.fill: parent
                anchors.margins: 12
                text: "We'll use this to read every date on your receipts — pick whichever format most of yours use."
                color: AppTheme.onSurface
            }
        }
        Column {
            id: dateFormatChoices
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: page.controller.dateFormatChoices
                delegate: RadioButton {
                    required property var modelData
                    required property int index
                    objectName: "dateFormat_" + index
                    width: dateFormatChoices.width
                    checked: page.controller.dateFormatIndex === index
                    onClicked: page.controller.chooseDateFormat(index)
                    // With a text the style puts the button at the left, beside the texts, not over them.
                    text: modelData.title
                    contentItem: Column {
                        leftPadding: 36
                        PlainLabel { width: parent.width - parent.leftPadding; text: modelData.title; color: AppTheme.onSurface }
                        PlainLabel { width: parent.width - parent.leftPadding; text: modelData.subtitle; font.pixelSize: 12; color: AppTheme.onSurfaceVariant }
                    }
                }
            }
        }

        Label { Layout.fillWidth: true; wrapMode: Text.Wrap; Layout.topMargin: 16; text: "When does your financial year start?"; font.pixelSize: 15; color: AppTheme.onSurface }
        PlainComboBox {
            objectName: "startMonthBox"
            Layout.preferredWidth: 220
            model: page.controller.monthNames
            currentIndex: page.controller.startMonth - 1
            onActivated: function (index) { page.controller.chooseStartMonth(index + 1) }
        }
    }
}
