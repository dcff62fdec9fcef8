import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Plumquill

// The receipt processing screen: the app bar with the queue and the actions, the remaining
// count, and one of the content states (loading, failed load, unreadable file, the receipt
// with the entry form). Everything shown comes from the controller.
Rectangle {
    id: root
    objectName: "receiptProcessingScreen"
    property ReceiptProcessingController controller
    color: AppTheme.surface

    onWidthChanged: if (controller) controller.setWindowWidth(width)
    Component.onCompleted: if (controller) controller.setWindowWidth(width)

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // ---- App bar ----
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 104
            color: AppTheme.appBarBackground

            RowLayout {
                id: titleRow
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: 56
                anchors.leftMargin: 4
                anchors.rightMargin: 12
                spacing: 8
                AppBarAction {
                    objectName: "homeButton"
                    iconName: "home"
                    tip: "Home"
                    onClicked: root.controller.goHome()
                }
                Rectangle {
                    visible: root.controller.showQueue
                    Layout.fillWidth: true
                    Layout.maximumWidth: 420
                    Layout.preferredHeight: 40
                    radius: 20
                    color: AppTheme.appBarBackground
                    border.color: Qt.rgba(1, 1, 1, 0.3)
                    PlainComboBox {
                        objectName: "queueDropDown"
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        flat: true
                        // Light text on the app bar (its list is drawn on the window's light surface).
                        Material.theme: Material.Dark
                        Material.foreground: AppTheme.appBarForeground
                        enabled: !root.controller.loading
                        model: root.controller.queueNames
                        // A new model puts a ComboBox back on its first entry; the controller
                        // announces the shown index after every new list, so this sets it again.
                        currentIndex: root.controller.currentIndex
                        onActivated: (index) => root.controller.selectQueueIndex(index)
                    }
                }
                Label {
                    objectName: "screenTitle"
                    visible: !root.controller.showQueue
                    Layout.fillWidth: true
                    text: "Process receipt"
                    font.pixelSize: 20
                    color: AppTheme.appBarForeground
                }
            }

            Flickable {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 48
                contentWidth: actionRow.implicitWidth
                flickableDirection: Flickable.HorizontalFlick
                clip: true
                Row {
                    id: actionRow
                    height: 48
                    spacing: 2
                    leftPadding: 8
                    ReceiptLayoutModeButton {
                        objectName: "layoutToggle"
                        mode: root.controller.sideBySide ? ReceiptEntryDivider.SideBySide : ReceiptEntryDivider.FullScroll
                        onModeChosen: root.controller.toggleLayout()
                    }
                    HoldToPeekButton {
                        objectName: "peekButton"
                        visible: root.controller.hasPages
                        onPeekChanged: (held) => { root.controller.peeking = held }
                    }
                    AppBarAction {
                        objectName: "rescanButton"
                        iconName: "document_scanner"
                        tip: "Rescan text"
                        enabled: root.controller.canRescan
                        working: root.controller.rescanning
                        onClicked: root.controller.rescan()
                    }
                    AppBarAction {
                        objectName: "skipButton"
                        visible: root.controller.showQueue
                        iconName: "skip_next"
                        tip: "Skip this receipt"
                        enabled: !root.controller.loading
                        onClicked: root.controller.skip()
                    }
                    AppBarAction {
                        objectName: "highlightSwitch"
                        iconName: root.controller.highlightsOn ? "label_filled" : "label"
                        glyphColor: root.controller.highlightsOn ? "#CE93D8" : AppTheme.appBarForeground
                        tip: root.controller.highlightTooltip
                        onClicked: root.controller.toggleHighlights()
                    }
                    AppBarAction {
                        objectName: "deleteButton"
                        iconName: "delete"
                        tip: "Delete this receipt"
                        enabled: !root.controller.loading
                        onClicked: root.controller.deleteReceipt()
                    }
                    Row {
                        objectName: "textZoomControl"
                        visible: root.controller.showTextZoom
                        height: 48
                        AppBarAction {
                            objectName: "smallerTextButton"
                            iconName: "remove"
                            tip: "Smaller text"
                            enabled: root.controller.textZoom > 0.8
                            onClicked: root.controller.zoomTextOut()
                        }
                        Label {
                            objectName: "textZoomLabel"
                            width: 44
                            anchors.verticalCenter: parent.verticalCenter
                            horizontalAlignment: Text.AlignHCenter
                            text: root.controller.textZoomText
                            color: AppTheme.appBarForeground
                        }
                        AppBarAction {
                            objectName: "largerTextButton"
                            iconName: "add"
                            tip: "Larger text"
                            enabled: root.controller.textZoom < 1.6
                            onClicked: root.controller.zoomTextIn()
                        }
                        Item { width: 4; height: 1 }
                    }
                }
            }
        }

        // A failed action of the screen (a rescan), with its copyable report.
        ErrorDetailBanner {
            objectName: "actionErrorBanner"
            Layout.fillWidth: true
            Layout.margins: 8
            visible: root.controller.hasError
            contextLabel: root.controller.actionErrorLabel
            error: root.controller.error
        }

        // The compact statistic chips: Processed, Deleted and what is left of the queue.
        StatChipRow {
            objectName: "statChips"
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.bottomMargin: 4
            chips: root.controller.chips
        }

        // ---- Content ----
        Item {
            id: contentArea
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            Item {
                id: states
                width: parent.width
                height: parent.height

                // Each change of state or of file fades the new state in while it slides into place.
                Connections {
                    target: root.controller
                    function onContentStateChanged() {
                        if (root.controller.reducedMotion)
                            return
                        slideIn.stop()
                        states.opacity = 0
                        states.x = root.controller.slideDirection * 0.04 * states.width
                        slideIn.start()
                    }
                }
                ParallelAnimation {
                    id: slideIn
                    NumberAnimation { target: states; property: "opacity"; to: 1; duration: 260; easing.type: Easing.OutCubic }
                    NumberAnimation { target: states; property: "x"; to: 0; duration: 260; easing.type: Easing.OutCubic }
                }

                ColumnLayout {
                    objectName: "loadingState"
                    anchors.centerIn: parent
                    visible: root.controller.contentState === "loading" || root.controller.contentState === "finished"
                    spacing: 16
                    BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: parent.visible }
                    Label {
                        objectName: "loadingText"
                        Layout.alignment: Qt.AlignHCenter
                        visible: text !== ""
                        text: root.controller.loadingText
                        color: AppTheme.onSurface
                    }
                }

                ErrorDetailBanner {
                    objectName: "loadErrorBanner"
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 32, 520)
                    visible: root.controller.contentState === "error"
                    contextLabel: "Load receipt"
                    error: root.controller.loadError
                }

                Label {
                    objectName: "decodeErrorText"
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 32, 520)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    visible: root.controller.contentState === "unreadable"
                    text: root.controller.decodeError
                    color: AppTheme.onSurface
                }

                // The receipt and its one form: side by side with the draggable divider, or the
                // image above the form in one scroll. The form is made once per file and keeps
                // its fields through a change of mode.
                ReceiptEntryLayout {
                    id: entryLayout
                    anchors.fill: parent
                    visible: root.controller.contentState === "content"
                    mode: root.controller.sideBySide ? ReceiptEntryDivider.SideBySide : ReceiptEntryDivider.FullScroll
                    imagePane: Component {
                        Item {
                            id: paneBox
                            property int mode: ReceiptEntryDivider.SideBySide
                            readonly property bool sideBySide: mode === ReceiptEntryDivider.SideBySide
                            implicitHeight: paneContent.implicitHeight + 16
                            ReceiptImagePane {
                                id: paneContent
                                anchors.fill: parent
                                anchors.leftMargin: paneBox.sideBySide ? 0 : 16
                                anchors.topMargin: 16
                                anchors.rightMargin: 16
                                anchors.bottomMargin: paneBox.sideBySide ? 16 : 0
                                controller: root.controller
                                sideBySide: paneBox.sideBySide
                            }
                        }
                    }
                    formPane: Component {
                        EntryFormPlace {
                            form: root.controller.form
                            textScale: root.controller.textZoom
                        }
                    }
                }
            }
        }
    }

    ProgressDialogs {
        controller: root.controller
    }

    Loader {
        active: root.controller.duplicateDialog !== null
        sourceComponent: DuplicateComparisonDialog {
            comparison: root.controller.duplicateDialog
            Component.onCompleted: open()
        }
    }
}
