#pragma once
// The OCR providers.
#include "platform/state/state.h"
#include "services/google/google_providers.h"
#include "services/ocr/ocr_cache_service.h"

namespace pq {

// OCR results kept locally and in the workspace's OCR cache folder.
std::shared_ptr<OcrCacheService> buildOcrCacheService(Ref &ref);
inline const Provider<std::shared_ptr<OcrCacheService>> ocrCacheServiceProvider{
    "ocrCacheServiceProvider", {&driveServiceProvider}, buildOcrCacheService};

} // namespace pq
