/*
 * Turns a folder dialog shown by the window into an answer that C++ code can await. pickFolder
 * keeps a promise in _pending and signals openChanged; a dialog's answer, a refusal, a newer
 * request and the destructor all go through finish, which settles that promise and signals again.
 * At most one request is pending at a time.
 */
#include "platform/folder_picker.h"

#include "base/exceptions.h"
#include "platform/file_export.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QJSEngine>
#include <QStandardPaths>

namespace pq {

FolderPicker::~FolderPicker()
{
    finish(std::nullopt);
}

void FolderPicker::finish(std::optional<QString> folder, std::exception_ptr failure)
{
    // _pending is emptied before the promise is settled, so open() is already false when
    // openChanged goes out, and a second answer finds nothing to settle.
    std::shared_ptr<QPromise<std::optional<QString>>> pending = std::move(_pending);
    _pending.reset();
    if (!pending)
        return;
    if (failure)
        pending->setException(failure);
    else
        pending->addResult(std::move(folder));
    pending->finish();
    emit openChanged();
}

QCoro::Task<std::optional<QString>> FolderPicker::pickFolder()
{
    finish(std::nullopt);
    _pending = std::make_shared<QPromise<std::optional<QString>>>();
    _pending->start();
    // The future is taken before the signal: a listener that calls refuse() at once empties
    // _pending, yet the wait below still receives the failure.
    QFuture<std::optional<QString>> answered = _pending->future();
    emit openChanged();
    std::optional<QString> folder = co_await answered;
    co_return folder;
}

QUrl FolderPicker::startFolder()
{
    const QString downloads = userDownloadsFolder();
    return QUrl::fromLocalFile(QFileInfo(downloads).isDir() ? downloads : QDir::homePath());
}

QUrl FolderPicker::picturesFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return QUrl::fromLocalFile(!pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : QDir::homePath());
}

void FolderPicker::answer(const QUrl &folder)
{
    if (folder.isLocalFile() && !folder.toLocalFile().isEmpty())
        finish(folder.toLocalFile());
    else
        finish(std::nullopt);
}

void FolderPicker::refuse()
{
    finish(std::nullopt, std::make_exception_ptr(StateError(unavailableText)));
}

FolderPicker *FolderPickingSingleton::create(QQmlEngine *, QJSEngine *)
{
    // The process owns it; no engine may delete it.
    QJSEngine::setObjectOwnership(&folderPicker(), QJSEngine::CppOwnership);
    return &folderPicker();
}

FolderPicker &folderPicker()
{
    static FolderPicker picker;
    return picker;
}

} // namespace pq
