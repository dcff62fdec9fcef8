import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plumquill

// The frame of every settings screen: the app bar with Back and the title, and a centred
// column that scrolls. Children go into the column.
Rectangle {
    id: page
    property string title
    default property alias content: body.data
    property alias scroller: scroller
    // A list screen fills the height itself instead of scrolling the column.
    property bool scrolls: true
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
                    text: page.title
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    elide: Text.ElideRight
                    color: AppTheme.appBarForeground
                }
            }
        }

        Flickable {
            id: scroller
            objectName: "settingsScroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            interactive: page.scrolls
            contentWidth: width
            contentHeight: page.scrolls ? body.implicitHeight + 48 : height
            ScrollBar.vertical: ScrollBar { visible: page.scrolls }

            ColumnLayout {
                id: body
                x: Math.max(16, (scroller.width - width) / 2)
                y: 16
                width: Math.min(scroller.width - 32, 720)
                height: page.scrolls ? implicitHeight : scroller.height - 32
                spacing: 8
            }
        }
    }
}
