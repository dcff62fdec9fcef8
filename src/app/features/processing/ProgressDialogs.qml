import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The modal progress dialogs of the processing screen, each open exactly while the controller
// says so: the rescan's page progress, and the one-line processing dialog.
// None can be closed by a tap outside or the back key; their owner closes them.
Item {
    id: root
    property ReceiptProcessingController controller
    readonly property bool ready: controller !== null

    RescanProgressDialog {
        visible: root.ready && root.controller.rescanDialogShowing
        text: root.ready ? root.controller.rescanText : ""
        showsBar: root.ready && root.controller.rescanShowsBar
        progress: root.ready ? root.controller.rescanProgress : 0
    }

    AppDialog {
        objectName: "processingDialog"
        closePolicy: Popup.NoAutoClose
        visible: root.ready && root.controller.processingMessage !== ""
        width: 360
        contentItem: RowLayout {
            spacing: 16
            BusyIndicator { Layout.preferredWidth: 20; Layout.preferredHeight: 20; running: parent.visible }
            Label {
                objectName: "processingDialogText"
                Layout.fillWidth: true
                text: root.ready ? root.controller.processingMessage : ""
                wrapMode: Text.Wrap
                color: AppTheme.dialogTextColor
            }
        }
    }
}
