import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Cashbook options": collapsed at first; the merchant/items shape, the tax column switch and
// the tax-summary columns. Each change goes to the controller, which keeps the working options.
Rectangle {
    id: root
    property CashbookViewController controller
    readonly property bool ready: controller !== null
    property bool expanded: false
    implicitHeight: content.implicitHeight + 16
    radius: 12
    color: AppTheme.surfaceContainer

    ColumnLayout {
        id: content
        x: 12
        y: 8
        width: parent.width - 24
        spacing: 8

        RowLayout {
            objectName: "optionsHeader"
            Layout.fillWidth: true
            Label { Layout.fillWidth: true; text: "Cashbook options"; font.pixelSize: 15; font.bold: true; color: AppTheme.onSurface }
            Label { text: root.expanded ? "\u25B4" : "\u25BE"; font.pixelSize: 16; color: AppTheme.onSurfaceVariant }
            TapHandler { onTapped: root.expanded = !root.expanded }
        }

        ColumnLayout {
            Layout.fillWidth: true
            visible: root.expanded
            spacing: 6
            Label { text: "Merchant / Items columns"; font.pixelSize: 12; color: AppTheme.onSurfaceVariant }
            // One of two, always: in an exclusive group a tap on the chosen option leaves it chosen.
            ButtonGroup { id: shapeGroup }
            Row {
                spacing: 0
                Button {
                    objectName: "shapeCombined"
                    text: "Combined"
                    checkable: true
                    ButtonGroup.group: shapeGroup
                    checked: root.ready && !root.controller.separateShape
                    onClicked: root.controller.setSeparateShape(false)
                }
                Button {
                    objectName: "shapeSeparate"
                    text: "Separate"
                    checkable: true
                    ButtonGroup.group: shapeGroup
                    checked: root.ready && root.controller.separateShape
                    onClicked: root.controller.setSeparateShape(true)
                }
            }
            // The texts naming the tax take the panel's width: a long name ends with an ellipsis
            // or wraps inside it.
            Switch {
                objectName: "includeTaxSwitch"
                Layout.fillWidth: true
                visible: root.ready && root.controller.showIncludeTax
                text: root.ready ? root.controller.includeTaxLabel : ""
                checked: root.ready && root.controller.includeTax
                onToggled: root.controller.setIncludeTax(checked)
            }
            PlainLabel {
                Layout.fillWidth: true
                visible: root.ready && root.controller.showTaxColumns
                text: root.ready ? root.controller.taxColumnsCaption : ""
                font.pixelSize: 12
                color: AppTheme.onSurfaceVariant
            }
            Flow {
                Layout.fillWidth: true
                visible: root.ready && root.controller.showTaxColumns
                spacing: 4
                Repeater {
                    model: root.ready ? root.controller.taxColumnBoxes : []
                    CheckBox {
                        id: taxBox
                        required property int index
                        required property var modelData
                        objectName: "taxColumn_" + index
                        width: Math.min(implicitWidth, parent.width)
                        text: modelData.label
                        checked: modelData.ticked
                        onToggled: root.controller.setTaxColumn(index, checked)
                        // Plain text: a category name's "&" is not a keyboard mnemonic.
                        contentItem: Label {
                            leftPadding: taxBox.indicator.width + taxBox.spacing
                            text: taxBox.text
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            verticalAlignment: Text.AlignVCenter
                            color: AppTheme.onSurface
                        }
                    }
                }
            }
        }
    }
}
