import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Dashboard and Cashbook": the year choice, the options panel, the share button and the card
// with the tab bar over the Summary or one month. Every text and figure comes from the controller.
Rectangle {
    id: root
    objectName: "cashbookViewScreen"
    property CashbookViewController controller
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
                anchors.rightMargin: 12
                spacing: 8
                AppBarAction {
                    objectName: "backButton"
                    // An example's view sits inside another screen: nothing to go back to.
                    visible: !(root.ready && root.controller.exampleOnly)
                    glyph: "\u2190"
                    tip: "Back"
                    onClicked: Navigator.pop()
                }
                Label {
                    objectName: "screenTitle"
                    Layout.fillWidth: true
                    Layout.leftMargin: root.ready && root.controller.exampleOnly ? 12 : 0
                    text: "Dashboard and Cashbook"
                    font.pixelSize: 20
                    color: AppTheme.appBarForeground
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "pageProgress"
                anchors.centerIn: parent
                visible: root.ready && (root.controller.pageState === "waiting" || root.controller.pageState === "labelsLoading")
                running: visible
            }
            LoadFailure {
                anchors.centerIn: parent
                width: parent.width - 48
                visible: root.ready && root.controller.pageState === "labelsError"
                messageName: "pageError"
                horizontalAlignment: Text.AlignHCenter
                text: root.ready ? root.controller.pageError : ""
                contextLabel: "Cashbook years"
                error: root.ready ? root.controller.pageErrorDetail : null
                onRetry: root.controller.reloadYears()
            }

            Flickable {
                id: body
                objectName: "cashbookBody"
                anchors.fill: parent
                visible: root.ready && root.controller.pageState === "ready"
                contentHeight: column.implicitHeight + 32
                clip: true
                ScrollBar.vertical: ScrollBar {}

                ColumnLayout {
                    id: column
                    x: 16
                    y: 16
                    width: body.width - 32
                    spacing: 12

                    Label { text: "Financial year"; font.pixelSize: 12; color: AppTheme.onSurfaceVariant }
                    PlainComboBox {
                        objectName: "yearDropDown"
                        Layout.preferredWidth: 220
                        model: root.ready ? root.controller.years : []
                        currentIndex: root.ready ? root.controller.yearIndex : -1
                        onActivated: (index) => root.controller.selectYear(root.controller.years[index])
                    }

                    CashbookOptionsPanel {
                        Layout.fillWidth: true
                        controller: root.controller
                    }

                    BusyIndicator {
                        objectName: "yearProgress"
                        Layout.alignment: Qt.AlignHCenter
                        visible: root.ready && root.controller.yearState === "loading"
                        running: visible
                    }
                    LoadFailure {
                        Layout.fillWidth: true
                        visible: root.ready && root.controller.yearState === "error"
                        messageName: "yearError"
                        text: root.ready ? root.controller.yearError : ""
                        contextLabel: "Cashbook year"
                        error: root.ready ? root.controller.yearErrorDetail : null
                        onRetry: root.controller.reloadYear()
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        visible: root.ready && root.controller.yearState === "loaded"
                        spacing: 12

                        Button {
                            id: shareButton
                            objectName: "shareButton"
                            enabled: root.ready && root.controller.canShare
                            text: root.ready ? root.controller.shareLabel : ""
                            // The accent deepened until it reads on the button's own grey.
                            readonly property color ink: AppTheme.readableOn(AppTheme.primary, background ? background.color : AppTheme.surface)
                            contentItem: Row {
                                spacing: 8
                                BusyIndicator {
                                    width: 18
                                    height: 18
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: root.ready && root.controller.generating
                                    running: visible
                                }
                                Label {
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: !(root.ready && root.controller.generating)
                                    text: "\u21EA"
                                    font.pixelSize: 16
                                    color: shareButton.enabled ? shareButton.ink : AppTheme.disabledForeground
                                }
                                Label {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: shareButton.text
                                    color: shareButton.enabled ? shareButton.ink : AppTheme.disabledForeground
                                }
                            }
                            onClicked: root.controller.share()
                        }

                        Rectangle {
                            objectName: "cashbookCard"
                            Layout.fillWidth: true
                            implicitHeight: card.implicitHeight
                            radius: 12
                            color: AppTheme.surface
                            border.color: AppTheme.outlineVariant
                            clip: true

                            ColumnLayout {
                                id: card
                                width: parent.width
                                spacing: 0
                                CashbookTabBar {
                                    objectName: "cashbookTabBar"
                                    // Another year's tabs start again with "Summary" in view.
                                    readonly property string year: root.ready ? root.controller.shownYear : ""
                                    onYearChanged: showLastTab()
                                    Layout.fillWidth: true
                                    tabs: root.ready ? root.controller.tabs : []
                                    selected: root.ready ? root.controller.selectedTab : ""
                                    barColor: root.ready ? root.controller.tabBarColor : AppTheme.surfaceContainer
                                    onTabSelected: (tab) => root.controller.selectTab(tab)
                                }
                                Rectangle { Layout.fillWidth: true; height: 1; color: AppTheme.outlineVariant }
                                CashbookSummaryContent {
                                    Layout.fillWidth: true
                                    Layout.margins: 12
                                    visible: root.ready && root.controller.showingSummary
                                    summary: root.ready ? root.controller.summary : ({})
                                }
                                CashbookMonthContent {
                                    Layout.fillWidth: true
                                    Layout.margins: 12
                                    visible: root.ready && !root.controller.showingSummary
                                    month: root.ready ? root.controller.month : ({})
                                    editable: !(root.ready && root.controller.exampleOnly)
                                    onRowTapped: (income, row) => root.controller.openMonthRow(income, row)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
