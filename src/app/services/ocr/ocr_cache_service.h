#pragma once
// The two-tier OCR cache keyed by the receipt's Drive file id: the local store and a JSON file
// of the same content in the workspace's OCR cache folder in Drive. An optimisation only: no
// operation ever fails its caller.
#include "services/google/drive_service.h"
#include "services/ocr/ocr_results_cache.h"

#include <QCoro/QCoroTask>

namespace pq {

class OcrCacheService
{
public:
    OcrCacheService(DriveService &drive, OcrResultsCache &local);
    virtual ~OcrCacheService() = default;

    // A local entry of the current schema, else the Drive copy (then also stored locally).
    virtual QCoro::Task<std::optional<OcrCacheEntry>> read(QString fileId, QString cacheFolderId);
    // True when the Drive copy was written; the local copy is written without waiting.
    virtual QCoro::Task<bool> write(QString fileId, OcrCacheEntry entry, QString cacheFolderId);
    // The delete operation ("delete" is reserved in C++).
    virtual QCoro::Task<> remove(QString fileId, QString cacheFolderId);
    // Empties the local store and moves every Drive file of the folder to the bin; yields the
    // number moved (a file that could not be moved is not counted). Throws when the folder
    // cannot be listed, after the local store was emptied.
    virtual QCoro::Task<int> clearAll(QString cacheFolderId);

private:
    DriveService &_drive;
    OcrResultsCache &_local;
};

} // namespace pq
