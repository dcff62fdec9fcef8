#pragma once
// The retry rule of the root provider container.
#include "base/error_info.h"

#include <chrono>
#include <optional>

namespace pq {

// The delay before the next attempt of a failed provider, given the retries already made;
// nothing when it is not to be retried: programming errors, failures of an awaited provider
// (that one retries itself), a missing project folder, an ended sign-in, a 401, a refusal of
// the app, a 403 other than a rate limit or spent quota, and after 10 retries. 200 ms doubling,
// at most 6400 ms.
std::optional<std::chrono::milliseconds> providerRetry(int retryCount, const ErrorInfo &error);

} // namespace pq
