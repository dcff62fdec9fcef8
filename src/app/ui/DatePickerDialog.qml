import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// A modal month-grid date picker.
//
//   DatePickerDialog {
//       id: datePicker
//       minimumDate: ...                 // optional, default 1 January 2000
//       maximumDate: ...                 // optional, default 1 January 2100
//       onPicked: function (date) { ... } // a Date at the start of the picked local day
//   }
//   datePicker.openFor(someDate)          // an invalid date starts at today
//
// "OK" (or Enter) reports the selected day through picked(); "Cancel", Escape or a tap outside
// report nothing. Arrows, Page Up/Down, Home and End move the selection (DatePickerModel).
AppDialog {
    id: dialog
    property alias minimumDate: picker.minimumDate
    property alias maximumDate: picker.maximumDate
    readonly property alias model: picker
    signal picked(date value)

    title: "Select date"
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    function openFor(date) {
        picker.openAt(date)
        open()
        grid.forceActiveFocus()
    }

    onAccepted: picked(picker.selectedDate)
    // The keys work at once, whatever had the focus before.
    onOpened: grid.forceActiveFocus()

    DatePickerModel { id: picker }

    contentItem: ColumnLayout {
        spacing: 8

        Label {
            objectName: "datePickerSelection"
            text: picker.selectedText
            font.pixelSize: 20
            color: AppTheme.dialogTextColor
        }
        RowLayout {
            Layout.fillWidth: true
            ToolButton {
                objectName: "datePickerPreviousMonth"
                text: "‹"
                font.pixelSize: 22
                enabled: picker.canGoPrevious
                onClicked: picker.previousMonth()
                ToolTip.visible: hovered
                ToolTip.text: "Previous month"
            }
            Label {
                objectName: "datePickerMonthTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: picker.monthTitle
                font.pixelSize: 16
                font.weight: Font.Medium
                color: AppTheme.dialogTextColor
            }
            ToolButton {
                objectName: "datePickerNextMonth"
                text: "›"
                font.pixelSize: 22
                enabled: picker.canGoNext
                onClicked: picker.nextMonth()
                ToolTip.visible: hovered
                ToolTip.text: "Next month"
            }
        }
        Grid {
            id: grid
            objectName: "datePickerGrid"
            columns: 7
            focus: true
            Keys.onPressed: function (event) {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    dialog.accept()
                    event.accepted = true
                } else {
                    event.accepted = picker.handleKey(event.key)
                }
            }
            Repeater {
                model: picker.weekdayNames
                Label {
                    width: 40; height: 28
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: modelData
                    font.pixelSize: 12
                    color: AppTheme.dialogTextColor
                    opacity: 0.7
                }
            }
            Repeater {
                model: picker.days
                Item {
                    objectName: "datePickerDay_" + model.iso
                    width: 40; height: 40
                    Rectangle {
                        anchors.centerIn: parent
                        width: 36; height: 36; radius: 18
                        color: model.selected ? AppTheme.primary : "transparent"
                        border.width: model.today && !model.selected ? 1 : 0
                        border.color: AppTheme.primary
                    }
                    Label {
                        anchors.centerIn: parent
                        text: model.day
                        font.pixelSize: 14
                        color: model.selected ? AppTheme.onPrimary : AppTheme.dialogTextColor
                        opacity: !model.selectable ? 0.25 : (model.inMonth ? 1 : 0.5)
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: model.selectable
                        onClicked: {
                            picker.selectCell(index)
                            grid.forceActiveFocus()
                        }
                    }
                }
            }
        }
    }
    footer: DialogButtonBox {
        alignment: Qt.AlignRight
        background: null
        AppTextButton {
            objectName: "datePickerCancel"
            text: "Cancel"
            foregroundColor: AppTheme.primary
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        LiftButton {
            objectName: "datePickerOk"
            text: "OK"
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
}
