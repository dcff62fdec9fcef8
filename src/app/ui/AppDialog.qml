import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Plumquill

// The app's modal alert: navy background, white title and content text. The surface is drawn
// here rather than left to the style, whose elevation layer leaves it out where the layer cannot
// render, so every host shows the text on the dialog's own colour.
Dialog {
    id: dialog
    modal: true
    anchors.centerIn: Overlay.overlay
    padding: 24
    topPadding: 12
    Material.theme: Material.Dark
    Material.background: AppTheme.dialogBackground
    Material.foreground: AppTheme.dialogTextColor
    Material.accent: AppTheme.primary
    Material.elevation: 8

    background: Rectangle {
        objectName: "dialogSurface"
        color: AppTheme.dialogBackground
        radius: 8
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.14)
    }

    header: Label {
        objectName: "dialogTitle"
        visible: dialog.title !== ""
        text: dialog.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        padding: 24
        bottomPadding: 0
        font.pixelSize: 24
        color: AppTheme.dialogTextColor
    }
}
