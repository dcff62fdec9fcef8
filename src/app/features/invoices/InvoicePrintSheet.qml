import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The print options of a finished PDF: the printer software installed on the computer, or a
// printer found on the network. With "Print" comes the print dialog: a queue and copies; the
// PDF goes to that queue unchanged.
Item {
    id: root
    property InvoiceSheets sheets

    Drawer {
        id: sheet
        objectName: "printSheet"
        edge: Qt.BottomEdge
        width: Overlay.overlay ? Overlay.overlay.width : 400
        parent: Overlay.overlay
        modal: true
        interactive: visible
        readonly property bool wanted: root.sheets !== null && root.sheets.printOptionsOpen
        onWantedChanged: wanted ? open() : close()
        onClosed: if (root.sheets && root.sheets.printOptionsOpen) root.sheets.choosePrint("")
        background: Rectangle { color: AppTheme.surface; radius: 16 }
        contentItem: ColumnLayout {
            spacing: 0
            Item { implicitHeight: 12 }
            Column {
                id: printChoices
                Layout.fillWidth: true
                Repeater {
                    model: [
                        { key: "installed", label: "Print", detail: "Uses your printer software, if you have any installed", glyph: "\uD83D\uDDA8\uFE0F" },
                        { key: "wifi", label: "Print directly over WiFi", detail: "No printer software needed \u2014 finds printers on your network", glyph: "\uD83D\uDCF6" }
                    ]
                    delegate: ItemDelegate {
                        required property var modelData
                        objectName: "print_" + modelData.key
                        width: printChoices.width
                        contentItem: RowLayout {
                            spacing: 16
                            Label { text: modelData.glyph; font.pixelSize: 20 }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                PlainLabel { Layout.fillWidth: true; text: modelData.label; font.pixelSize: 16; color: AppTheme.onSurface }
                                PlainLabel { Layout.fillWidth: true; text: modelData.detail; font.pixelSize: 13; color: AppTheme.onSurfaceVariant }
                            }
                        }
                        onClicked: root.sheets.choosePrint(modelData.key)
                    }
                }
            }
            Item { implicitHeight: 12 }
        }
    }

    AppDialog {
        id: dialog
        objectName: "systemPrintDialog"
        parent: Overlay.overlay
        title: "Print"
        closePolicy: Popup.NoAutoClose
        width: Math.min(440, Overlay.overlay ? Overlay.overlay.width - 32 : 440)
        visible: root.sheets !== null && root.sheets.systemPrintOpen
        contentItem: ColumnLayout {
            spacing: 10
            PlainLabel {
                Layout.fillWidth: true
                text: root.sheets ? root.sheets.systemPrintJob : ""
                color: AppTheme.dialogTextColor
            }
            PlainLabel {
                objectName: "noPrinters"
                Layout.fillWidth: true
                visible: root.sheets !== null && root.sheets.printers.length === 0
                text: "No printers are set up on this computer. Add one in your system's printer settings, or print directly over WiFi."
                color: AppTheme.dialogTextColor
            }
            ComboBox {
                id: queue
                objectName: "printerChoice"
                Layout.fillWidth: true
                visible: root.sheets !== null && root.sheets.printers.length > 0
                model: root.sheets ? root.sheets.printers : []
            }
            RowLayout {
                visible: queue.visible
                PlainLabel { text: "Copies"; color: AppTheme.dialogTextColor }
                SpinBox { id: copies; objectName: "printCopies"; from: 1; to: 99; value: 1 }
            }
            PlainLabel {
                objectName: "systemPrintError"
                Layout.fillWidth: true
                visible: text !== ""
                text: root.sheets ? root.sheets.systemPrintError : ""
                color: "#FFB4AB"
            }
        }
        footer: RowLayout {
            Item { Layout.fillWidth: true }
            Button {
                objectName: "systemPrintCancel"
                flat: true
                text: "Cancel"
                enabled: root.sheets !== null && !root.sheets.systemPrinting
                onClicked: root.sheets.cancelSystemPrint()
            }
            LiftButton {
                objectName: "systemPrintGo"
                text: "Print"
                busy: root.sheets !== null && root.sheets.systemPrinting
                enabled: queue.visible && queue.currentText !== "" && !busy
                onClicked: root.sheets.confirmSystemPrint(queue.currentText, copies.value)
                Layout.rightMargin: 16
                Layout.bottomMargin: 12
            }
        }
    }
}
