import QtQuick
import QtQuick.Controls
import Plumquill

// The receipt image beside its form (side by side, form on the left, with a draggable divider)
// or above it in one vertical scroll. The form lives in the same scroll in both arrangements, so
// it is made once and never moved: its fields keep their state. The divider's fraction survives
// mode changes.
// imagePane is made for the mode in force and gets it as its `mode` property.
Item {
    id: root
    objectName: "receiptEntryLayout"
    property int mode: ReceiptEntryDivider.SideBySide
    property Component imagePane
    property Component formPane
    readonly property alias divider: dividerState
    readonly property bool sideBySide: mode === ReceiptEntryDivider.SideBySide
    readonly property Flickable formFlickable: scroll

    ReceiptEntryDivider {
        id: dividerState
        availableWidth: root.width
    }

    // The form's scroll: beside the image pane, or holding the image pane above the form.
    Flickable {
        id: scroll
        objectName: root.sideBySide ? "formScroll" : "fullScroll"
        x: 0
        width: root.sideBySide ? Math.max(0, root.width - 16 - imageHolder.width) : root.width
        height: root.height
        contentWidth: width
        contentHeight: formLoader.y + formLoader.height + 16
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}
        Loader {
            id: fullImage
            objectName: "fullImagePane"
            width: scroll.width
            active: !root.sideBySide && root.imagePane !== null
            visible: active
            sourceComponent: root.imagePane
            onLoaded: if (item.hasOwnProperty("mode")) item.mode = ReceiptEntryDivider.FullScroll
        }
        Loader {
            id: formLoader
            x: 16
            y: (fullImage.active ? fullImage.height : 0) + 16
            width: scroll.width - 32
            height: item ? item.implicitHeight : 0
            sourceComponent: root.formPane
            onLoaded: item.width = Qt.binding(function () { return formLoader.width })
        }
    }

    // Side by side: the handle and the image pane right of the form's scroll.
    Item {
        id: handle
        objectName: "dividerHandle"
        x: scroll.width
        width: 16
        height: root.height
        visible: root.sideBySide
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
        width: root.sideBySide ? Math.max(0, dividerState.imagePaneWidth) : 0
        height: root.height
        active: root.sideBySide && root.imagePane !== null
        visible: active
        sourceComponent: root.imagePane
        onLoaded: if (item.hasOwnProperty("mode")) item.mode = ReceiptEntryDivider.SideBySide
    }
}
