#include "platform/state/provider_retry.h"

#include "base/exceptions.h"

#include <algorithm>

namespace pq {

std::optional<std::chrono::milliseconds> providerRetry(int retryCount, const ErrorInfo &error)
{
    constexpr int maxRetries = 10;
    if (isProgrammingOrDependencyError(error.error))
        return std::nullopt;
    // Drive answered that the project folder is gone: asking again only delays the screen that
    // offers the ways out.
    if (error.as<WorkspaceFolderMissingException>())
        return std::nullopt;
    // The sign-in has ended (its refresh was refused): no later attempt can succeed, and the
    // screen the failure leads to offers signing in again.
    if (error.as<SessionEndedException>())
        return std::nullopt;
    // A request refused as unauthenticated (the access token was turned down), the app itself
    // refused, or a 403 that is not a busy service's "not now" (forbidden, the app's project
    // refused, a scope not granted): the next attempt sends the same, so half a minute of retries
    // only hides the words. Rate limits and failing services keep their backoff.
    if (const ApiException *refused = error.as<ApiException>())
        if (refused->status() == 401 || dynamic_cast<const AppRefusedException *>(refused)
            || (refused->status() == 403 && !refused->busy()))
            return std::nullopt;
    if (retryCount >= maxRetries)
        return std::nullopt;
    const qint64 delay = 200LL << std::min(retryCount, 5); // 200, 400, ..., 6400, then capped
    return std::chrono::milliseconds(std::min<qint64>(delay, 6400));
}

} // namespace pq
