#pragma once
// Races a task against a Clock timer. The caller decides what to do with the loser: the task
// keeps running detached after a time-out, so the caller must cancel the work it stands for
// (abort the reply, kill the program) and keep what it references alive until it ends.
#include "core/number_text.h"
#include "base/clock.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace pq {

// Lets the one who set a limit hold it (the work now waits on something that a limit of its own
// bounds) and start it again from nothing. Holding before the limit is set up holds it from the
// start.
class TimeLimitControl
{
public:
    void hold()
    {
        _held = true;
        if (_changed)
            _changed(true);
    }
    void restart()
    {
        _held = false;
        if (_changed)
            _changed(false);
    }
    bool held() const { return _held; }
    // Set by awaitWithin: told whether the limit is now held.
    void onChange(std::function<void(bool held)> changed) { _changed = std::move(changed); }

private:
    bool _held = false;
    std::function<void(bool held)> _changed;
};

namespace detail {
template<typename T>
struct TimeLimitState
{
    std::optional<T> value;
    std::exception_ptr error;
    bool settled = false;
    bool timedOut = false;
    std::coroutine_handle<> waiter;
    ScheduledCallHandle timer;

    void wake()
    {
        if (auto handle = std::exchange(waiter, {}))
            handle.resume();
    }
};

template<typename T>
QCoro::Task<> settleInto(QCoro::Task<T> task, std::shared_ptr<TimeLimitState<T>> state)
{
    std::optional<T> value;
    std::exception_ptr error;
    try {
        value.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    if (state->settled)
        co_return; // the time limit won; the late outcome is never read
    state->settled = true;
    state->value = std::move(value);
    state->error = error;
    if (state->timer)
        state->timer->cancel();
    state->wake();
}

// Holds a plain pointer: g++ 12 may destroy a temporary inside a co_await expression twice, so
// the awaiter owns nothing.
template<typename T>
struct TimeLimitAwaiter
{
    TimeLimitState<T> *state;
    bool await_ready() const noexcept { return state->settled; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiter = handle; }
    void await_resume() const noexcept {}
};
} // namespace detail

// Yields the task's value, rethrows its failure, or yields nothing when `limit` passed first.
// With a control, the limit can be held and started again while the task runs.
template<typename T>
QCoro::Task<std::optional<T>> awaitWithin(QCoro::Task<T> task, Clock &clock, milliseconds limit,
                                          std::shared_ptr<TimeLimitControl> control)
{
    auto state = std::make_shared<detail::TimeLimitState<T>>();
    // The timer holds the state weakly: the state holds the timer, and a cycle would leak both.
    const std::weak_ptr<detail::TimeLimitState<T>> weak = state;
    const auto expire = [weak] {
        const auto state = weak.lock();
        if (!state || state->settled)
            return;
        state->settled = true;
        state->timedOut = true;
        state->wake();
    };
    if (!control || !control->held())
        state->timer = clock.schedule(limit, expire);
    if (control) {
        control->onChange([weak, &clock, limit, expire](bool held) {
            const auto state = weak.lock();
            if (!state || state->settled)
                return;
            if (state->timer)
                state->timer->cancel();
            state->timer = held ? ScheduledCallHandle() : clock.schedule(limit, expire);
        });
    }
    {
        // Starts at once; when it outlives the limit it finishes on its own.
        [[maybe_unused]] auto runner = detail::settleInto<T>(std::move(task), state);
    }
    detail::TimeLimitAwaiter<T> settled{state.get()};
    co_await settled;
    if (state->timedOut)
        co_return std::nullopt;
    if (state->error)
        std::rethrow_exception(state->error);
    co_return std::move(state->value);
}

template<typename T>
QCoro::Task<std::optional<T>> awaitWithin(QCoro::Task<T> task, Clock &clock, milliseconds limit)
{
    std::shared_ptr<TimeLimitControl> none;
    return awaitWithin(std::move(task), clock, limit, std::move(none));
}


} // namespace pq
