import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// "Manage Clients": saved clients, added and edited in a dialog.
Rectangle {
    id: root
    objectName: "clientsScreen"
    property ClientsScreenController controller
    readonly property bool ready: controller !== null
    readonly property bool busy: ready && controller.busy
    color: AppTheme.surface

    component DialogField: TextField {
        property string field
        objectName: "clientField_" + field
        Layout.fillWidth: true
        text: root.ready && root.controller.dialogOpen ? root.controller.dialogFields[field] || "" : ""
        onTextEdited: root.controller.setDialogField(field, text)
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
                anchors.rightMargin: 8
                AppBarAction {
                    objectName: "backButton"
                    glyph: "\u2190"
                    tip: "Back"
                    onClicked: Navigator.pop()
                }
                Label {
                    objectName: "screenTitle"
                    Layout.fillWidth: true
                    text: "Manage Clients"
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    color: AppTheme.appBarForeground
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            BusyIndicator {
                anchors.centerIn: parent
                visible: root.ready && root.controller.listState === "loading"
                running: visible
            }
            LoadFailure {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 520)
                horizontalAlignment: Text.AlignHCenter
                visible: root.ready && root.controller.listState === "error"
                text: root.ready ? root.controller.loadError : ""
                contextLabel: "Clients"
                error: root.ready ? root.controller.loadErrorDetail : null
                onRetry: root.controller.retryLoad()
            }
            ListView {
                id: list
                objectName: "clientList"
                anchors.fill: parent
                anchors.margins: 16
                visible: root.ready && root.controller.listState === "list"
                clip: true
                spacing: 4
                model: root.ready ? root.controller.clients : null
                header: ColumnLayout {
                    width: list.width
                    PlainLabel {
                        Layout.fillWidth: true
                        text: "Save a client's details once and pick them from Create Invoice next time \u2014 their address, email, and business number get filled in automatically."
                        font.pixelSize: 13
                        color: AppTheme.onSurfaceVariant
                    }
                    PlainLabel {
                        objectName: "noClients"
                        visible: list.count === 0
                        text: "No clients yet."
                        color: AppTheme.onSurfaceVariant
                    }
                }
                footer: ColumnLayout {
                    width: list.width
                    ProgressBar { Layout.fillWidth: true; visible: root.busy; indeterminate: true }
                    ErrorDetailBanner {
                        objectName: "clientBanner"
                        Layout.fillWidth: true
                        visible: root.ready && root.controller.hasError
                        contextLabel: "Client update"
                        error: root.controller.error
                    }
                    Item { width: 1; height: 80 }
                }
                delegate: ItemDelegate {
                    required property string name
                    required property string subtitle
                    objectName: "client_" + name
                    width: list.width
                    enabled: !root.busy
                    onClicked: root.controller.editClient(name)
                    contentItem: RowLayout {
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            // Filling the width keeps the two actions at the row's end when there
                            // is no subtitle (a layout only grows as far as its children can).
                            Label {
                                objectName: "clientName"
                                Layout.fillWidth: true
                                text: name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 15
                                color: AppTheme.onSurface
                            }
                            Label {
                                Layout.fillWidth: true
                                visible: subtitle !== ""
                                text: subtitle
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: AppTheme.onSurfaceVariant
                            }
                        }
                        AppBarAction {
                            objectName: "editClient"
                            glyph: "\u270E"
                            tip: "Edit"
                            glyphColor: AppTheme.onSurfaceVariant
                            enabled: !root.busy
                            onClicked: root.controller.editClient(name)
                        }
                        AppBarAction {
                            objectName: "deleteClient"
                            iconName: "delete"
                            tip: "Delete"
                            glyphColor: AppTheme.onSurfaceVariant
                            enabled: !root.busy
                            onClicked: root.controller.deleteClient(name)
                        }
                    }
                }
            }
        }
    }

    LiftButton {
        objectName: "addClientButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        iconName: "add"
        text: ""
        enabled: root.ready && !root.busy
        onClicked: root.controller.addClient()
    }

    AppDialog {
        id: clientDialog
        objectName: "clientDialog"
        visible: root.ready && root.controller.dialogOpen
        title: root.ready ? root.controller.dialogTitle : ""
        width: Math.min(root.width - 32, 520)
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onRejected: root.controller.cancelDialog()
        // The window keeps the dialog inside it: on a short one the fields scroll and the
        // buttons stay below them.
        contentItem: Flickable {
            implicitHeight: clientForm.implicitHeight
            contentWidth: width
            contentHeight: clientForm.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            ColumnLayout {
                id: clientForm
                width: clientDialog.availableWidth
                spacing: 4
                RequiredFieldLabel { text: "Name *"; color: AppTheme.dialogTextColor }
                DialogField { field: "name" }
                Label { text: "Address line 1"; color: AppTheme.dialogTextColor }
                DialogField { field: "addressLine1" }
                Label { text: "Address line 2"; color: AppTheme.dialogTextColor }
                DialogField { field: "addressLine2"; placeholderText: "Optional" }
                Label { text: "City"; color: AppTheme.dialogTextColor }
                DialogField { field: "city" }
                RowLayout {
                    Layout.fillWidth: true
                    ColumnLayout {
                        Label { text: "State"; color: AppTheme.dialogTextColor }
                        DialogField { field: "state" }
                    }
                    ColumnLayout {
                        Label { text: "Postcode"; color: AppTheme.dialogTextColor }
                        DialogField { field: "postcode" }
                    }
                }
                Label { text: "Email"; color: AppTheme.dialogTextColor }
                DialogField { field: "email" }
                PlainLabel {
                    objectName: "businessNumberLabel"
                    Layout.fillWidth: true
                    text: root.ready ? root.controller.businessNumberLabel : ""
                    color: AppTheme.dialogTextColor
                }
                DialogField { field: "businessNumber" }
            }
        }
        footer: RowLayout {
            Item { Layout.fillWidth: true }
            AppTextButton {
                objectName: "clientCancel"
                Layout.bottomMargin: 16
                text: "Cancel"
                foregroundColor: AppTheme.dialogTextColor
                onClicked: root.controller.cancelDialog()
            }
            LiftButton {
                objectName: "clientSave"
                Layout.rightMargin: 24
                Layout.bottomMargin: 16
                text: "Save"
                onClicked: root.controller.saveDialog()
            }
        }
    }
}
