/*
 * Declares the provider that yields the item suggestion service. Its dependency list names the
 * same two providers the build function watches, so change both together.
 */
#pragma once
// The AI providers.
#include "platform/state/state.h"
#include "services/ai/gemini_item_suggestion_service.h"
#include "services/app_environment.h"
#include "services/backend/backend_providers.h"

namespace pq {

std::shared_ptr<GeminiItemSuggestionService> buildGeminiItemSuggestionService(Ref &ref);
inline const Provider<std::shared_ptr<GeminiItemSuggestionService>> geminiItemSuggestionServiceProvider{
    "geminiItemSuggestionServiceProvider", {&appEnvironmentProvider, &backendFunctionCallerProvider},
    buildGeminiItemSuggestionService};

} // namespace pq
