import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// One side of the duplicate comparison: the receipt's preview, then its label and lines.
Rectangle {
    id: root
    property string label
    property var lines: []
    property DuplicatePreview preview
    property color cardColor: "green"
    readonly property bool fullScreenShown: fullScreen.visible
    implicitHeight: cardColumn.implicitHeight
    radius: 8
    clip: true
    color: Qt.rgba(cardColor.r, cardColor.g, cardColor.b, 0.08)
    border.color: cardColor

    FullScreenPreview {
        id: fullScreen
        image: root.preview ? root.preview.image : undefined
    }

    ColumnLayout {
        id: cardColumn
        width: parent.width
        spacing: 0
        Rectangle {
            objectName: "previewArea"
            Layout.fillWidth: true
            Layout.preferredHeight: 160
            // Light, as the page under a receipt is: the message and the photo's margins read.
            color: AppTheme.surfaceContainer
            // Zooms in place up to 5 times; a tap opens it over the whole window.
            ZoomableImage {
                objectName: "previewImage"
                visible: root.preview !== null && root.preview.hasImage
                anchors.fill: parent
                image: root.preview ? root.preview.image : undefined
                maxScale: 5
                onTapped: fullScreen.open()
            }
            BusyIndicator {
                anchors.centerIn: parent
                width: 24
                height: 24
                visible: root.preview !== null && root.preview.loading
                running: visible
            }
            Label {
                objectName: "previewMessage"
                anchors.centerIn: parent
                visible: root.preview !== null && root.preview.message !== ""
                text: root.preview ? root.preview.message : ""
                color: AppTheme.onSurfaceVariant
            }
        }
        Label {
            Layout.fillWidth: true
            Layout.margins: 12
            Layout.bottomMargin: 4
            text: root.label
            wrapMode: Text.Wrap
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: root.cardColor
        }
        Column {
            id: cardLines
            Layout.fillWidth: true
            visible: cardLineRepeater.count > 0
            Repeater {
                id: cardLineRepeater
                model: root.lines
                delegate: Label {
                    required property var modelData
                    objectName: "cardLine"
                    x: modelData.indented ? 24 : 12
                    width: cardLines.width - x - 12
                    text: modelData.text
                    wrapMode: Text.Wrap
                    color: AppTheme.dialogTextColor
                }
            }
        }
        Item { Layout.preferredHeight: 12 }
    }
}
