#pragma once
// The local tier of the OCR cache: one JSON file per receipt in "ocr_cache" of the documents
// directory, trimmed to the newest 1000 files. Never fails its callers.
#include "services/ocr/local_cache_folder.h"
#include "services/ocr/ocr_cache_entry.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace pq {

class OcrResultsCache
{
public:
    virtual ~OcrResultsCache() = default;
    virtual QCoro::Task<std::optional<OcrCacheEntry>> read(QString fileId) = 0;
    virtual QCoro::Task<> write(QString fileId, OcrCacheEntry entry) = 0;
    // The delete operation ("delete" is reserved in C++).
    virtual QCoro::Task<> remove(QString fileId) = 0;
    virtual QCoro::Task<> clearAll() = 0;
};

class FileOcrResultsCache final : public OcrResultsCache
{
public:
    static constexpr int maxFiles = 1000;

    explicit FileOcrResultsCache(DocumentsDirectoryLocator documents);

    QCoro::Task<std::optional<OcrCacheEntry>> read(QString fileId) override;
    QCoro::Task<> write(QString fileId, OcrCacheEntry entry) override;
    QCoro::Task<> remove(QString fileId) override;
    QCoro::Task<> clearAll() override;

    std::optional<QString> folder();

private:
    void trim(const QString &folder);

    DocumentsDirectoryLocator _documents;
    std::optional<QString> _folder;
};

// The process-wide local store.
OcrResultsCache &ocrResultsCache();

} // namespace pq
