import QtQuick
import QtQuick.Controls
import Plumquill

// The receipt image beside its form (side by side, form on the left, with a draggable divider)
// or above it in one vertical scroll. The form pane is made once and moved between the two
// arrangements, so its fields keep their state; the divider's fraction survives mode changes.
// imagePane is made for the mode in force and gets it as its `mode` property.
Item {
    id: root
    objectName: "receiptEntryLayout"
    property int mode: ReceiptEntryDivider.SideBySide
    property Component imagePane
    property Component formPane
    readonly property alias divider: dividerState
    readonly property bool sideBySide: mode === ReceiptEntryDivider.SideBySide
    readonly property Flickable formFlickable: sideBySide ? sideFormScroll : fullScroll

    ReceiptEntryDivider {
        id: dividerState
        availableWidth: root.width
    }

    // Side by side: the form's own scroll, the handle, the image pane.
    Item {
        id: sideArrangement
        anchors.fill: parent
        visible: root.sideBySide

        Flickable {
            id: sideFormScroll
            objectName: "formScroll"
            x: 0
            width: Math.max(0, root.width - 16 - imageHolder.width)
            height: parent.height
            contentWidth: width
            contentHeight: sideFormHolder.height + 32
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {}
            Item {
                id: sideFormHolder
                x: 16
                y: 16
                width: sideFormScroll.width - 32
                height: formLoader.parent === sideFormHolder ? formLoader.height : 0
            }
        }
        Item {
            id: handle
            objectName: "dividerHandle"
            x: sideFormScroll.width
            width: 16
            height: parent.height
            Rectangle {
                anchors.centerIn: parent
                width: 4
                height: 40
                radius: 2
                color: AppTheme.outlineVariant
            }
            HoverHandler { cursorShape: Qt.SplitHCursor }
            DragHandler {
                id: drag
                target: null
                xAxis.enabled: true
                yAxis.enabled: false
                property real last: 0
                onActiveChanged: last = 0
                onTranslationChanged: {
                    dividerState.dragBy(translation.x - last)
                    last = translation.x
                }
            }
        }
        Loader {
            id: imageHolder
            objectName: "sideImagePane"
            x: handle.x + handle.width
            width: Math.max(0, dividerState.imagePaneWidth)
            height: parent.height
            active: root.sideBySide && root.imagePane !== null
            sourceComponent: root.imagePane
            onLoaded: if (item.hasOwnProperty("mode")) item.mode = ReceiptEntryDivider.SideBySide
        }
    }

    // Full scroll: the image pane above the form.
    Flickable {
        id: fullScroll
        objectName: "fullScroll"
        anchors.fill: parent
        visible: !root.sideBySide
        contentWidth: width
        contentHeight: fullImage.height + fullFormHolder.height + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}
        Loader {
            id: fullImage
            objectName: "fullImagePane"
            width: fullScroll.width
            active: !root.sideBySide && root.imagePane !== null
            sourceComponent: root.imagePane
            onLoaded: if (item.hasOwnProperty("mode")) item.mode = ReceiptEntryDivider.FullScroll
        }
        Item {
            id: fullFormHolder
            x: 16
            y: fullImage.height + 16
            width: fullScroll.width - 32
            height: formLoader.parent === fullFormHolder ? formLoader.height : 0
        }
    }

    Loader {
        id: formLoader
        parent: root.sideBySide ? sideFormHolder : fullFormHolder
        width: parent ? parent.width : 0
        height: item ? item.implicitHeight : 0
        sourceComponent: root.formPane
        onLoaded: item.width = Qt.binding(function () { return formLoader.width })
    }
}
