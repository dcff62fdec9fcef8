#include "services/ocr/ocr_providers.h"

#include "services/keep_alive.h"
#include "services/ocr/ocr_results_cache.h"

namespace pq {

std::shared_ptr<OcrCacheService> buildOcrCacheService(Ref &ref)
{
    auto kept = KeepAlive::create();
    DriveService &drive = kept->keep(ref.watch(driveServiceProvider));
    return kept->share(kept->make<OcrCacheService>(drive, ocrResultsCache()));
}

} // namespace pq
