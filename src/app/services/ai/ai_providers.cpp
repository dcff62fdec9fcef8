/*
 * Builds the item suggestion service from watched dependencies, with a KeepAlive holding the
 * backend caller that the service itself keeps only by reference.
 */
#include "services/ai/ai_providers.h"

#include "services/keep_alive.h"

namespace pq {

std::shared_ptr<GeminiItemSuggestionService> buildGeminiItemSuggestionService(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    auto kept = KeepAlive::create();
    BackendFunctionCaller &functions = kept->keep(ref.watch(backendFunctionCallerProvider));
    return kept->share(kept->make<GeminiItemSuggestionService>(functions, *env->log));
}

} // namespace pq
