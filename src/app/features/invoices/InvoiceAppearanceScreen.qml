import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Customize Appearance": colours, accent, logo size and position, with a live sample preview.
Rectangle {
    id: root
    objectName: "invoiceAppearanceScreen"
    property InvoiceAppearanceController controller
    readonly property bool ready: controller !== null && controller.ready
    color: AppTheme.surface

    component Heading: Label {
        Layout.topMargin: 12
        textFormat: Text.PlainText
        font.pixelSize: 16
        font.bold: true
        color: AppTheme.onSurface
    }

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
                anchors.rightMargin: 8
                AppBarAction {
                    objectName: "backButton"
                    glyph: "\u2190"
                    tip: "Back"
                    onClicked: Navigator.pop()
                }
                Label {
                    objectName: "screenTitle"
                    Layout.fillWidth: true
                    text: "Customize Appearance"
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    color: AppTheme.appBarForeground
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            BusyIndicator {
                anchors.centerIn: parent
                visible: !root.ready && !(root.controller !== null && root.controller.loadFailed)
                running: visible
            }
            // A failed read shows nothing to change: the stored style is never saved over.
            ColumnLayout {
                objectName: "loadFailedPanel"
                visible: root.controller !== null && root.controller.loadFailed
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 16
                spacing: 8
                LoadFailure {
                    messageName: "loadProblem"
                    Layout.fillWidth: true
                    failure: root.controller ? root.controller.loadFailure : null
                    contextLabel: "Load invoice appearance"
                    onRetry: root.controller.retryLoad()
                }
            }
            Flickable {
                anchors.fill: parent
                visible: root.ready
                contentHeight: body.implicitHeight + 32
                clip: true
                ScrollBar.vertical: ScrollBar {}

                ColumnLayout {
                    id: body
                    x: 16
                    y: 16
                    width: Math.min(parent.width - 32, 640)
                    spacing: 8

                    Heading { text: "Preview template" }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 8
                        Repeater {
                            model: [["classic", "Classic"], ["modern", "Modern"], ["minimal", "Minimal"], ["bold", "Bold"]]
                            delegate: GradientLiftChoiceChip {
                                required property var modelData
                                objectName: "template_" + modelData[0]
                                label: modelData[1]
                                selected: root.ready && root.controller.previewTemplate === modelData[0]
                                onSelectionChanged: root.controller.setPreviewTemplate(modelData[0])
                            }
                        }
                    }
                    Rectangle {
                        objectName: "previewBox"
                        Layout.fillWidth: true
                        Layout.preferredHeight: width * 297 / 210
                        color: "white"
                        border.color: AppTheme.outlineVariant
                        Image {
                            objectName: "previewImage"
                            anchors.fill: parent
                            anchors.margins: 1
                            fillMode: Image.PreserveAspectFit
                            visible: root.ready && root.controller.previewImage !== ""
                            source: root.ready ? root.controller.previewImage : ""
                        }
                        BusyIndicator {
                            anchors.centerIn: parent
                            visible: !root.ready || root.controller.previewImage === ""
                            running: visible
                        }
                    }

                    Heading { text: "Colours" }
                    Column {
                        id: colorRows
                        Layout.fillWidth: true
                        spacing: 8
                        Repeater {
                            model: [["background", "Background", "The page colour everything sits on"],
                                    ["heading", "Heading", "Business name and the invoice title"],
                                    ["bodyText", "Body text", "Addresses, line items, notes"],
                                    ["tableLine", "Table lines", "Rules and dividers"]]
                            delegate: ColorPickerRow {
                                required property var modelData
                                objectName: "color_" + modelData[0]
                                width: colorRows.width
                                label: modelData[1]
                                helpText: modelData[2]
                                color: root.ready ? root.controller[modelData[0]] : "white"
                                onColorPicked: function (picked) { root.controller.setColor(modelData[0], picked) }
                            }
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label { text: "Accent: match app theme"; textFormat: Text.PlainText; color: AppTheme.onSurface }
                            Label {
                                Layout.fillWidth: true
                                text: "Off lets you pick a fixed colour for bands/highlights/totals instead"
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: AppTheme.onSurfaceVariant
                            }
                        }
                        Switch {
                            objectName: "accentSwitch"
                            checked: root.ready && root.controller.accentMatchesApp
                            onToggled: root.controller.setAccentMatchesApp(checked)
                        }
                    }
                    ColorPickerRow {
                        objectName: "color_accent"
                        Layout.fillWidth: true
                        visible: root.ready && !root.controller.accentMatchesApp
                        label: "Accent"
                        helpText: "Bands, highlights, totals"
                        color: root.ready ? root.controller.accent : "white"
                        onColorPicked: function (picked) { root.controller.setColor("accent", picked) }
                    }

                    Heading { text: "Logo" }
                    Label {
                        Layout.fillWidth: true
                        text: "Only visible once you've added a logo in Invoicing settings."
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: AppTheme.onSurfaceVariant
                    }
                    Label {
                        objectName: "logoSizeText"
                        text: root.ready ? root.controller.logoSizeText : ""
                        textFormat: Text.PlainText
                        color: AppTheme.onSurface
                    }
                    Slider {
                        objectName: "logoSlider"
                        Layout.fillWidth: true
                        from: 0.5
                        to: 2.0
                        stepSize: 0.1
                        snapMode: Slider.SnapAlways
                        value: root.ready ? root.controller.logoScale : 1.0
                        onMoved: root.controller.setLogoScale(value)
                        ToolTip.visible: pressed
                        ToolTip.text: Math.round(value * 100) + "%"
                    }
                    Label { text: "Position"; textFormat: Text.PlainText; color: AppTheme.onSurface }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 8
                        Repeater {
                            model: [["left", "Left"], ["center", "Center"], ["right", "Right"]]
                            delegate: GradientLiftChoiceChip {
                                required property var modelData
                                objectName: "position_" + modelData[0]
                                label: modelData[1]
                                selected: root.ready && root.controller.logoPosition === modelData[0]
                                onSelectionChanged: root.controller.setLogoPosition(modelData[0])
                            }
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        spacing: 12
                        LiftOutlinedButton {
                            objectName: "resetButton"
                            Layout.fillWidth: true
                            text: "Reset to defaults"
                            onClicked: root.controller.resetToDefaults()
                        }
                        LiftButton {
                            objectName: "saveButton"
                            Layout.fillWidth: true
                            enabled: root.ready && !root.controller.saving
                            text: root.ready && root.controller.saving ? "Saving\u2026" : "Save"
                            onClicked: root.controller.save()
                        }
                    }
                }
            }
        }
    }
}
