#pragma once
// The folder dialog, asked for from C++ and shown by the window: pickFolder raises `open`,
// the window's FolderDialog answers with the chosen folder or with nothing. One process-wide
// instance, the QML singleton `FolderPicking` (FolderPickingSingleton), which also says where
// the screens' file dialogs open.
#include "base/exceptions.h"
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QUrl>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class QJSEngine;
class QQmlEngine;

namespace pq {

class FolderPicker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool open READ open NOTIFY openChanged)
    // Read when the dialog opens: the folder may have been made or removed since.
    Q_PROPERTY(QUrl startFolder READ startFolder NOTIFY openChanged)

public:
    using QObject::QObject;
    ~FolderPicker() override;

    // The chosen folder's local path, or none when the dialog was cancelled. A new request
    // answers an unanswered earlier one with none. Throws StateError when the dialog could
    // not be shown.
    QCoro::Task<std::optional<QString>> pickFolder();
    bool open() const { return _pending != nullptr; }
    // Where the dialog opens: the user's Downloads folder, or home when there is none. The
    // dialog's own default, the process's working folder, is nowhere a user keeps files.
    static QUrl startFolder();
    // Where the app's file dialogs open (receipts, photos, a logo): the user's Pictures folder,
    // or home when there is none, for the same reason.
    static QUrl picturesFolder();
    Q_INVOKABLE QUrl fileDialogFolder() const { return picturesFolder(); }
    // Called by the window's dialog; an empty or non-local address means cancelled.
    Q_INVOKABLE void answer(const QUrl &folder);
    // Called by the window when its dialog could not be shown (no dialog the desktop can
    // open): the request fails with unavailableText instead of waiting for an answer that
    // never comes.
    Q_INVOKABLE void refuse();

    static inline const UserWords unavailableText =
        u"Couldn't open a folder dialog on this desktop, so nothing was downloaded.";

signals:
    void openChanged();

private:
    void finish(std::optional<QString> folder, std::exception_ptr failure = nullptr);

    std::shared_ptr<QPromise<std::optional<QString>>> _pending;
};

FolderPicker &folderPicker();

// The QML singleton `FolderPicking` is the process's one picker. Declared on the class itself,
// the engine made a picker of its own with the default constructor, so the window listened to
// an object no request ever went to and a download waited for good.
struct FolderPickingSingleton
{
    Q_GADGET
    QML_FOREIGN(pq::FolderPicker)
    QML_NAMED_ELEMENT(FolderPicking)
    QML_SINGLETON

public:
    static FolderPicker *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);
};

} // namespace pq
