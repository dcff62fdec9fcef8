import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// Under a settings editor's controls: a spinner while a change is being saved, and the error
// of the last change that failed, labelled with the editor's context.
ColumnLayout {
    id: footer
    property SettingsEditorController controller
    property string contextLabel
    Layout.fillWidth: true
    spacing: 8

    BusyIndicator {
        objectName: "savingIndicator"
        Layout.alignment: Qt.AlignHCenter
        visible: footer.controller !== null && footer.controller.busy
        running: visible
    }
    Loader {
        Layout.fillWidth: true
        active: footer.controller !== null && footer.controller.hasError
        visible: active
        sourceComponent: ErrorDetailBanner {
            objectName: "saveError"
            contextLabel: footer.contextLabel
            error: footer.controller.error
        }
    }
}
