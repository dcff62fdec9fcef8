#pragma once
// The state of an asynchronous provider: loading, a value, a failure, or a mix of them while
// it refreshes. Immutable; every transition makes a new value.
#include "base/error_info.h"
#include "base/exceptions.h"

#include <concepts>
#include <optional>
#include <utility>

namespace pq {

template<typename T>
class AsyncValue
{
public:
    using ValueType = T;

    // Loading, with no value and no error (the first build).
    AsyncValue() = default;

    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value)
    {
        AsyncValue v;
        v._loading = false;
        v._value.emplace(std::move(value));
        return v;
    }
    static AsyncValue failure(ErrorInfo error)
    {
        AsyncValue v;
        v._loading = false;
        v._error.emplace(std::move(error));
        return v;
    }

    bool isLoading() const { return _loading; }
    bool hasValue() const { return _value.has_value(); }
    bool hasError() const { return _error.has_value(); }
    // Settled: neither building nor waiting for a retry.
    bool isSettled() const { return !_loading; }

    const std::optional<T> &value() const { return _value; }
    const T *valueOrNull() const { return _value ? &*_value : nullptr; }
    const std::optional<ErrorInfo> &error() const { return _error; }

    // The value; rethrows the failure when there is no value; a programming error while loading.
    const T &requireValue() const
    {
        if (_value)
            return *_value;
        if (_error)
            _error->rethrow();
        throw ProgrammingError(QStringLiteral("requireValue on a loading state"));
    }

    // A rebuild: loading, keeping the previous value and error.
    AsyncValue asLoading() const
    {
        AsyncValue v = *this;
        v._loading = true;
        return v;
    }
    // A failure, keeping the previous value. With a retry pending the state stays loading.
    AsyncValue withError(ErrorInfo error, bool retryPending) const
    {
        AsyncValue v = *this;
        v._loading = retryPending;
        v._error.emplace(std::move(error));
        return v;
    }

    friend bool operator==(const AsyncValue &a, const AsyncValue &b)
        requires std::equality_comparable<T>
    {
        const bool sameError = a._error.has_value() == b._error.has_value()
            && (!a._error || a._error->error == b._error->error);
        return a._loading == b._loading && a._value == b._value && sameError;
    }

private:
    bool _loading = true;
    std::optional<T> _value;
    std::optional<ErrorInfo> _error;
};

} // namespace pq
