/*
 * Connects the OCR caches and engines to the provider system. Both local caches are process-wide
 * objects, so rebuilding a provider does not replace them. Engines are not built here directly:
 * the provider yields a function that builds one on each call.
 */
#include "services/ocr/ocr_providers.h"

#include "services/app_environment.h"
#include "services/backend/backend_providers.h"
#include "services/keep_alive.h"
#include "services/ocr/cloud_vision_ocr_service.h"
#include "services/ocr/ocr_results_cache.h"

namespace pq {

std::shared_ptr<OcrCacheService> buildOcrCacheService(Ref &ref)
{
    auto kept = KeepAlive::create();
    DriveService &drive = kept->keep(ref.watch(driveServiceProvider));
    // The Drive service comes from the watched provider, while the local store is shared by every
    // OcrCacheService built here.
    return kept->share(kept->make<OcrCacheService>(drive, ocrResultsCache()));
}

std::shared_ptr<ReceiptFileCache> buildReceiptFileCacheAccess(Ref &)
{
    // The process-wide cache, not owned by the provider.
    return std::shared_ptr<ReceiptFileCache>(&receiptFileCache(), [](ReceiptFileCache *) {});
}

OcrEngineBuilder buildOcrEngineBuilder(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    std::shared_ptr<BackendFunctionCaller> functions = ref.watch(backendFunctionCallerProvider);
    // The shared pointers are captured by value, so the configuration, clock, log and function
    // caller stay available for as long as the builder itself is kept.
    return [env, functions]() -> std::shared_ptr<OcrService> {
        const OcrPlatform platform = ocrPlatformFor(env->config, *functions, *env->clock, *env->log);
        return buildPlatformOcrService(platform);
    };
}

const Provider<OcrEngineBuilder> ocrEngineBuilderProvider{
    "ocrEngineBuilderProvider", {&appEnvironmentProvider, &backendFunctionCallerProvider}, buildOcrEngineBuilder};

} // namespace pq
