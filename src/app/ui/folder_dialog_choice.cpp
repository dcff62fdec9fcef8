#include "ui/folder_dialog_choice.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QUrl>
#include <QWindow>

namespace pq {

void FolderDialogChoice::setDialog(QObject *dialog)
{
    if (dialog == _dialog)
        return;
    if (_dialog)
        disconnect(_shown);
    _dialog = dialog;
    if (_dialog)
        _shown = connect(_dialog, SIGNAL(visibleChanged()), this, SLOT(follow()));
    emit dialogChanged();
}

void FolderDialogChoice::follow()
{
    if (!_dialog || !_dialog->property("visible").toBool())
        return;
    // Qt's dialog is the window's child while it shows, the request's before (its type is
    // private to Qt).
    QObject *fallback = nullptr;
    QObjectList candidates = _dialog->findChildren<QObject *>();
    if (auto *window = _dialog->property("parentWindow").value<QWindow *>())
        candidates += window->children();
    for (QObject *candidate : std::as_const(candidates))
        if (!fallback && candidate->inherits("QQuickFolderDialogImpl"))
            fallback = candidate;
    auto *list = fallback ? fallback->property("contentItem").value<QQuickItem *>() : nullptr;
    if (!list)
        return;
    if (fallback != _fallback) {
        if (_fallback)
            _fallback->disconnect(this);
        if (_list)
            _list->removeEventFilter(this);
        _fallback = fallback;
        _list = list;
        // Qt selects a subfolder of each folder entered before it says so: choose it after.
        connect(fallback, SIGNAL(currentFolderChanged(QUrl)), this, SLOT(chooseShownFolder()));
        list->installEventFilter(this);
    }
    chooseShownFolder();
}

void FolderDialogChoice::chooseShownFolder()
{
    if (!_fallback || !_list)
        return;
    // No subfolder highlighted (and none picked when the list has been read), the folder shown chosen.
    _list->setProperty("currentIndex", -1);
    _fallback->setProperty("selectedFolder", _fallback->property("currentFolder"));
    _list->forceActiveFocus();
}

bool FolderDialogChoice::eventFilter(QObject *watched, QEvent *event)
{
    // Return on the list itself (a subfolder that has the focus enters it, as Qt has it).
    if (watched == _list && _fallback && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && _fallback->property("selectedFolder").toUrl().isValid()) {
            QMetaObject::invokeMethod(_fallback, "accept");
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pq
