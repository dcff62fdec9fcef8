import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The delivery sheet of a saved invoice PDF: "Email", "Copy Link", "Download". It slides up
// from the bottom while its sheets object asks for it; dismissing it chooses nothing.
Drawer {
    id: root
    objectName: "deliverySheet"
    property InvoiceSheets sheets
    edge: Qt.BottomEdge
    width: parent ? parent.width : 400
    parent: Overlay.overlay
    interactive: visible
    modal: true
    readonly property bool wanted: sheets !== null && sheets.deliveryOpen
    onWantedChanged: wanted ? open() : close()
    onClosed: if (sheets && sheets.deliveryOpen) sheets.chooseDelivery("")

    background: Rectangle { color: AppTheme.surface; radius: 16 }
    contentItem: ColumnLayout {
        spacing: 0
        Item { implicitHeight: 12 }
        Column {
            id: deliveryChoices
            Layout.fillWidth: true
            Repeater {
                model: [
                    { key: "email", label: "Email", glyph: "\u2709\uFE0F" },
                    { key: "copyLink", label: "Copy Link", glyph: "\uD83D\uDD17" },
                    { key: "download", label: "Download", glyph: "\u2B07\uFE0F" }
                ]
                delegate: ItemDelegate {
                    required property var modelData
                    objectName: "delivery_" + modelData.key
                    width: deliveryChoices.width
                    contentItem: RowLayout {
                        spacing: 16
                        Label { text: modelData.glyph; font.pixelSize: 20 }
                        PlainLabel { Layout.fillWidth: true; text: modelData.label; font.pixelSize: 16; color: AppTheme.onSurface }
                    }
                    onClicked: root.sheets.chooseDelivery(modelData.key)
                }
            }
        }
        Item { implicitHeight: 12 }
    }
}
