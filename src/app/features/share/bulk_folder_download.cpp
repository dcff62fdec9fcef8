#include "features/share/bulk_folder_download.h"

#include "base/error_info.h"
#include "base/join_tasks.h"
#include "platform/file_export.h"

namespace pq {

namespace {

QCoro::Task<> listInto(std::shared_ptr<DriveService> drive, QString folderId,
                       std::shared_ptr<QList<DriveFileSummary>> out)
{
    *out = co_await drive->listFilesRecursive(std::move(folderId));
}

// The bytes and the name and type to write them under.
struct FetchedFile
{
    QByteArray bytes;
    QString name;
    QString mimeType;
};

QCoro::Task<FetchedFile> fetch(std::shared_ptr<DriveService> drive, DriveFileSummary file)
{
    if (file.mimeType == DriveMimeTypes::spreadsheet) {
        QString id = file.id;
        QByteArray bytes = co_await drive->exportSheetAsXlsx(std::move(id));
        co_return FetchedFile{bytes, file.name + QStringLiteral(".xlsx"), QString(DriveMimeTypes::xlsx)};
    }
    QString id = file.id;
    QByteArray bytes = co_await drive->downloadFileBytes(std::move(id));
    co_return FetchedFile{bytes, file.name, file.mimeType};
}

} // namespace

BulkFolderDownload::BulkFolderDownload(QString label, QObject *parent)
    : QObject(parent)
    , _label(std::move(label))
    , _closed(std::make_shared<QPromise<void>>())
{
    _closed->start();
}

BulkFolderDownload::~BulkFolderDownload()
{
    if (!_closed->future().isFinished())
        _closed->finish();
}

QString BulkFolderDownload::statusText() const
{
    if (!_listingError.isEmpty())
        return QStringLiteral("Couldn't list the files: ") + _listingError;
    if (lookingForFiles())
        return QStringLiteral("Looking for files\u2026");
    if (!_finished)
        return QStringLiteral("%1 of %2 files downloaded\u2026").arg(_processed).arg(_total);
    if (_failed > 0)
        return QStringLiteral("Done \u2014 %1 of %2 downloaded, %3 failed.").arg(_processed).arg(_total).arg(_failed);
    return QStringLiteral("Done \u2014 %1 file%2 downloaded.")
        .arg(QString::number(_processed), _processed == 1 ? QString() : QStringLiteral("s"));
}

void BulkFolderDownload::act()
{
    if (_finished) {
        if (!_closed->future().isFinished())
            _closed->finish();
        return;
    }
    cancel();
}

void BulkFolderDownload::cancel()
{
    if (_cancelled || _finished)
        return;
    _cancelled = true;
    emit changed();
}

void BulkFolderDownload::finish()
{
    _finished = true;
    emit changed();
}

QCoro::Task<> BulkFolderDownload::run(QPointer<BulkFolderDownload> self, std::shared_ptr<DriveService> drive,
                                      std::shared_ptr<FileExport> files, QStringList folderIds, QString folderUri)
{
    QList<std::shared_ptr<QList<DriveFileSummary>>> listed;
    std::vector<QCoro::Task<>> listings;
    for (const QString &folderId : folderIds) {
        auto out = std::make_shared<QList<DriveFileSummary>>();
        listed.append(out);
        QString id = folderId;
        listings.push_back(listInto(drive, std::move(id), out));
    }
    std::optional<QString> listingError;
    try {
        co_await joinTasks(std::move(listings));
    } catch (...) {
        listingError = errorBannerMessage(ErrorInfo::current());
    }
    if (!self)
        co_return;
    if (listingError) {
        // Nothing to download: the dialog must become closable with the reason.
        self->_listingError = listingError->isEmpty() ? QStringLiteral("unknown error") : *listingError;
        self->finish();
        co_return;
    }
    QList<DriveFileSummary> all;
    for (const auto &list : listed)
        all += *list;
    self->_total = int(all.size());
    emit self->changed();

    for (const DriveFileSummary &file : all) {
        if (self->_cancelled)
            break;
        bool failed = false;
        try {
            DriveFileSummary wanted = file;
            const FetchedFile fetched = co_await fetch(drive, std::move(wanted));
            QByteArray bytes = fetched.bytes;
            QString name = fetched.name;
            QString mimeType = fetched.mimeType;
            QString folder = folderUri;
            co_await files->downloadBytesToTree(std::move(bytes), std::move(name), std::move(mimeType),
                                                std::move(folder));
        } catch (...) {
            failed = true;
        }
        if (!self)
            co_return;
        if (failed)
            ++self->_failed;
        ++self->_processed;
        emit self->changed();
    }
    self->finish();
}

} // namespace pq
