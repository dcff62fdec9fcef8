import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// A screen that is not built yet; it says plainly what it is.
Rectangle {
    id: root
    property var controller: null
    property string title
    property string description
    property bool showBack: false
    color: AppTheme.surface

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(root.width - 48, 520)
        spacing: 12
        AppLogoMark { size: 56; Layout.alignment: Qt.AlignHCenter }
        Label {
            objectName: "placeholderTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: root.title
            textFormat: Text.PlainText
            font.pixelSize: 24
            color: AppTheme.onSurface
        }
        PlainLabel {
            objectName: "placeholderDescription"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: root.description
            color: AppTheme.onSurfaceVariant
        }
        AppTextButton {
            visible: root.showBack
            Layout.alignment: Qt.AlignHCenter
            text: "Back"
            iconName: "arrow_left"
            onClicked: Navigator.pop()
        }
    }
}
