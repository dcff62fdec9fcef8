import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Plumquill

// The app's modal alert: navy background, elevation, white title and content text.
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
