import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Vehicle Logbook": totals, trips newest first (queued ones marked), export, unit and reset.
Rectangle {
    id: root
    objectName: "logbookScreen"
    property LogbookController controller
    readonly property bool ready: controller !== null
    color: AppTheme.surface

    // The dialogs follow the controller; a popup closed by the user would break a binding.
    function syncDialogs() {
        const c = root.controller
        show(pendingDialog, c !== null && c.pendingPromptVisible)
        show(unitDialog, c !== null && c.unitPromptVisible)
        show(progressDialog, c !== null && c.progressText !== "")
    }
    function show(dialog, wanted) {
        if (wanted && !dialog.opened)
            dialog.open()
        else if (!wanted && dialog.visible)
            dialog.close()
    }
    onControllerChanged: syncDialogs()
    Connections {
        target: root.controller
        function onPendingPromptChanged() { root.syncDialogs() }
        function onUnitPromptChanged() { root.syncDialogs() }
        function onProgressChanged() { root.syncDialogs() }
    }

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
                anchors.rightMargin: 4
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
                    text: "Vehicle Logbook"
                    font.pixelSize: 20
                    color: AppTheme.appBarForeground
                }
                AppBarAction {
                    objectName: "logbookMenuButton"
                    glyph: "\u22EE"
                    tip: "More"
                    onClicked: logbookMenu.open()
                    Menu {
                        id: logbookMenu
                        objectName: "logbookMenu"
                        // As wide as its longest item (the style's fixed width cuts the texts
                        // short), opening leftwards from the button at the window's edge.
                        width: Math.max(implicitWidth, changeUnitItem.implicitWidth, resetLogbookItem.implicitWidth)
                        x: parent.width - width
                        y: parent.height
                        MenuItem {
                            id: changeUnitItem
                            objectName: "changeUnitItem"
                            text: "Change Distance Unit"
                            onTriggered: root.controller.changeDistanceUnit()
                        }
                        MenuItem {
                            id: resetLogbookItem
                            objectName: "resetLogbookItem"
                            text: "Reset Logbook"
                            onTriggered: root.controller.resetLogbook()
                        }
                    }
                }
            }
        }

        Loader {
            Layout.fillWidth: true
            Layout.margins: 12
            active: root.ready && root.controller.hasError
            visible: active
            sourceComponent: ErrorDetailBanner {
                objectName: "logbookError"
                contextLabel: "Vehicle Logbook"
                error: root.controller.error
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 520)
                visible: root.ready && root.controller.listState === "loading"
                spacing: 12
                BusyIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    running: parent.visible
                }
                PlainLabel {
                    objectName: "loadingText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: "Loading your Vehicle Logbook…"
                    color: AppTheme.onSurface
                }
                PlainLabel {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: "The first time can take a little longer while your Vehicle Logbook spreadsheet is set up."
                    color: AppTheme.onSurfaceVariant
                }
            }

            ListView {
                id: tripList
                objectName: "tripList"
                anchors.fill: parent
                anchors.bottomMargin: 72
                visible: root.ready && root.controller.listState !== "loading"
                clip: true
                spacing: 8
                model: root.ready ? root.controller.trips : null
                ScrollBar.vertical: ScrollBar {}
                header: ColumnLayout {
                    width: tripList.width
                    spacing: 8
                    PlainLabel {
                        objectName: "listMessage"
                        Layout.fillWidth: true
                        Layout.margins: 16
                        horizontalAlignment: Text.AlignHCenter
                        visible: root.ready && root.controller.listMessage !== "" && root.controller.listState !== "error"
                        text: root.ready ? root.controller.listMessage : ""
                        color: AppTheme.onSurfaceVariant
                    }
                    LoadFailure {
                        Layout.fillWidth: true
                        Layout.margins: 16
                        visible: root.ready && root.controller.listState === "error"
                        horizontalAlignment: Text.AlignHCenter
                        text: root.ready ? root.controller.listMessage : ""
                        contextLabel: "Load trips"
                        error: root.ready ? root.controller.loadErrorDetail : null
                        onRetry: root.controller.retryLoad()
                    }
                    PlainLabel {
                        objectName: "queueNote"
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        visible: root.ready && root.controller.queueNote !== ""
                        text: root.ready ? root.controller.queueNote : ""
                        color: AppTheme.error
                    }
                    Rectangle {
                        objectName: "summaryCard"
                        Layout.fillWidth: true
                        Layout.margins: 12
                        Layout.preferredHeight: 96
                        visible: root.ready && root.controller.showSummary
                        radius: 12
                        color: AppTheme.surfaceContainer
                        RowLayout {
                            anchors.fill: parent
                            anchors.margins: 12
                            SummaryStat {
                                Layout.fillWidth: true
                                label: "Business"
                                // The theme's green darkened: readable on the light card.
                                labelColor: Qt.darker(AppTheme.green, 1.6)
                                distance: root.ready ? root.controller.businessDistance : ""
                                share: root.ready ? root.controller.businessShare : ""
                                prefix: "business"
                            }
                            Rectangle {
                                Layout.fillHeight: true
                                Layout.preferredWidth: 1
                                color: AppTheme.outlineVariant
                            }
                            SummaryStat {
                                Layout.fillWidth: true
                                label: "Personal"
                                labelColor: AppTheme.outline
                                distance: root.ready ? root.controller.personalDistance : ""
                                share: root.ready ? root.controller.personalShare : ""
                                prefix: "personal"
                            }
                        }
                    }
                }
                delegate: Rectangle {
                    id: card
                    required property string tripId
                    required property string dateText
                    required property string typeLabel
                    required property bool business
                    required property string readingsText
                    required property string description
                    required property bool pending
                    required property bool unreadable
                    required property bool editable
                    required property string editTooltip
                    objectName: "trip_" + tripId
                    x: 12
                    width: tripList.width - 24
                    height: cardColumn.implicitHeight + 24
                    radius: 12
                    color: AppTheme.surfaceContainer
                    border.width: 1
                    border.color: AppTheme.outlineVariant
                    ColumnLayout {
                        id: cardColumn
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 4
                        RowLayout {
                            Layout.fillWidth: true
                            Label {
                                objectName: "tripDate"
                                Layout.fillWidth: true
                                text: card.dateText
                                font.pixelSize: 16
                                font.weight: Font.Medium
                                color: card.unreadable ? AppTheme.error : AppTheme.onSurface
                            }
                            AppBarAction {
                                objectName: "editTrip"
                                glyph: "\u270E"
                                glyphColor: AppTheme.onSurface
                                tip: card.editTooltip
                                enabled: card.editable
                                onClicked: root.controller.editTrip(card.tripId)
                            }
                            AppBarAction {
                                objectName: "deleteTrip"
                                glyph: "\uD83D\uDDD1"
                                glyphColor: AppTheme.onSurface
                                tip: "Delete"
                                onClicked: root.controller.deleteTrip(card.tripId)
                            }
                            Rectangle {
                                implicitWidth: chipLabel.implicitWidth + 20
                                implicitHeight: 26
                                radius: 13
                                color: "transparent"
                                border.width: 1
                                // The theme's green darkened: readable on the light card.
                                border.color: card.business ? Qt.darker(AppTheme.green, 1.6) : AppTheme.outline
                                Label {
                                    id: chipLabel
                                    objectName: "tripType"
                                    anchors.centerIn: parent
                                    text: card.typeLabel
                                    font.pixelSize: 12
                                    color: card.business ? Qt.darker(AppTheme.green, 1.6) : AppTheme.outline
                                }
                            }
                        }
                        Label {
                            objectName: "tripReadings"
                            text: card.readingsText
                            color: AppTheme.onSurface
                        }
                        PlainLabel {
                            Layout.fillWidth: true
                            visible: card.description !== ""
                            text: card.description
                            color: AppTheme.onSurfaceVariant
                        }
                        Label {
                            objectName: "pendingMark"
                            visible: card.pending
                            text: "\u2601\u0338 Pending sync"
                            font.pixelSize: 12
                            color: AppTheme.onSurfaceVariant
                        }
                    }
                }
            }

            LiftButton {
                objectName: "addTripButton"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 16
                visible: root.ready && root.controller.canAddTrip
                text: "+ Add Trip"
                onClicked: root.controller.addTrip()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 64
            color: AppTheme.surfaceContainer
            RowLayout {
                anchors.fill: parent
                anchors.margins: 10
                spacing: 12
                LiftOutlinedButton {
                    objectName: "emailButton"
                    Layout.fillWidth: true
                    text: "Email"
                    onClicked: root.controller.email()
                }
                LiftOutlinedButton {
                    objectName: "downloadButton"
                    Layout.fillWidth: true
                    text: "Download"
                    onClicked: root.controller.download()
                }
            }
        }
    }

    // Each text spans the stat's width, centred in it: sized by the layout from its text
    // alone, a figure that changed after the first layout kept its old, narrower box.
    component SummaryStat: ColumnLayout {
        property string label
        property color labelColor
        property string distance
        property string share
        property string prefix
        spacing: 2
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: parent.label
            font.weight: Font.Medium
            color: parent.labelColor
        }
        Label {
            objectName: parent.prefix + "Distance"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: parent.distance
            font.pixelSize: 20
            color: AppTheme.onSurface
        }
        Label {
            objectName: parent.prefix + "Share"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: parent.share
            color: AppTheme.onSurfaceVariant
        }
    }

    AppDialog {
        id: pendingDialog
        objectName: "pendingDialog"
        title: root.ready ? root.controller.pendingPromptTitle : ""
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        width: Math.min(root.width - 48, 520)
        onClosed: if (root.ready && root.controller.pendingPromptVisible) root.controller.answerPendingPrompt("cancel")
        // Named on the content: a popup itself is no item of the window's tree.
        contentItem: PlainLabel {
            objectName: "pendingPrompt"
            text: root.ready ? root.controller.pendingPromptText : ""
            color: AppTheme.dialogTextColor
        }
        // In one row where the dialog is wide enough; on a narrow window the answers stack at
        // its right, Sync now last, rather than running past its side.
        footer: Item {
            implicitHeight: pendingAnswers.implicitHeight + 16
            GridLayout {
                id: pendingAnswers
                readonly property bool oneRow: pendingCancel.implicitWidth + pendingContinue.implicitWidth
                                               + pendingSyncNow.implicitWidth + 2 * columnSpacing + 32 <= pendingDialog.width
                anchors.right: parent.right
                anchors.rightMargin: 16
                columns: oneRow ? 3 : 1
                columnSpacing: 4
                rowSpacing: 0
                AppTextButton {
                    id: pendingCancel
                    objectName: "pendingCancel"
                    Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                    text: "Cancel"
                    foregroundColor: AppTheme.primary
                    onClicked: root.controller.answerPendingPrompt("cancel")
                }
                AppTextButton {
                    id: pendingContinue
                    objectName: "pendingContinue"
                    Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                    text: "Continue anyway"
                    foregroundColor: AppTheme.primary
                    onClicked: root.controller.answerPendingPrompt("continue")
                }
                LiftButton {
                    id: pendingSyncNow
                    objectName: "pendingSyncNow"
                    Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                    text: "Sync now"
                    onClicked: root.controller.answerPendingPrompt("sync")
                }
            }
        }
    }

    AppDialog {
        id: unitDialog
        objectName: "unitDialog"
        title: "Kilometres or miles?"
        closePolicy: Popup.NoAutoClose
        width: Math.min(root.width - 48, 520)
        contentItem: ColumnLayout {
            objectName: "unitPrompt"
            spacing: 8
            PlainLabel {
                Layout.fillWidth: true
                text: "How does your vehicle measure distance? This decides how the Vehicle Logbook labels every reading — you can change it later from this screen's own menu."
                color: AppTheme.dialogTextColor
            }
            RadioButton {
                objectName: "unitKilometres"
                text: "Kilometres"
                checked: root.ready && root.controller.unitPromptChoice === "kilometres"
                onClicked: root.controller.setUnitPromptChoice("kilometres")
            }
            RadioButton {
                objectName: "unitMiles"
                text: "Miles"
                checked: root.ready && root.controller.unitPromptChoice === "miles"
                onClicked: root.controller.setUnitPromptChoice("miles")
            }
        }
        footer: DialogButtonBox {
            alignment: Qt.AlignRight
            background: null
            LiftButton {
                objectName: "unitContinue"
                text: "Continue"
                onClicked: root.controller.confirmUnitPrompt()
            }
        }
    }

    AppDialog {
        id: progressDialog
        objectName: "progressDialog"
        closePolicy: Popup.NoAutoClose
        contentItem: RowLayout {
            objectName: "progressContent"
            spacing: 16
            BusyIndicator { running: true }
            Label {
                objectName: "progressText"
                text: root.ready ? root.controller.progressText : ""
                color: AppTheme.dialogTextColor
            }
        }
    }
}
