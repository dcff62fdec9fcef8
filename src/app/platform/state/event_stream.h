#pragma once
// A minimal push stream for stream providers: subscribe with an event and an error handler,
// get an RAII subscription back. Sources: an EventChannel a service publishes into, a Qt
// signal, or a fixed value.
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pq {

// Ends a stream subscription when cancelled or destroyed. Move-only.
class EventSubscription
{
public:
    EventSubscription() = default;
    explicit EventSubscription(std::function<void()> cancel) : _cancel(std::move(cancel)) {}
    EventSubscription(EventSubscription &&other) noexcept : _cancel(std::exchange(other._cancel, {})) {}
    EventSubscription &operator=(EventSubscription &&other) noexcept
    {
        if (this != &other) {
            cancel();
            _cancel = std::exchange(other._cancel, {});
        }
        return *this;
    }
    EventSubscription(const EventSubscription &) = delete;
    EventSubscription &operator=(const EventSubscription &) = delete;
    ~EventSubscription() { cancel(); }

    void cancel()
    {
        if (auto cancel = std::exchange(_cancel, {}))
            cancel();
    }
    bool isActive() const { return bool(_cancel); }

private:
    std::function<void()> _cancel;
};

template<typename T>
class EventStream
{
public:
    using EventHandler = std::function<void(const T &)>;
    using ErrorHandler = std::function<void(std::exception_ptr)>;
    using SubscribeFunction = std::function<EventSubscription(EventHandler, ErrorHandler)>;

    explicit EventStream(SubscribeFunction subscribe) : _subscribe(std::move(subscribe)) {}

    // Handlers may run synchronously inside subscribe (a fixed value, a replaying channel).
    EventSubscription subscribe(EventHandler onEvent, ErrorHandler onError = {}) const
    {
        if (!onError)
            onError = [](std::exception_ptr) {};
        return _subscribe(std::move(onEvent), std::move(onError));
    }

    // One event, delivered on subscription (the "signed out" streams of a single default).
    static EventStream just(T value)
    {
        return EventStream([value = std::move(value)](EventHandler onEvent, ErrorHandler) {
            onEvent(value);
            return EventSubscription();
        });
    }

    // A stream whose only signal is a failure, delivered on subscription.
    static EventStream failing(std::exception_ptr error)
    {
        return EventStream([error](EventHandler, ErrorHandler onError) {
            onError(error);
            return EventSubscription();
        });
    }

    // Every emission of a one-argument signal becomes an event.
    template<typename Sender, typename Signal>
    static EventStream fromSignal(Sender *sender, Signal signal)
    {
        QPointer<Sender> guarded(sender);
        return EventStream([guarded, signal](EventHandler onEvent, ErrorHandler) {
            if (!guarded)
                return EventSubscription();
            auto connection = QObject::connect(guarded.data(), signal, guarded.data(),
                [onEvent](const auto &value) { onEvent(T(value)); });
            return EventSubscription([connection] { QObject::disconnect(connection); });
        });
    }

private:
    SubscribeFunction _subscribe;
};

// A hot source a service publishes into; every subscriber gets every later event. With
// replayLatest a new subscriber first receives the last event (the current sign-in state).
template<typename T>
class EventChannel
{
public:
    explicit EventChannel(bool replayLatest = false) : _shared(std::make_shared<Shared>())
    {
        _shared->replayLatest = replayLatest;
    }
    EventChannel(const EventChannel &) = delete;
    EventChannel &operator=(const EventChannel &) = delete;

    void publish(T value)
    {
        auto shared = _shared; // a handler may destroy the channel
        if (shared->replayLatest)
            shared->latest = value;
        for (const auto &[id, handlers] : snapshot())
            if (shared->subscribers.count(id))
                handlers->onEvent(value);
    }
    void publishError(std::exception_ptr error)
    {
        auto shared = _shared;
        for (const auto &[id, handlers] : snapshot())
            if (shared->subscribers.count(id))
                handlers->onError(error);
    }

    EventStream<T> stream() const
    {
        std::weak_ptr<Shared> weak = _shared;
        return EventStream<T>([weak](typename EventStream<T>::EventHandler onEvent,
                                  typename EventStream<T>::ErrorHandler onError) {
            auto shared = weak.lock();
            if (!shared)
                return EventSubscription();
            const quint64 id = shared->nextId++;
            auto handlers = std::make_shared<Handlers>(Handlers{std::move(onEvent), std::move(onError)});
            shared->subscribers.emplace(id, handlers);
            if (shared->replayLatest && shared->latest)
                handlers->onEvent(*shared->latest);
            return EventSubscription([weak, id] {
                if (auto s = weak.lock())
                    s->subscribers.erase(id);
            });
        });
    }

    int subscriberCount() const { return int(_shared->subscribers.size()); }

private:
    struct Handlers
    {
        typename EventStream<T>::EventHandler onEvent;
        typename EventStream<T>::ErrorHandler onError;
    };
    struct Shared
    {
        std::map<quint64, std::shared_ptr<Handlers>> subscribers;
        quint64 nextId = 1;
        bool replayLatest = false;
        std::optional<T> latest;
    };

    // Handlers are held by shared pointer so one may end its own subscription while it runs.
    std::vector<std::pair<quint64, std::shared_ptr<Handlers>>> snapshot() const
    {
        return {_shared->subscribers.begin(), _shared->subscribers.end()};
    }

    std::shared_ptr<Shared> _shared;
};

} // namespace pq
