import QtQuick
import QtQuick.Controls
import Plumquill

// Shows what the message functions ask for: one dialog per request (answered when it closes)
// and the snack bar.
Item {
    id: host
    required property MessagePresenter presenter
    anchors.fill: parent
    z: 1000

    Component {
        id: dialogComponent
        MessageDialog {}
    }
    function show(id, kind, data) {
        const dialog = dialogComponent.createObject(Overlay.overlay, { requestId: id, kind: kind, request: data })
        dialog.answered.connect(function (requestId, value) {
            host.presenter.answer(requestId, value)
            dialog.destroy()
        })
        dialog.open()
    }
    Connections {
        target: host.presenter
        function onDialogRequested(id, kind, data) { host.show(id, kind, data) }
    }
    Component.onCompleted: {
        const waiting = presenter.pendingDialogList()
        for (let i = 0; i < waiting.length; ++i)
            show(waiting[i].id, waiting[i].kind, waiting[i].data)
    }

    // Over the popup layer, not in the page: a notice raised while a modal dialog is open (a
    // copy from the dialog's banner) would otherwise sit under the dialog's dimming, greyed out
    // and out of reach. Beside the layer rather than in it, so the layer still shows only while
    // a popup is open.
    SnackBarHost {
        objectName: "snackBarHost"
        presenter: host.presenter
        parent: Overlay.overlay ? Overlay.overlay.parent : host
        z: Overlay.overlay ? Overlay.overlay.z + 1 : 0
    }
}
