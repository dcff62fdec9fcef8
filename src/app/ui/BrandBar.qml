import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import Plumquill

// The brand line: the logo at the text's size, the title and an optional subtitle under it.
ColumnLayout {
    id: root
    property string title: "Plumquill"
    property string subtitle: ""
    property font font: Qt.application.font
    property color color: AppTheme.onSurface
    readonly property real logoSize: font.pixelSize > 0 ? font.pixelSize : 20
    spacing: 0

    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 8
        AppLogoMark { size: root.logoSize }
        Label {
            Layout.fillWidth: true
            text: root.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: root.font
            color: root.color
        }
    }
    Label {
        objectName: "brandSubtitle"
        visible: root.subtitle !== ""
        Layout.fillWidth: true
        text: root.subtitle
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: root.logoSize * 0.6
        color: root.color
    }
}
