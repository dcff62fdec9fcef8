import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import Plumquill

// The root view: one window on the blue theme whose pages follow the router's page stack, with
// the message host (dialogs and snack bar) over them.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "Plumquill"
    width: 1100
    height: 760
    // The narrowest the screens are laid out for (every screen has a one-column form by then).
    minimumWidth: 360
    minimumHeight: 480
    visible: true
    color: AppTheme.surface
    locale: Qt.locale("en_US")

    Material.theme: Material.Light
    Material.primary: AppTheme.primary
    Material.accent: AppTheme.primary
    Material.background: AppTheme.surface
    Material.foreground: AppTheme.onSurface

    StackView {
        id: stack
        objectName: "pageStack"
        anchors.fill: parent

        // Mirrors Navigator.pages: keeps the common bottom of the stack, pops the rest and pushes
        // the new pages, without transitions.
        function sync() {
            const pages = Navigator.pages
            let keep = 0
            while (keep < stack.depth && keep < pages.length
                   && stack.get(keep, StackView.DontLoad).page === pages[keep])
                ++keep
            if (keep === 0) {
                stack.clear(StackView.Immediate)
            } else if (keep < stack.depth) {
                stack.pop(stack.get(keep - 1, StackView.DontLoad), StackView.Immediate)
            }
            for (let i = keep; i < pages.length; ++i)
                stack.push(pageView, { page: pages[i] }, StackView.Immediate)
        }
        Component.onCompleted: sync()
        Connections {
            target: Navigator
            function onPagesChanged() { stack.sync() }
        }
    }

    Component {
        id: pageView
        Loader {
            id: loader
            property RouterPage page
            objectName: "page:" + (page ? page.name : "")
            Component.onCompleted: loader.setSource(page.component, { controller: page.controller })
        }
    }

    MessageHost {
        presenter: Messages
    }

    // Asked for by FileExport.pickFolder (a download into a folder of the user's choice).
    FolderDialog {
        id: folderDialog
        objectName: "folderDialog"
        title: "Choose a folder"
        onAccepted: FolderPicking.answer(folderDialog.selectedFolder)
        onRejected: FolderPicking.answer("")
    }
    FolderDialogChoice {
        dialog: folderDialog
    }
    Connections {
        target: FolderPicking
        function onOpenChanged() {
            if (!FolderPicking.open)
                return
            folderDialog.currentFolder = FolderPicking.startFolder
            folderDialog.open()
            // No dialog the desktop can show (no portal, no window manager): nothing would
            // ever answer, so the request fails at once instead of waiting for good.
            if (!folderDialog.visible)
                FolderPicking.refuse()
        }
    }
}
