import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The rescan's progress, open exactly while its screen says so: a spinner with the text for a
// receipt of one page, else the page being read over a bar filled to it. Neither a tap outside
// nor the back key closes it; its screen does when the rescan ends.
AppDialog {
    id: dialog
    objectName: "rescanProgressDialog"
    property string text
    property bool showsBar: false
    property real progress: 0
    title: "Rescanning receipt"
    closePolicy: Popup.NoAutoClose
    width: 360
    contentItem: Item {
        implicitHeight: dialog.showsBar ? barColumn.implicitHeight : spinnerRow.implicitHeight
        RowLayout {
            id: spinnerRow
            visible: !dialog.showsBar
            spacing: 12
            BusyIndicator { Layout.preferredWidth: 20; Layout.preferredHeight: 20; running: parent.visible }
            Label { objectName: "rescanProgressText"; text: dialog.text; color: AppTheme.dialogTextColor }
        }
        ColumnLayout {
            id: barColumn
            width: parent.width
            visible: dialog.showsBar
            spacing: 12
            Label { objectName: "rescanPageText"; text: dialog.text; color: AppTheme.dialogTextColor }
            ProgressBar { objectName: "rescanProgressBar"; Layout.fillWidth: true; value: dialog.progress }
        }
    }
}
