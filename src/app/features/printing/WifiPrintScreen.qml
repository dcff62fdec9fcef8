import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Print Directly Over WiFi": the discovery view (printers found, the manual address) or, while
// a job is sent, the printing view. Printer names and messages are shown as plain text.
Rectangle {
    id: root
    objectName: "wifiPrintScreen"
    property WifiPrintController controller
    color: AppTheme.surface

    Rectangle {
        id: appBar
        anchors { top: parent.top; left: parent.left; right: parent.right }
        height: 56
        color: AppTheme.appBarBackground
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 8
            spacing: 8
            ToolButton {
                objectName: "backButton"
                Accessible.name: "Back"
                contentItem: AppIcon { name: "arrow_left"; color: AppTheme.appBarForeground; implicitWidth: 22; implicitHeight: 22 }
                onClicked: Navigator.pop()
            }
            Label {
                objectName: "screenTitle"
                Layout.fillWidth: true
                text: "Print Directly Over WiFi"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 20
                color: AppTheme.appBarForeground
            }
        }
    }

    ColumnLayout {
        objectName: "printingView"
        visible: root.controller.printing
        anchors.centerIn: parent
        width: Math.min(root.width - 48, 520)
        spacing: 16
        BusyIndicator {
            objectName: "printingIndicator"
            running: parent.visible
            Layout.alignment: Qt.AlignHCenter
        }
        PlainLabel {
            objectName: "statusText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: root.controller.statusText
            color: AppTheme.onSurface
        }
        PlainLabel {
            objectName: "connectionText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: root.controller.connectionText
            font.pixelSize: 13
            color: AppTheme.onSurfaceVariant
        }
    }

    Flickable {
        id: scroller
        objectName: "discoveryView"
        visible: !root.controller.printing
        anchors { top: appBar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        contentHeight: body.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: body
            y: 16
            width: Math.min(scroller.width - 32, 700)
            x: (scroller.width - width) / 2
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "searchingHeading"
                    Layout.fillWidth: true
                    text: root.controller.heading
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.weight: Font.Medium
                    font.pixelSize: 16
                    color: AppTheme.onSurface
                }
                ToolButton {
                    objectName: "searchAgainButton"
                    Accessible.name: "Search again"
                    ToolTip.visible: hovered
                    ToolTip.text: "Search again"
                    contentItem: AppIcon { name: "refresh"; color: AppTheme.primary; implicitWidth: 22; implicitHeight: 22 }
                    onClicked: root.controller.searchAgain()
                }
            }
            PlainLabel {
                objectName: "noPrinterText"
                visible: text !== ""
                Layout.fillWidth: true
                text: root.controller.noPrinterText
                color: AppTheme.onSurfaceVariant
            }
            PlainLabel {
                objectName: "printErrorText"
                visible: text !== ""
                Layout.fillWidth: true
                text: root.controller.printError
                color: AppTheme.error
            }
            // The failed job's report; the line above says it in words.
            ErrorDetailBanner {
                objectName: "printErrorDetails"
                visible: root.controller.printErrorDetail.present
                showsMessage: false
                contextLabel: "Print"
                error: root.controller.printErrorDetail
            }
            PlainLabel {
                objectName: "discoveryErrorText"
                visible: text !== ""
                Layout.fillWidth: true
                text: root.controller.discoveryError
                color: AppTheme.error
            }
            BusyIndicator {
                objectName: "searchingIndicator"
                visible: root.controller.searching
                running: visible
                Layout.alignment: Qt.AlignHCenter
            }
            Column {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    objectName: "printerList"
                    model: root.controller.printers
                    delegate: ItemDelegate {
                        id: card
                        required property int index
                        required property string name
                        required property string subtitle
                        objectName: "printerCard" + index
                        width: parent ? parent.width : 0
                        background: Rectangle {
                            radius: 12
                            color: card.down ? Qt.darker(AppTheme.surfaceContainer, 1.1) : AppTheme.surfaceContainer
                            border.color: AppTheme.outlineVariant
                        }
                        contentItem: RowLayout {
                            spacing: 16
                            AppIcon { name: "printer"; color: AppTheme.primary; implicitWidth: 28; implicitHeight: 28 }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    objectName: "printerName"
                                    Layout.fillWidth: true
                                    text: card.name
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 16
                                    color: AppTheme.onSurface
                                }
                                Label {
                                    objectName: "printerSubtitle"
                                    Layout.fillWidth: true
                                    text: card.subtitle
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    color: AppTheme.onSurfaceVariant
                                }
                            }
                        }
                        onClicked: root.controller.choosePrinter(card.index)
                    }
                }
            }

            ItemDelegate {
                id: manualHeader
                objectName: "manualSectionHeader"
                readonly property bool expanded: root.controller.manualOpen
                Layout.fillWidth: true
                Layout.topMargin: 8
                contentItem: RowLayout {
                    Label {
                        Layout.fillWidth: true
                        text: "Can't see your printer? Enter its address"
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: AppTheme.onSurface
                    }
                    AppIcon {
                        name: manualHeader.expanded ? "arrow_up" : "arrow_down"
                        color: AppTheme.onSurfaceVariant
                        implicitWidth: 18
                        implicitHeight: 18
                    }
                }
                onClicked: root.controller.manualOpen = !expanded
            }
            ColumnLayout {
                objectName: "manualSection"
                visible: manualHeader.expanded
                Layout.fillWidth: true
                spacing: 8
                FieldLabel {
                    objectName: "addressLabel"
                    text: "Printer IP address"
                }
                TextField {
                    objectName: "addressField"
                    Layout.fillWidth: true
                    Accessible.name: "Printer IP address"
                    placeholderText: "192.168.1.20"
                    text: root.controller.address
                    onTextEdited: root.controller.address = text
                }
                FieldError {
                    objectName: "addressError"
                    text: root.controller.addressError
                }
                FieldLabel {
                    objectName: "portLabel"
                    Layout.topMargin: 4
                    text: "Port"
                }
                TextField {
                    objectName: "portField"
                    Layout.fillWidth: true
                    Accessible.name: "Port"
                    placeholderText: "631"
                    inputMethodHints: Qt.ImhDigitsOnly
                    // A port is a number: other characters are not taken.
                    validator: RegularExpressionValidator { regularExpression: /[0-9]{0,5}/ }
                    text: root.controller.port
                    onTextEdited: root.controller.port = text
                }
                FieldError {
                    objectName: "portError"
                    text: root.controller.portError
                }
                LiftButton {
                    objectName: "manualPrintButton"
                    text: "Print"
                    Layout.alignment: Qt.AlignRight
                    onClicked: root.controller.printManual()
                }
            }
        }
    }

    component FieldLabel: Label {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: AppTheme.onSurfaceVariant
    }
    component FieldError: PlainLabel {
        visible: text !== ""
        Layout.fillWidth: true
        font.pixelSize: 12
        color: AppTheme.error
    }
}
