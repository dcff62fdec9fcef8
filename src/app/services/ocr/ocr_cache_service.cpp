/*
 * Combines a local store and Drive into one cache of OCR entries. Reads try the local store first
 * and copy a Drive hit back into it; writes go to both, but only the Drive outcome is reported.
 * Local writes run detached, so a caller never waits for them, and the local store must outlive
 * them. Drive errors become an empty or false result, except for the folder listing in clearAll.
 */
#include "services/ocr/ocr_cache_service.h"

#include "base/run_detached.h"

namespace pq {

namespace {

QString driveName(const QString &fileId)
{
    return fileId + QStringLiteral(".json");
}

// The local tier is written in the background; its failures are already silent.
QCoro::Task<> writeLocally(OcrResultsCache *local, QString fileId, OcrCacheEntry entry)
{
    co_await local->write(std::move(fileId), std::move(entry));
}

} // namespace

OcrCacheService::OcrCacheService(DriveService &drive, OcrResultsCache &local)
    : _drive(drive)
    , _local(local)
{
}

QCoro::Task<std::optional<OcrCacheEntry>> OcrCacheService::read(QString fileId, QString cacheFolderId)
{
    const auto local = co_await _local.read(fileId);
    // A local entry of another schema version counts as a miss, and a usable Drive copy then
    // replaces it.
    if (local && local->schemaVersion == OcrCacheEntry::currentSchemaVersion)
        co_return local;
    try {
        QString name = driveName(fileId);
        const auto driveId = co_await _drive.findFileIdByName(std::move(name), cacheFolderId);
        if (!driveId)
            co_return std::nullopt;
        QString id = *driveId;
        const QByteArray bytes = co_await _drive.downloadFileBytes(std::move(id));
        auto entry = OcrCacheEntry::fromJsonBytes(bytes);
        if (!entry || entry->schemaVersion != OcrCacheEntry::currentSchemaVersion)
            co_return std::nullopt;
        // The entry is copied into the background write, so it can still be returned below without
        // waiting for the disk.
        runDetached(writeLocally(&_local, fileId, *entry));
        co_return entry;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<bool> OcrCacheService::write(QString fileId, OcrCacheEntry entry, QString cacheFolderId)
{
    // Started before the Drive work, so the local copy does not depend on Drive being reachable.
    runDetached(writeLocally(&_local, fileId, entry));
    try {
        QByteArray bytes = entry.toJsonBytes();
        QString name = driveName(fileId);
        // Drive allows several files of the same name in one folder, so the existing file is
        // looked up and updated instead of uploading a second one.
        const auto existing = co_await _drive.findFileIdByName(name, cacheFolderId);
        if (existing) {
            QString id = *existing;
            co_await _drive.updateFileBytes(std::move(bytes), std::move(id));
        } else {
            QString mimeType = QString(DriveMimeTypes::json);
            co_await _drive.uploadFile(std::move(bytes), std::move(name), std::move(mimeType), std::move(cacheFolderId));
        }
        co_return true;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<> OcrCacheService::remove(QString fileId, QString cacheFolderId)
{
    // The local copy goes first, and a Drive failure afterwards does not bring it back.
    co_await _local.remove(fileId);
    try {
        QString name = driveName(fileId);
        const auto existing = co_await _drive.findFileIdByName(std::move(name), std::move(cacheFolderId));
        if (existing) {
            QString id = *existing;
            co_await _drive.trashFile(std::move(id));
        }
    } catch (...) {
    }
}

QCoro::Task<int> OcrCacheService::clearAll(QString cacheFolderId)
{
    co_await _local.clearAll();
    // A folder that cannot be listed is a failure, not an empty cache: saying "cleared" would
    // leave the shared copies in place behind a success message.
    const QList<DriveFileSummary> files = co_await _drive.listFiles(std::move(cacheFolderId));
    int moved = 0;
    for (const DriveFileSummary &file : files) {
        // Each file has its own try block, so one failure does not stop the rest: with five files
        // and one failure, the result is 4.
        try {
            QString id = file.id;
            co_await _drive.trashFile(std::move(id));
            ++moved;
        } catch (...) {
        }
    }
    co_return moved;
}

} // namespace pq
