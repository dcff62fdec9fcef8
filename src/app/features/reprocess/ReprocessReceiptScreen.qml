import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Reprocess Receipt": the filed receipt file with its candidate boxes beside (or above) the
// entry form holding the saved row; rescan, delete, layout and text size in the app bar.
Rectangle {
    id: root
    objectName: "reprocessReceiptScreen"
    property ReprocessReceiptController controller
    readonly property bool ready: controller !== null
    color: AppTheme.surface

    onWidthChanged: if (controller) controller.setWindowWidth(width)
    Component.onCompleted: if (controller) controller.setWindowWidth(width)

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
                spacing: 4
                AppBarAction {
                    objectName: "backButton"
                    iconName: "arrow_left"
                    tip: "Back"
                    onClicked: Navigator.pop()
                }
                Label {
                    objectName: "screenTitle"
                    Layout.fillWidth: true
                    text: "Reprocess Receipt"
                    font.pixelSize: 20
                    color: AppTheme.appBarForeground
                    elide: Text.ElideRight
                }
                ReceiptLayoutModeButton {
                    objectName: "layoutToggle"
                    visible: root.ready && root.controller.hasFile
                    mode: root.ready && root.controller.sideBySide ? ReceiptEntryDivider.SideBySide : ReceiptEntryDivider.FullScroll
                    onModeChosen: root.controller.toggleLayout()
                }
                HoldToPeekButton {
                    objectName: "peekButton"
                    visible: root.ready && root.controller.hasFile && root.controller.pageCount > 0
                    onPeekChanged: (held) => root.controller.peeking = held
                }
                AppBarAction {
                    objectName: "rescanButton"
                    visible: root.ready && root.controller.hasFile
                    enabled: root.ready && root.controller.canRescan
                    working: root.ready && root.controller.rescanning
                    iconName: "document_scanner"
                    tip: "Rescan text"
                    onClicked: root.controller.rescan()
                }
                AppBarAction {
                    objectName: "deleteButton"
                    enabled: root.ready && !root.controller.deleting
                    iconName: "delete"
                    tip: "Delete this receipt"
                    onClicked: root.controller.deleteReceipt()
                }
                RowLayout {
                    visible: root.ready && root.controller.showTextZoom
                    spacing: 0
                    AppBarAction {
                        objectName: "smallerTextButton"
                        iconName: "remove"
                        tip: "Smaller text"
                        enabled: root.ready && root.controller.textZoom > 0.8
                        onClicked: root.controller.zoomTextOut()
                    }
                    Label {
                        objectName: "textZoomText"
                        Layout.preferredWidth: 44
                        horizontalAlignment: Text.AlignHCenter
                        text: root.ready ? root.controller.textZoomText : ""
                        color: AppTheme.appBarForeground
                    }
                    AppBarAction {
                        objectName: "largerTextButton"
                        iconName: "add"
                        tip: "Larger text"
                        enabled: root.ready && root.controller.textZoom < 1.6
                        onClicked: root.controller.zoomTextIn()
                    }
                }
            }
        }

        // A failed rescan or deletion look-up.
        ErrorDetailBanner {
            objectName: "actionErrorBanner"
            Layout.fillWidth: true
            Layout.margins: 8
            visible: root.ready && root.controller.hasError
            contextLabel: "Reprocess receipt"
            error: root.controller.error
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "linkedProgress"
                anchors.centerIn: parent
                visible: root.ready && root.controller.loadingLinked
                running: visible
            }

            // The receipt and its one form, side by side or in one scroll; the form alone when
            // the entry has no file.
            ReceiptEntryLayout {
                anchors.fill: parent
                visible: root.ready && !root.controller.loadingLinked
                mode: root.ready && root.controller.hasFile && root.controller.sideBySide
                      ? ReceiptEntryDivider.SideBySide : ReceiptEntryDivider.FullScroll
                imagePane: root.ready && root.controller.hasFile ? imagePaneComponent : null
                formPane: Component {
                    EntryFormPlace {
                        form: root.ready ? root.controller.form : null
                        textScale: root.ready ? root.controller.textZoom : 1
                    }
                }
            }
        }
    }

    // The page with its candidate boxes, or what stands in for it while it loads, after a failed
    // load (even one whose pages were decoded) or when it cannot be shown. Side by side it fills
    // the pane; in full scroll the page keeps its natural height and the rest sit in a box 300 high.
    Component {
        id: imagePaneComponent
        Item {
            id: pane
            objectName: "imagePane"
            property int mode: ReceiptEntryDivider.SideBySide
            readonly property bool sideBySide: mode === ReceiptEntryDivider.SideBySide
            readonly property string content: root.ready ? root.controller.imagePaneState : ""
            readonly property bool showsPage: content === "content"
            implicitHeight: showsPage ? pageColumn.implicitHeight + 16 : 300

            ColumnLayout {
                anchors.centerIn: parent
                visible: pane.content === "loading"
                spacing: 16
                BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: parent.visible }
                Label {
                    objectName: "loadingPageText"
                    Layout.alignment: Qt.AlignHCenter
                    text: root.ready ? root.controller.loadingText : ""
                    color: AppTheme.onSurfaceVariant
                }
            }
            ErrorDetailBanner {
                objectName: "loadErrorBanner"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.margins: 16
                visible: pane.content === "error"
                contextLabel: "Load receipt"
                error: root.controller.loadError
            }
            Label {
                objectName: "imageMessage"
                anchors.centerIn: parent
                visible: pane.content === "message"
                text: root.ready ? root.controller.imageMessage : ""
                color: AppTheme.onSurfaceVariant
            }
            ColumnLayout {
                id: pageColumn
                anchors.fill: parent
                anchors.leftMargin: pane.sideBySide ? 0 : 16
                anchors.topMargin: 16
                anchors.rightMargin: 16
                anchors.bottomMargin: pane.sideBySide ? 16 : 0
                visible: pane.showsPage
                spacing: 8
                PulsingGlow {
                    objectName: "pageSelector"
                    Layout.alignment: Qt.AlignHCenter
                    visible: root.ready && root.controller.pageCount > 1
                    haloColor: "red"
                    haloWidth: 180
                    haloHeight: 44
                    Row {
                        spacing: 4
                        AppBarAction {
                            objectName: "previousPageButton"; iconName: "chevron_left"; tip: "Previous page"; glyphColor: "red"
                            enabled: root.ready && root.controller.pageIndex > 0
                            onClicked: root.controller.previousPage()
                        }
                        Label {
                            objectName: "pageLabel"
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.ready ? root.controller.pageLabel : ""
                            color: "red"
                        }
                        AppBarAction {
                            objectName: "nextPageButton"; iconName: "chevron_right"; tip: "Next page"; glyphColor: "red"
                            enabled: root.ready && root.controller.pageIndex + 1 < root.controller.pageCount
                            onClicked: root.controller.nextPage()
                        }
                    }
                }
                OcrOverlayView {
                    objectName: "ocrOverlay"
                    Layout.fillWidth: true
                    Layout.fillHeight: pane.sideBySide
                    Layout.preferredHeight: pane.sideBySide || !root.ready ? -1
                        : width * Math.max(1, root.controller.pageHeight) / Math.max(1, root.controller.pageWidth)
                    image: root.ready ? root.controller.pageImage : undefined
                    pageWidth: root.ready ? Math.max(1, root.controller.pageWidth) : 1
                    pageHeight: root.ready ? Math.max(1, root.controller.pageHeight) : 1
                    boxes: root.ready ? root.controller.boxes : null
                    showBoxes: root.ready && !root.controller.peeking
                    fitWidth: pane.sideBySide
                    panOnlyWhenZoomed: !pane.sideBySide
                    onTapped: (x, y, scaleX, scaleY) => { if (root.ready) root.controller.tapAt(x, y, scaleX, scaleY) }
                }
            }
        }
    }

    RescanProgressDialog {
        visible: root.ready && root.controller.rescanDialogShowing
        text: root.ready ? root.controller.rescanText : ""
        showsBar: root.ready && root.controller.rescanShowsBar
        progress: root.ready ? root.controller.rescanProgress : 0
    }

    Loader {
        active: root.ready && root.controller.duplicateDialog !== null
        sourceComponent: DuplicateComparisonDialog {
            comparison: root.controller.duplicateDialog
            Component.onCompleted: open()
        }
    }
}
