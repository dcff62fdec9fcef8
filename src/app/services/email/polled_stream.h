#pragma once
// A live value read again and again while someone listens: the document store's REST
// interface has no change feed we can follow (its streaming listen is gRPC only), so the
// e-mail intake's live values are polled instead. A subscriber gets the first reading at
// once, then a reading every interval and whenever the owner asks for one (after its own
// writes); only changed values are passed on. Nothing is read once the last subscription ends.
#include "base/clock.h"
#include "base/run_detached.h"
#include "platform/state/event_stream.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace pq {

namespace detail {

template<typename T>
struct PollState
{
    Clock *clock = nullptr;
    milliseconds interval{0};
    std::function<QCoro::Task<T>()> read;
    typename EventStream<T>::EventHandler onEvent;
    typename EventStream<T>::ErrorHandler onError;
    bool alive = true;
    bool reading = false;
    bool readAgain = false;
    std::optional<T> last;
    ScheduledCallHandle next;
};

template<typename T>
void pollNow(std::shared_ptr<PollState<T>> state);

template<typename T>
QCoro::Task<> pollOnce(std::shared_ptr<PollState<T>> state)
{
    std::optional<T> value;
    std::exception_ptr error;
    try {
        T read = co_await state->read();
        value.emplace(std::move(read));
    } catch (...) {
        error = std::current_exception();
    }
    state->reading = false;
    if (!state->alive)
        co_return;
    if (error) {
        state->last.reset(); // the next good reading is news again
        state->onError(error);
    } else if (!state->last || !(*state->last == *value)) {
        state->last = value;
        state->onEvent(*value);
    }
    if (!state->alive)
        co_return;
    if (state->readAgain) {
        state->readAgain = false;
        pollNow(state);
        co_return;
    }
    std::weak_ptr<PollState<T>> weak = state;
    state->next = state->clock->schedule(state->interval, [weak] {
        if (auto s = weak.lock())
            pollNow(s);
    });
}

template<typename T>
void pollNow(std::shared_ptr<PollState<T>> state)
{
    if (!state->alive)
        return;
    if (state->reading) {
        state->readAgain = true;
        return;
    }
    if (state->next)
        state->next->cancel();
    state->reading = true;
    runDetached(pollOnce<T>(std::move(state)));
}

} // namespace detail

// Reads through `read` while subscribed; `refresh` events ask for a reading now.
template<typename T>
EventStream<T> polledStream(Clock &clock, milliseconds interval, std::function<QCoro::Task<T>()> read,
                            EventStream<bool> refresh)
{
    return EventStream<T>([&clock, interval, read, refresh](typename EventStream<T>::EventHandler onEvent,
                                                             typename EventStream<T>::ErrorHandler onError) {
        auto state = std::make_shared<detail::PollState<T>>();
        state->clock = &clock;
        state->interval = interval;
        state->read = read;
        state->onEvent = std::move(onEvent);
        state->onError = std::move(onError);
        std::weak_ptr<detail::PollState<T>> weak = state;
        auto refreshing = std::make_shared<EventSubscription>(refresh.subscribe([weak](const bool &) {
            if (auto s = weak.lock())
                detail::pollNow(s);
        }));
        detail::pollNow(state);
        return EventSubscription([state, refreshing] {
            state->alive = false;
            if (state->next)
                state->next->cancel();
            refreshing->cancel();
        });
    });
}

} // namespace pq
