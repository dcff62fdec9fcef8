import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The preview of a finished invoice, quote or receipt PDF: its pages one under the other, and
// the actions of the situation in a bottom bar that is there whatever the pages do.
Rectangle {
    id: root
    objectName: "invoicePreviewScreen"
    property InvoicePreviewController controller
    color: AppTheme.surfaceContainer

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
                AppBarAction { objectName: "backButton"; iconName: "arrow_left"; tip: "Back"; onClicked: root.controller.close() }
                Label {
                    objectName: "screenTitle"
                    Layout.fillWidth: true
                    text: root.controller ? root.controller.title : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 20
                    color: AppTheme.appBarForeground
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "renderingIndicator"
                anchors.centerIn: parent
                visible: root.controller && (root.controller.bodyState === "rendering" || root.controller.bodyState === "loading")
                running: visible
            }
            PlainLabel {
                objectName: "bodyMessage"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 520)
                horizontalAlignment: Text.AlignHCenter
                visible: root.controller && root.controller.bodyState === "failed"
                text: root.controller ? root.controller.bodyMessage : ""
                color: AppTheme.onSurfaceVariant
            }
            LoadFailure {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 520)
                horizontalAlignment: Text.AlignHCenter
                visible: root.controller && root.controller.bodyState === "error"
                text: root.controller ? root.controller.bodyMessage : ""
                contextLabel: "Invoice PDF"
                error: root.controller ? root.controller.bodyErrorDetail : null
                onRetry: root.controller.retryLoad()
            }
            ListView {
                id: pageList
                objectName: "pageList"
                anchors.fill: parent
                anchors.margins: 12
                visible: root.controller && root.controller.bodyState === "pages"
                clip: true
                spacing: 12
                model: root.controller ? root.controller.pages : []
                ScrollBar.vertical: ScrollBar {}
                delegate: InvoicePreviewPage {
                    required property var modelData
                    required property int index
                    objectName: "page" + index
                    width: pageList.width
                    height: implicitHeight
                    image: modelData
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 72
            color: AppTheme.surface
            RowLayout {
                id: bottomBar
                objectName: "bottomBar"
                // Equal buttons where there is room; on a narrow window each gets the width its
                // label needs, with less padding, so a long one is not squeezed past its edges.
                readonly property bool roomy: width >= 480
                anchors.fill: parent
                anchors.margins: 12
                spacing: 12
                LiftOutlinedButton {
                    objectName: "closeButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: bottomBar.roomy ? 1 : implicitWidth
                    leftPadding: bottomBar.roomy ? 20 : 12
                    rightPadding: leftPadding
                    text: root.controller && root.controller.buttons === "question" ? "Back to edit" : "Close"
                    onClicked: root.controller.buttons === "question" ? root.controller.backToEdit() : root.controller.close()
                }
                LiftOutlinedButton {
                    objectName: "printButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: bottomBar.roomy ? 1 : implicitWidth
                    leftPadding: bottomBar.roomy ? 20 : 12
                    rightPadding: leftPadding
                    visible: root.controller && root.controller.buttons === "share"
                    enabled: root.controller && root.controller.actionsEnabled
                    text: "Print"
                    iconName: "printer"
                    onClicked: root.controller.print()
                }
                LiftButton {
                    objectName: "primaryButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: bottomBar.roomy ? 1 : implicitWidth
                    leftPadding: bottomBar.roomy ? 20 : 12
                    rightPadding: leftPadding
                    enabled: root.controller && (root.controller.buttons === "question" || root.controller.actionsEnabled)
                    text: !root.controller ? "" : root.controller.buttons === "question" ? "Looks good \u2014 Save"
                        : root.controller.buttons === "share" ? "Share" : "Print"
                    iconName: !root.controller || root.controller.buttons === "question" ? ""
                        : root.controller.buttons === "share" ? "send" : "printer"
                    onClicked: {
                        if (root.controller.buttons === "question")
                            root.controller.looksGood()
                        else if (root.controller.buttons === "share")
                            root.controller.share()
                        else
                            root.controller.print()
                    }
                }
            }
        }
    }

    InvoiceDeliverySheet { sheets: root.controller ? root.controller.sheets : null }
    InvoicePrintSheet { sheets: root.controller ? root.controller.sheets : null }
}
