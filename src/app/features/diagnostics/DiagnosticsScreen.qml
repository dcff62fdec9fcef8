import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The diagnostic log with its actions, the crash-report consent, sending on demand and clearing
// the OCR cache. The log area takes what the controls above leave of the window.
Rectangle {
    id: root
    objectName: "diagnosticsScreen"
    property DiagnosticsController controller
    readonly property bool ready: controller !== null
    color: AppTheme.surface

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
                spacing: 8
                AppBarAction {
                    objectName: "backButton"
                    glyph: "\u2190"
                    tip: "Back"
                    onClicked: Navigator.pop()
                }
                Label {
                    objectName: "screenTitle"
                    Layout.fillWidth: true
                    text: "Diagnostics"
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    color: AppTheme.appBarForeground
                }
                AppBarAction {
                    objectName: "refreshButton"
                    glyph: "\u21BB"
                    tip: "Refresh"
                    enabled: root.ready && !root.controller.loading
                    onClicked: root.controller.refresh()
                }
            }
        }

        // Where the window is too short (or narrow, the texts wrapping taller) for the controls
        // and the log, the page scrolls; otherwise the log takes what the controls leave.
        Flickable {
            id: scroller
            objectName: "diagnosticsScroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: Math.max(height, body.implicitHeight + 32)
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: body
                x: 16
                y: 16
                width: scroller.width - 32
                height: scroller.contentHeight - 32
                spacing: 12

                AppTextButton {
                    objectName: "clearOcrCacheButton"
                    text: "Clear OCR cache"
                    iconName: root.ready && root.controller.clearingCache ? "hourglass" : "delete"
                    enabled: root.ready && !root.controller.clearingCache
                    onClicked: root.controller.clearOcrCache()
                }
                Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: AppTheme.outlineVariant }

                Label {
                    text: "Diagnostic reporting"
                    textFormat: Text.PlainText
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: AppTheme.onSurface
                }
                PlainLabel {
                    objectName: "consentText"
                    Layout.fillWidth: true
                    text: root.ready ? root.controller.consentText : ""
                    color: AppTheme.onSurfaceVariant
                }
                GradientLiftToggle {
                    objectName: "consentToggle"
                    Layout.preferredWidth: 240
                    firstLabel: "Off"
                    firstValue: false
                    secondLabel: "On"
                    secondValue: true
                    value: root.ready && root.controller.reportingEnabled
                    onChanged: function (value) { root.controller.setReportingEnabled(value) }
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    LiftButton {
                        objectName: "sendReportButton"
                        text: "Send Diagnostics now"
                        iconName: "send"
                        busy: root.ready && root.controller.sendingReport
                        enabled: root.ready && !root.controller.sendingReport
                        onClicked: root.controller.sendReport()
                    }
                    LiftOutlinedButton {
                        objectName: "sendTestErrorButton"
                        text: root.ready && root.controller.sendingTestError ? "Sending…" : "Send test error to Sentry"
                        iconName: "bug"
                        enabled: root.ready && !root.controller.sendingTestError
                        onClicked: root.controller.sendTestError()
                    }
                }
                Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: AppTheme.outlineVariant }

                PlainLabel {
                    Layout.fillWidth: true
                    text: root.ready ? root.controller.logExplanation : ""
                    color: AppTheme.onSurfaceVariant
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    AppTextButton {
                        objectName: "copyLogButton"
                        text: "Copy"
                        iconName: "copy"
                        onClicked: root.controller.copyLog()
                    }
                    AppTextButton {
                        objectName: "downloadLogButton"
                        text: "Download as .txt"
                        iconName: "file_download"
                        onClicked: root.controller.downloadLog()
                    }
                    AppTextButton {
                        objectName: "clearLogButton"
                        text: "Clear"
                        iconName: "delete"
                        onClicked: root.controller.clearLog()
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumHeight: 200

                    BusyIndicator {
                        objectName: "logLoading"
                        anchors.centerIn: parent
                        running: visible
                        visible: root.ready && root.controller.loading
                    }
                    PlainLabel {
                        objectName: "logEmptyText"
                        anchors.centerIn: parent
                        visible: root.ready && !root.controller.loading && root.controller.logEmpty
                        text: "Nothing logged yet."
                        color: AppTheme.onSurfaceVariant
                    }
                    Rectangle {
                        anchors.fill: parent
                        visible: root.ready && !root.controller.loading && !root.controller.logEmpty
                        color: "transparent"
                        border.width: 1
                        border.color: AppTheme.outlineVariant
                        radius: 8

                        ScrollView {
                            anchors.fill: parent
                            anchors.margins: 1
                            clip: true
                            TextArea {
                                objectName: "logArea"
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.NoWrap
                                textFormat: TextEdit.PlainText
                                font.family: "monospace"
                                font.pointSize: 12
                                text: root.ready ? root.controller.logView : ""
                                // Clear of the frame's border.
                                padding: 8
                                background: null
                            }
                        }
                    }
                }
            }
        }
    }
}
