/*
 * Stores the bytes of each file under its id in one folder and trims that folder after a
 * successful write. Reading, writing and removing first obtain the folder and check the id, which
 * becomes the file name, and end quietly if either fails. Sizes and ages are taken from the file
 * system at each trim, so no index has to be kept in step.
 */
#include "services/ocr/receipt_file_cache.h"

#include "services/diagnostics/diagnostic_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>

namespace pq {

ReceiptFileCache::ReceiptFileCache(DocumentsDirectoryLocator documents, qint64 budget)
    : _documents(std::move(documents))
    , _budget(budget)
{
}

std::optional<QString> ReceiptFileCache::folder()
{
    // The remembered path is checked on each call, so a folder deleted during the run is set up
    // again.
    if (_folder && QDir(*_folder).exists())
        return _folder;
    _folder = ensureCacheFolder(_documents, QStringLiteral("receipt_file_cache"));
    return _folder;
}

QCoro::Task<std::optional<QByteArray>> ReceiptFileCache::read(QString fileId)
{
    const auto dir = folder();
    if (!dir || !isSafeCacheKey(fileId))
        co_return std::nullopt;
    QFile file(QDir(*dir).filePath(fileId));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    co_return file.readAll();
}

QCoro::Task<> ReceiptFileCache::write(QString fileId, QByteArray bytes)
{
    const auto dir = folder();
    if (!dir || !isSafeCacheKey(fileId))
        co_return;
    if (writeFileAtomically(QDir(*dir).filePath(fileId), bytes))
        enforceBudget(*dir);
}

QCoro::Task<> ReceiptFileCache::remove(QString fileId)
{
    const auto dir = folder();
    if (!dir || !isSafeCacheKey(fileId))
        co_return;
    QFile::remove(QDir(*dir).filePath(fileId));
}

void ReceiptFileCache::enforceBudget(const QString &folder)
{
    QFileInfoList files = regularFilesIn(folder);
    qint64 total = 0;
    for (const QFileInfo &info : files)
        total += info.size();
    if (total <= _budget)
        return;
    // Age is the modification time, which reading does not renew, so a file in frequent use can
    // still go first.
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return a.lastModified() < b.lastModified();
    });
    for (const QFileInfo &info : files) {
        if (total <= _budget)
            break;
        // Only a successful removal lowers the total; otherwise the loop moves on to the next
        // file. With a budget of 100 and sizes 40, 50 and 30, oldest first, removing the 40 leaves
        // 80 and ends it.
        if (QFile::remove(info.absoluteFilePath()))
            total -= info.size();
    }
}

std::unique_ptr<ReceiptFileCache> buildPlatformReceiptFileCache()
{
    return std::make_unique<ReceiptFileCache>(applicationDocumentsDirectory);
}

ReceiptFileCache &receiptFileCache()
{
    static const std::unique_ptr<ReceiptFileCache> cache = buildPlatformReceiptFileCache();
    return *cache;
}

} // namespace pq
