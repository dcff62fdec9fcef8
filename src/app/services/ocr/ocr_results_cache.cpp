/*
 * Stores OCR entries as JSON files named after the receipt's file id. Reading, writing and
 * removing first obtain the folder and check the id, and quietly do nothing when either fails. A
 * successful write is followed by a trim that keeps the number of files bounded.
 */
#include "services/ocr/ocr_results_cache.h"

#include "services/diagnostics/diagnostic_log.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace pq {

namespace {
QString entryFileName(const QString &fileId)
{
    return fileId + QStringLiteral(".json");
}
} // namespace

FileOcrResultsCache::FileOcrResultsCache(DocumentsDirectoryLocator documents)
    : _documents(std::move(documents))
{
}

std::optional<QString> FileOcrResultsCache::folder()
{
    // The remembered path is tested on disk each time, so a folder deleted while the app runs is
    // created again. A failed attempt leaves nothing remembered, and the next call retries.
    if (_folder && QDir(*_folder).exists())
        return _folder;
    _folder = ensureCacheFolder(_documents, QStringLiteral("ocr_cache"));
    return _folder;
}

QCoro::Task<std::optional<OcrCacheEntry>> FileOcrResultsCache::read(QString fileId)
{
    const auto dir = folder();
    if (!dir || !isSafeCacheKey(fileId))
        co_return std::nullopt;
    QFile file(QDir(*dir).filePath(entryFileName(fileId)));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    co_return OcrCacheEntry::fromJsonBytes(file.readAll());
}

QCoro::Task<> FileOcrResultsCache::write(QString fileId, OcrCacheEntry entry)
{
    const auto dir = folder();
    if (!dir || !isSafeCacheKey(fileId))
        co_return;
    // Trimming is needed only after a successful write, the one step here that can add a file.
    if (writeFileAtomically(QDir(*dir).filePath(entryFileName(fileId)), entry.toJsonBytes()))
        trim(*dir);
}

QCoro::Task<> FileOcrResultsCache::remove(QString fileId)
{
    const auto dir = folder();
    if (!dir || !isSafeCacheKey(fileId))
        co_return;
    QFile::remove(QDir(*dir).filePath(entryFileName(fileId)));
}

QCoro::Task<> FileOcrResultsCache::clearAll()
{
    const auto base = _documents ? _documents() : std::nullopt;
    _folder.reset();
    if (!base)
        co_return;
    // The path is built directly because folder() would create the folder just to delete it. The
    // name must match the one used there.
    QDir dir(QDir(*base).filePath(QStringLiteral("ocr_cache")));
    if (dir.exists())
        dir.removeRecursively();
}

void FileOcrResultsCache::trim(const QString &folder)
{
    QFileInfoList files = regularFilesIn(folder);
    files.removeIf([](const QFileInfo &info) { return !info.fileName().endsWith(QLatin1String(".json")); });
    if (files.size() <= maxFiles)
        return;
    // Oldest first by modification time, so what counts is when an entry was last written, not
    // when it was last read.
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return a.lastModified() < b.lastModified();
    });
    qsizetype excess = files.size() - maxFiles;
    for (const QFileInfo &info : files) {
        if (excess == 0)
            break;
        // Only a successful removal counts: with 1003 files the excess is 3, and if the oldest
        // cannot be removed, the next ones are tried until three are gone.
        if (QFile::remove(info.absoluteFilePath()))
            --excess;
    }
}

OcrResultsCache &ocrResultsCache()
{
    static FileOcrResultsCache cache(applicationDocumentsDirectory);
    return cache;
}

} // namespace pq
