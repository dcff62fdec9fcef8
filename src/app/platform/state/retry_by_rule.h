#pragma once
// A read that a screen makes itself, outside the provider graph, retried by its container's rule
// as a provider's build would be: a busy service gets the same backoff on every screen.
#include "base/clock.h"
#include "base/error_info.h"
#include "platform/state/provider_container.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace pq {

// Runs attempt until it succeeds or the rule gives no further delay, then fails with the last
// failure. An empty rule tries once. wanted, when given, is asked before each further attempt:
// a read nobody waits for any more (its screen closed, another one asked for) stops there,
// failing with its last failure.
template<typename T>
QCoro::Task<T> retryByRule(ProviderContainer::RetryRule rule, Clock &clock, std::function<QCoro::Task<T>()> attempt,
                           std::function<bool()> wanted = {})
{
    for (int retries = 0;; ++retries) {
        std::optional<ErrorInfo> failure;
        try {
            T value = co_await attempt();
            co_return value;
        } catch (...) {
            failure = ErrorInfo::current();
        }
        const std::optional<milliseconds> delay = rule ? rule(retries, *failure) : std::nullopt;
        if (!delay || (wanted && !wanted()))
            failure->rethrow();
        co_await clock.sleep(*delay);
        if (wanted && !wanted())
            failure->rethrow();
    }
}

} // namespace pq
