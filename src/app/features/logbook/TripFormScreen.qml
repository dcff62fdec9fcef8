import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Add Trip" / "Edit Trip": date, type, odometer readings and description.
Rectangle {
    id: root
    objectName: "tripFormScreen"
    property TripFormController controller
    readonly property bool ready: controller !== null
    color: AppTheme.surface

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            color: AppTheme.appBarBackground
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 4
                spacing: 8
                AppBarAction {
                    objectName: "backButton"
                    glyph: "\u2190"
                    tip: "Back"
                    onClicked: Navigator.pop()
                }
                Label {
                    objectName: "screenTitle"
                    Layout.fillWidth: true
                    text: root.ready ? root.controller.title : ""
                    font.pixelSize: 20
                    color: AppTheme.appBarForeground
                }
            }
        }

        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: form.implicitHeight + 32
            clip: true
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: form
                // Centred in a wide window, as the other forms are.
                x: Math.max(16, (parent.width - width) / 2)
                y: 16
                width: Math.min(parent.width - 32, 560)
                spacing: 12

                Label { text: "Date"; color: AppTheme.onSurfaceVariant }
                TextField {
                    objectName: "dateField"
                    Layout.fillWidth: true
                    readOnly: true
                    text: root.ready ? root.controller.dateText : ""
                    MouseArea {
                        anchors.fill: parent
                        onClicked: datePicker.openFor(root.controller.date)
                    }
                }

                GradientLiftToggle {
                    objectName: "tripTypeToggle"
                    Layout.fillWidth: true
                    firstLabel: "Business"; firstValue: "business"
                    secondLabel: "Personal"; secondValue: "personal"
                    value: root.ready ? root.controller.tripType : "business"
                    onChanged: function (v) { root.controller.tripType = v }
                }

                // A reading is digits with at most one decimal point; nothing else can be typed.
                RegularExpressionValidator {
                    id: readingOnly
                    regularExpression: /[0-9]*\.?[0-9]*/
                }
                Label {
                    text: "Odometer"
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    color: AppTheme.onSurface
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        RequiredFieldLabel { text: root.ready ? root.controller.startLabel : "" }
                        TextField {
                            objectName: "startField"
                            Layout.fillWidth: true
                            inputMethodHints: Qt.ImhFormattedNumbersOnly
                            validator: readingOnly
                            text: root.ready ? root.controller.startText : ""
                            onTextEdited: root.controller.startText = text
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        RequiredFieldLabel { text: root.ready ? root.controller.endLabel : "" }
                        TextField {
                            objectName: "endField"
                            Layout.fillWidth: true
                            inputMethodHints: Qt.ImhFormattedNumbersOnly
                            validator: readingOnly
                            text: root.ready ? root.controller.endText : ""
                            onTextEdited: root.controller.endText = text
                        }
                    }
                }
                PlainLabel {
                    objectName: "prefillHint"
                    Layout.fillWidth: true
                    visible: root.ready && root.controller.showPrefillHint
                    text: "Start pre-filled from your last trip's finish reading — edit it if this trip started somewhere else."
                    color: AppTheme.onSurfaceVariant
                }

                RequiredFieldLabel { text: "Description *" }
                TextArea {
                    objectName: "descriptionField"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 96
                    wrapMode: TextEdit.Wrap
                    placeholderText: "e.g. Client meeting in Dubbo"
                    text: root.ready ? root.controller.description : ""
                    onTextChanged: if (root.ready && text !== root.controller.description) root.controller.description = text
                }

                PlainLabel {
                    objectName: "formError"
                    Layout.fillWidth: true
                    visible: root.ready && root.controller.errorText !== ""
                    text: root.ready ? root.controller.errorText : ""
                    color: AppTheme.error
                }
                // A failed save's report; the line above already says it in words.
                ErrorDetailBanner {
                    objectName: "formErrorDetails"
                    visible: root.ready && root.controller.errorDetail.present
                    showsMessage: false
                    contextLabel: "Save trip"
                    error: root.ready ? root.controller.errorDetail : null
                }

                LiftButton {
                    objectName: "saveTripButton"
                    Layout.alignment: Qt.AlignHCenter
                    text: root.ready ? root.controller.saveLabel : ""
                    busy: root.ready && root.controller.saving
                    enabled: root.ready && !root.controller.saving
                    onClicked: root.controller.save()
                }
            }
        }
    }

    DatePickerDialog {
        id: datePicker
        minimumDate: root.ready ? root.controller.minimumDate : new Date(2000, 0, 1)
        maximumDate: root.ready ? root.controller.maximumDate : new Date(2100, 0, 1)
        onPicked: function (day) { root.controller.pickDate(day) }
    }
}
