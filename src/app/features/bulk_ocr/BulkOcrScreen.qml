import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The pre-scan screen: the inbox count, a run's progress and results, its failures, the
// controls, and the run-speed slider. Everything shown comes from the controller.
Rectangle {
    id: root
    objectName: "bulkOcrScreen"
    property BulkOcrScreenController controller
    color: AppTheme.surface

    Rectangle {
        id: appBar
        anchors { top: parent.top; left: parent.left; right: parent.right }
        // Taller when the title wraps in a narrow window.
        height: Math.max(56, titleText.implicitHeight + 16)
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
                id: titleText
                objectName: "screenTitle"
                Layout.fillWidth: true
                text: root.controller.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 20
                color: AppTheme.appBarForeground
            }
            AppTextButton {
                objectName: "stopButton"
                visible: root.controller.running
                text: "Stop"
                iconName: "stop"
                foregroundColor: AppTheme.appBarForeground
                onClicked: root.controller.stop()
            }
        }
    }

    Flickable {
        id: scroller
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
            spacing: 0

            PlainLabel {
                objectName: "introText"
                Layout.fillWidth: true
                text: root.controller.introText
                color: AppTheme.onSurface
            }
            Item { implicitHeight: 16 }

            BusyIndicator {
                objectName: "loadingSpinner"
                visible: root.controller.loading
                running: visible
                Layout.alignment: Qt.AlignHCenter
            }
            ErrorDetailBanner {
                objectName: "loadErrorBanner"
                visible: !root.controller.loading && root.controller.hasLoadError
                Layout.fillWidth: true
                Layout.bottomMargin: 16
                contextLabel: "Load inbox"
                error: root.controller.loadError
            }

            ColumnLayout {
                objectName: "runSection"
                visible: !root.controller.loading && !root.controller.hasLoadError
                Layout.fillWidth: true
                spacing: 0
                PlainLabel {
                    objectName: "statusText"
                    Layout.fillWidth: true
                    text: root.controller.statusText
                    font.pixelSize: 16
                    color: AppTheme.onSurface
                }
                ProgressBar {
                    objectName: "runProgress"
                    visible: root.controller.running
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    value: root.controller.progress
                }
                Label {
                    objectName: "readingText"
                    visible: root.controller.running && root.controller.readingText !== ""
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    text: root.controller.readingText
                    textFormat: Text.PlainText
                    // The whole file name: a long one wraps (anywhere) in a narrow window.
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    color: AppTheme.onSurfaceVariant
                }
                PlainLabel {
                    objectName: "resultText"
                    visible: root.controller.resultText !== ""
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    text: root.controller.resultText
                    font.pixelSize: 12
                    color: AppTheme.onSurface
                }
                Flow {
                    objectName: "runButtons"
                    visible: !root.controller.running
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    spacing: 12
                    LiftButton {
                        objectName: "startButton"
                        text: "Start"
                        iconName: "play"
                        enabled: root.controller.canStart
                        onClicked: root.controller.start()
                    }
                    LiftOutlinedButton {
                        objectName: "retryFailedButton"
                        text: root.controller.retryFailedLabel
                        iconName: "refresh"
                        enabled: root.controller.canRetryFailed
                        onClicked: root.controller.retryFailed()
                    }
                    LiftOutlinedButton {
                        objectName: "forceRescanButton"
                        text: "Force Full Re-Scan"
                        iconName: "refresh"
                        enabled: root.controller.canStart
                        onClicked: root.controller.forceFullRescan()
                    }
                }
                Rectangle {
                    objectName: "failureCard"
                    visible: root.controller.failedCount > 0
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    implicitHeight: failureColumn.implicitHeight + 24
                    radius: 12
                    color: AppTheme.error
                    ColumnLayout {
                        id: failureColumn
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 0
                        PlainLabel {
                            objectName: "failureHeading"
                            Layout.fillWidth: true
                            text: root.controller.failureHeading
                            font.weight: Font.Bold
                            color: "white"
                        }
                        Item { implicitHeight: 8 }
                        Column {
                            id: failureLines
                            Layout.fillWidth: true
                            spacing: 4
                            bottomPadding: 4
                            visible: failureRepeater.count > 0
                            Repeater {
                                id: failureRepeater
                                model: root.controller.failureLines
                                PlainLabel {
                                    required property string modelData
                                    objectName: "failureLine"
                                    width: failureLines.width
                                    text: modelData
                                    color: "white"
                                }
                            }
                        }
                        Item { implicitHeight: 4 }
                        AppTextButton {
                            objectName: "copyFailuresButton"
                            text: "Copy all failure details"
                            iconName: "copy"
                            iconSize: 16
                            foregroundColor: "white"
                            onClicked: root.controller.copyAllFailureDetails()
                        }
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.topMargin: 16
                Layout.bottomMargin: 16
                implicitHeight: 1
                color: AppTheme.outlineVariant
            }
            Label {
                Layout.fillWidth: true
                text: "Pre-Scan Speed"
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.Medium
                color: AppTheme.onSurface
            }
            Slider {
                id: speedSlider
                objectName: "speedSlider"
                Layout.fillWidth: true
                from: 0
                to: 2
                stepSize: 1
                snapMode: Slider.SnapAlways
                value: root.controller.speedIndex
                onMoved: root.controller.setSpeedPosition(value)
                ToolTip.visible: pressed
                ToolTip.text: root.controller.speedLabel
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Label { text: "Slow"; color: AppTheme.onSurfaceVariant }
                Item { Layout.fillWidth: true }
                Label { text: "Medium"; color: AppTheme.onSurfaceVariant }
                Item { Layout.fillWidth: true }
                Label { text: "Fast"; color: AppTheme.onSurfaceVariant }
            }
            Item { implicitHeight: 8 }
            PlainLabel {
                Layout.fillWidth: true
                text: root.controller.speedHelpText
                font.pixelSize: 12
                color: AppTheme.onSurfaceVariant
            }
        }
    }
}
