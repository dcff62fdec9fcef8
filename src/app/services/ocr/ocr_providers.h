#pragma once
// The OCR providers.
#include "platform/state/state.h"
#include "services/google/google_providers.h"
#include "services/ocr/ocr_cache_service.h"
#include "services/ocr/ocr_service.h"
#include "services/ocr/receipt_file_cache.h"

#include <functional>

namespace pq {

// OCR results kept locally and in the workspace's OCR cache folder.
std::shared_ptr<OcrCacheService> buildOcrCacheService(Ref &ref);
inline const Provider<std::shared_ptr<OcrCacheService>> ocrCacheServiceProvider{
    "ocrCacheServiceProvider", {&driveServiceProvider}, buildOcrCacheService};

// The bytes of receipt files kept locally (the platform's cache folder).
std::shared_ptr<ReceiptFileCache> buildReceiptFileCacheAccess(Ref &ref);
inline const Provider<std::shared_ptr<ReceiptFileCache>> receiptFileCacheProvider{
    "receiptFileCacheProvider", {}, buildReceiptFileCacheAccess};

// Makes a new engine for every OCR attempt: the cloud engine falling back to the local program.
using OcrEngineBuilder = std::function<std::shared_ptr<OcrService>()>;
OcrEngineBuilder buildOcrEngineBuilder(Ref &ref);
extern const Provider<OcrEngineBuilder> ocrEngineBuilderProvider;

} // namespace pq
