#pragma once
// The bytes of receipt files kept locally, keyed by Drive file id, within a size budget that
// removes the oldest-written files first. Never fails its callers.
#include "services/ocr/local_cache_folder.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace pq {

class ReceiptFileCache
{
public:
    static constexpr qint64 budgetBytes = 262144000; // 250 MiB

    explicit ReceiptFileCache(DocumentsDirectoryLocator documents, qint64 budget = budgetBytes);

    QCoro::Task<std::optional<QByteArray>> read(QString fileId);
    QCoro::Task<> write(QString fileId, QByteArray bytes);
    // The delete operation ("delete" is reserved in C++).
    QCoro::Task<> remove(QString fileId);

    // The folder, created on first use; nothing when it cannot be made.
    std::optional<QString> folder();

private:
    void enforceBudget(const QString &folder);

    DocumentsDirectoryLocator _documents;
    qint64 _budget;
    std::optional<QString> _folder;
};

ReceiptFileCache &receiptFileCache();
std::unique_ptr<ReceiptFileCache> buildPlatformReceiptFileCache();

} // namespace pq
