#pragma once
// The container's machinery: provider identity, elements (one per provider and scope),
// dependency edges, Ref, subscriptions, the per-turn scheduler and the container itself.
// Provider kinds live in provider_kinds.h; include platform/state/state.h to use them.
#include "base/error_info.h"
#include "base/exceptions.h"
#include "base/run_detached.h"
#include "base/clock.h"
#include "platform/state/async_value.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pq {

class ElementBase;
class ProviderContainer;
class Ref;
class StateScheduler;
template<typename State>
class StateElement;

enum class Lifetime {
    Run,         // kept until its container is disposed
    AutoDispose, // dropped at the end of the turn in which its last watcher or listener left
};

// What a provider may name as a dependency: a provider, or a whole family.
class ProviderOrigin
{
public:
    ProviderOrigin(QString name, std::vector<const ProviderOrigin *> dependencies, Lifetime lifetime)
        : _name(std::move(name)), _dependencies(std::move(dependencies)), _lifetime(lifetime)
    {
    }
    ProviderOrigin(const ProviderOrigin &) = delete; // identity is the address
    ProviderOrigin &operator=(const ProviderOrigin &) = delete;
    virtual ~ProviderOrigin() = default;

    const QString &name() const { return _name; }
    const std::vector<const ProviderOrigin *> &dependencies() const { return _dependencies; }
    Lifetime lifetime() const { return _lifetime; }
    bool declares(const ProviderOrigin &dependency) const;

private:
    QString _name;
    std::vector<const ProviderOrigin *> _dependencies;
    Lifetime _lifetime;
};

class ProviderBase : public ProviderOrigin
{
public:
    ProviderBase(QString name, std::vector<const ProviderOrigin *> dependencies, Lifetime lifetime,
                 const ProviderOrigin *family = nullptr)
        : ProviderOrigin(std::move(name), std::move(dependencies), lifetime), _family(family)
    {
    }
    // The provider itself, or the family a keyed provider belongs to.
    const ProviderOrigin &origin() const { return _family ? *_family : *this; }
    virtual std::shared_ptr<ElementBase> createElement(ProviderContainer &container) const = 0;

private:
    const ProviderOrigin *_family;
};

// A provider whose state (what watch/read/listen give) is State: T for plain and notifier
// providers, AsyncValue<T> for future, stream and async-notifier providers.
template<typename State>
class ProviderOf : public ProviderBase
{
public:
    using StateType = State;
    using ProviderBase::ProviderBase;
};

// Replaces a provider (or every member of a family) in one container.
struct Override
{
    const ProviderBase *provider = nullptr;
    const ProviderOrigin *family = nullptr;
    std::function<std::shared_ptr<ElementBase>(ProviderContainer &, const ProviderBase &)> create;
};

// Thrown at a build that touches its container after the element or container was disposed.
// The build's result is dropped anyway, so nobody sees it.
class ProviderDisposedError : public AppException
{
public:
    using AppException::AppException;
    PQ_EXCEPTION_TYPE(ProviderDisposedError)
};

// ---------------------------------------------------------------------------------------------
// Elements

class ElementBase : public std::enable_shared_from_this<ElementBase>
{
public:
    ElementBase(ProviderContainer &container, const ProviderBase &provider);
    ElementBase(const ElementBase &) = delete;
    ElementBase &operator=(const ElementBase &) = delete;
    virtual ~ElementBase();

    ProviderContainer &container() const { return _container; }
    const ProviderBase &provider() const { return _provider; }
    int generation() const { return _generation; }
    bool isCurrent(int generation) const { return !_disposed && generation == _generation; }
    bool isDisposed() const { return _disposed; }
    bool isDirty() const { return _dirty; }
    int retryCount() const { return _retryCount; }
    bool hasObservers() const { return _listenerCount > 0 || dependentCount() > 0; }

    // Builds on first use and rebuilds when dirty; a cycle is a programming error.
    void ensureBuilt();
    // Deferred: marks dirty and lets the turn's flush (or the next read) rebuild it.
    void invalidate();
    // A watched dependency changed: dirty, retry count back to 0.
    void markDependencyChanged();
    // Asked for again from outside (a screen awaits or listens) while its last read failed for
    // good: marks it to be read again on this ask, after first reading again the failed
    // providers it awaited, so no screen is served a failure another screen met. True when it
    // did.
    bool restartIfFailed();
    void rebuild();
    void dispose();
    // Disposal in two steps for a whole scope: every element is marked first, so a waiter
    // resumed by one cannot publish into another that is about to go.
    void disposeWithoutResuming();
    void resumeWaiters();

    // The retry rule decides between loading-with-error (and a timer) and the failure.
    void handleFailure(ErrorInfo error);

    void addDependency(ElementBase *dependency) { _dependencies.push_back(dependency); }
    const std::vector<ElementBase *> &dependencies() const { return _dependencies; }
    virtual void removeDependent(ElementBase *dependent) = 0;
    virtual int dependentCount() const = 0;
    virtual void removeListener(quint64 id) = 0;

    void addOnDispose(std::function<void()> callback) { _onDispose.push_back(std::move(callback)); }
    // Coroutines waiting for a settled state (awaitFuture); resumed on settle and on dispose.
    void addWaiter(std::coroutine_handle<> waiter) { _waiters.push_back(waiter); }

protected:
    virtual void performBuild() = 0;
    virtual void applyFailure(const ErrorInfo &error, bool retryPending) = 0;
    // Settled on a failed read: no build running, no retry pending.
    virtual bool failedForGood() const { return false; }
    virtual void cancelSource() {}

    // Marks the synchronous part of the user's build, so reading itself is caught as a cycle.
    class BuildingScope
    {
    public:
        explicit BuildingScope(ElementBase &element) : _element(element) { _element._building = true; }
        ~BuildingScope() { _element._building = false; }

    private:
        ElementBase &_element;
    };

    void listenerAdded() { ++_listenerCount; }
    void listenerRemoved();
    void observersMayHaveLeft();
    Ref makeRef();

private:
    void cancelRetry();
    void runOnDispose();
    void dropDependencies();

    ProviderContainer &_container;
    const ProviderBase &_provider;
    int _generation = 0;
    bool _built = false;
    bool _dirty = false;
    bool _building = false;
    bool _disposed = false;
    int _retryCount = 0;
    int _listenerCount = 0;
    ScheduledCallHandle _retryCall;
    std::vector<std::function<void()>> _onDispose;
    std::vector<ElementBase *> _dependencies;
    std::vector<std::coroutine_handle<>> _waiters;
};

// An element holding a State and the edges and listeners that observe it.
template<typename State>
class StateElement : public ElementBase
{
public:
    using Listener = std::function<void(const State *previous, const State &next)>;
    using ChangeFilter = std::function<bool(const State &previous, const State &next)>;

    using ElementBase::ElementBase;

    // The current state, building first if needed; a failed synchronous build rethrows.
    const State &readState()
    {
        ensureBuilt();
        if (_failure)
            _failure->rethrow();
        if (!_state)
            throw ProgrammingError(QStringLiteral("%1 has no state yet").arg(provider().name()));
        return *_state;
    }
    const State *peek() const { return _state ? &*_state : nullptr; }

    quint64 addListener(Listener listener)
    {
        const quint64 id = _nextListenerId++;
        _listeners.emplace(id, std::make_shared<Listener>(std::move(listener)));
        listenerAdded();
        return id;
    }
    void removeListener(quint64 id) override
    {
        if (_listeners.erase(id))
            listenerRemoved();
    }

    // changed == nullptr: every change counts (watch); otherwise a select or await filter.
    void addDependent(ElementBase *dependent, ChangeFilter changed)
    {
        _dependents.push_back(Edge{dependent, std::move(changed)});
    }
    void removeDependent(ElementBase *dependent) override
    {
        std::erase_if(_dependents, [dependent](const Edge &e) { return e.dependent == dependent; });
        observersMayHaveLeft();
    }
    int dependentCount() const override { return int(_dependents.size()); }

protected:
    // Stores next and tells dependents and listeners. onlyIfDifferent: skip equal states.
    void setState(State next, bool onlyIfDifferent = false)
    {
        if constexpr (std::equality_comparable<State>) {
            if (onlyIfDifferent && _state && !_failure && *_state == next)
                return;
        }
        std::optional<State> previous = std::move(_state);
        const bool recovered = _failure.has_value();
        _state.emplace(std::move(next));
        _failure.reset();
        notify(previous ? &*previous : nullptr, recovered);
    }

    // A synchronous build failed: reads rethrow it. Dependents that saw a value rebuild and
    // see the failure; the others are reading it right now or saw the failure already.
    void setFailure(const ErrorInfo &error)
    {
        const bool hadValue = _state.has_value() && !_failure;
        _failure = error;
        if (hadValue)
            for (const auto &edge : std::vector<Edge>(_dependents))
                edge.dependent->markDependencyChanged();
    }

    virtual bool isSettled(const State &) const { return true; }

    std::optional<State> _state;
    std::optional<ErrorInfo> _failure;

private:
    struct Edge
    {
        ElementBase *dependent;
        ChangeFilter changed;
    };

    void notify(const State *previous, bool recovered)
    {
        // Dependents first, so a listener that reads one sees it dirty and rebuilt. A first
        // state is news only to dependents that saw the failed build before it; the others
        // are reading it right now.
        for (const auto &edge : std::vector<Edge>(_dependents)) {
            const bool changed = previous ? (!edge.changed || edge.changed(*previous, *_state)) : recovered;
            if (changed)
                edge.dependent->markDependencyChanged();
        }
        const State current = *_state; // a listener may change the state again
        std::vector<std::pair<quint64, std::shared_ptr<Listener>>> listeners(_listeners.begin(),
                                                                              _listeners.end());
        for (const auto &[id, listener] : listeners) {
            if (!_listeners.count(id))
                continue;
            try {
                (*listener)(previous, current);
            } catch (...) {
                // A faulty listener is a crash of its own; the others still hear of the change.
                reportUncaughtError(std::current_exception());
            }
        }
        if (isSettled(current))
            resumeWaiters();
    }

    std::vector<Edge> _dependents;
    std::map<quint64, std::shared_ptr<Listener>> _listeners;
    quint64 _nextListenerId = 1;
};

// ---------------------------------------------------------------------------------------------
// Subscriptions

// Ends a listen when closed or destroyed; keeps the provider alive meanwhile. Move-only.
class SubscriptionHandle
{
public:
    SubscriptionHandle() = default;
    SubscriptionHandle(std::weak_ptr<ElementBase> element, quint64 id) : _element(std::move(element)), _id(id) {}
    SubscriptionHandle(SubscriptionHandle &&other) noexcept
        : _element(std::move(other._element)), _id(std::exchange(other._id, 0))
    {
    }
    SubscriptionHandle &operator=(SubscriptionHandle &&other) noexcept
    {
        if (this != &other) {
            close();
            _element = std::move(other._element);
            _id = std::exchange(other._id, 0);
        }
        return *this;
    }
    SubscriptionHandle(const SubscriptionHandle &) = delete;
    SubscriptionHandle &operator=(const SubscriptionHandle &) = delete;
    ~SubscriptionHandle() { close(); }

    void close()
    {
        if (_id == 0)
            return;
        if (auto element = _element.lock())
            element->removeListener(_id);
        _id = 0;
        _element.reset();
    }
    bool isActive() const
    {
        auto element = _element.lock();
        return _id != 0 && element && !element->isDisposed();
    }

protected:
    std::weak_ptr<ElementBase> _element;
    quint64 _id = 0;
};

template<typename State>
class ProviderSubscription : public SubscriptionHandle
{
public:
    using SubscriptionHandle::SubscriptionHandle;
    // The provider's current state.
    State read() const
    {
        auto element = std::static_pointer_cast<StateElement<State>>(_element.lock());
        if (!element || element->isDisposed())
            throw ProviderDisposedError(QStringLiteral("The provider was disposed"));
        return element->readState();
    }
};

namespace detail {
// Adapts a listener taking (next) or (previous, next) to the element's listener type.
template<typename State, typename F>
typename StateElement<State>::Listener adaptListener(F listener)
{
    if constexpr (std::is_invocable_v<F, const State *, const State &>)
        return listener;
    else
        return [listener = std::move(listener)](const State *, const State &next) mutable { listener(next); };
}
} // namespace detail

// ---------------------------------------------------------------------------------------------
// Ref: what a build (and a notifier) uses to reach other providers.

class Ref
{
public:
    Ref() = default;
    Ref(std::weak_ptr<ElementBase> element, int generation) : _element(std::move(element)), _generation(generation) {}

    // The state of p; this build is redone whenever it changes.
    template<typename State>
    State watch(const ProviderOf<State> &p) const;

    // The state of p, with no edge.
    template<typename State>
    State read(const ProviderOf<State> &p) const;

    // f(state of p); this build is redone only when f's result changes.
    template<typename State, typename F>
    auto select(const ProviderOf<State> &p, F f) const -> std::decay_t<std::invoke_result_t<F, const State &>>;

    // co_await: the value of an asynchronous provider once settled (it waits through pending
    // retries), or a DependencyError wrapping its failure. Registers a watch edge that redoes
    // this build when p starts over (not when the awaited result arrives).
    template<typename T>
    QCoro::Task<T> awaitFuture(const ProviderOf<AsyncValue<T>> &p) const;

    // Calls listener on every state change of p until this build is superseded or disposed.
    template<typename State, typename F>
    void listen(const ProviderOf<State> &p, F listener, bool fireImmediately = false) const;

    // The notifier object of a notifier provider, read without an edge.
    template<typename P>
    auto notifier(const P &p) const
    {
        return P::notifierOf(dependencyElementBase(p));
    }

    // Deferred and coalesced: p rebuilds in the next flush (or on its next read).
    void invalidate(const ProviderBase &p) const;
    // Runs before the next rebuild and at disposal; at once when this build is already over.
    void onDispose(std::function<void()> callback) const;

    // Whether this build is still the element's current one (a long build may stop early).
    bool isCurrent() const;
    ProviderContainer &container() const;

    // Internal: the element of p as this build's container resolves it, after the dependency check.
    template<typename State>
    std::shared_ptr<StateElement<State>> dependencyElement(const ProviderOf<State> &p) const;
    std::shared_ptr<ElementBase> dependencyElementBase(const ProviderBase &p) const;
    std::shared_ptr<ElementBase> self() const;

private:
    std::weak_ptr<ElementBase> _element;
    int _generation = 0;
};

// ---------------------------------------------------------------------------------------------
// Scheduler: one per container tree; runs rebuilds and disposal checks once per turn.

class StateScheduler
{
public:
    StateScheduler();
    ~StateScheduler();
    void markDirty(ElementBase &element);
    void checkDisposalLater(ElementBase &element);
    void flush();

private:
    void post();

    std::unique_ptr<QObject> _context; // queued flushes die with the scheduler
    std::vector<std::weak_ptr<ElementBase>> _dirty;
    std::vector<std::weak_ptr<ElementBase>> _disposalChecks;
    bool _posted = false;
    bool _flushing = false;
};

// ---------------------------------------------------------------------------------------------
// The container

class ProviderContainer : public QObject
{
    Q_OBJECT

public:
    using RetryRule = std::function<std::optional<std::chrono::milliseconds>(int retryCount, const ErrorInfo &)>;

    // The root: the retry rule (none: failures are final at once), the clock of its timers.
    explicit ProviderContainer(RetryRule retry = {}, Clock &clock = systemClock(),
                               std::vector<Override> overrides = {});
    // A child scope: owns the overridden providers and whatever depends on them; shares the
    // rest with parent. The parent must outlive it.
    ProviderContainer(ProviderContainer &parent, std::vector<Override> overrides);
    ~ProviderContainer() override;

    template<typename State>
    State read(const ProviderOf<State> &p)
    {
        return element(p)->readState();
    }

    // listener(next) or listener(previous, next) on every state change, until the returned
    // subscription is closed or destroyed; keeps p alive meanwhile.
    template<typename State, typename F>
    [[nodiscard]] ProviderSubscription<State> listen(const ProviderOf<State> &p, F listener, bool fireImmediately = false)
    {
        auto e = element(p);
        e->restartIfFailed();
        e->ensureBuilt(); // the first build is not a change the listener hears of
        auto adapted = detail::adaptListener<State>(std::move(listener));
        ProviderSubscription<State> subscription(e, e->addListener(adapted));
        if (fireImmediately)
            adapted(nullptr, e->readState());
        return subscription;
    }

    // The value once settled, with no edge (screens' "read and await"); keeps p alive meanwhile.
    template<typename T>
    QCoro::Task<T> awaitFuture(const ProviderOf<AsyncValue<T>> &p);

    void invalidate(const ProviderBase &p);
    // Invalidates every member of a family that has an element here or in a parent scope.
    void invalidateFamily(const ProviderOrigin &family);

    // The notifier object of a notifier or async-notifier provider (built if needed).
    template<typename P>
    auto notifier(const P &p)
    {
        return P::notifierOf(elementFor(p));
    }

    ProviderContainer *parentContainer() const { return _parent; }
    Clock &clock() const { return _clock; }
    const RetryRule &retryRule() const { return _retry; }
    StateScheduler &scheduler() const { return *_scheduler; }

    // Internal: the element this container uses for p (its own, or its parent's).
    std::shared_ptr<ElementBase> elementFor(const ProviderBase &p);
    // Internal: an existing element, without creating one.
    std::shared_ptr<ElementBase> existingElementFor(const ProviderBase &p);
    template<typename State>
    std::shared_ptr<StateElement<State>> element(const ProviderOf<State> &p)
    {
        return std::static_pointer_cast<StateElement<State>>(elementFor(p));
    }
    // Internal: drops an auto-dispose element nobody observes any more.
    void disposeElement(ElementBase &element);
    // Whether this container owns p's element (overridden here, or depends on what is).
    bool owns(const ProviderBase &p);

private:
    bool ownsOrigin(const ProviderOrigin &origin);
    const Override *findOverride(const ProviderBase &p) const;
    void disposeAll();

    ProviderContainer *_parent = nullptr;
    std::vector<ProviderContainer *> _children;
    Clock &_clock;
    RetryRule _retry;
    std::shared_ptr<StateScheduler> _scheduler;
    std::vector<Override> _overrides;
    std::unordered_map<const ProviderBase *, std::shared_ptr<ElementBase>> _elements;
    std::unordered_map<const ProviderOrigin *, bool> _ownership;
    bool _disposing = false;
};

// ---------------------------------------------------------------------------------------------
// Template definitions

template<typename State>
std::shared_ptr<StateElement<State>> Ref::dependencyElement(const ProviderOf<State> &p) const
{
    return std::static_pointer_cast<StateElement<State>>(dependencyElementBase(p));
}

template<typename State>
State Ref::watch(const ProviderOf<State> &p) const
{
    auto target = dependencyElement(p);
    if (isCurrent()) {
        auto me = self();
        target->addDependent(me.get(), nullptr);
        me->addDependency(target.get());
    }
    return target->readState();
}

template<typename State>
State Ref::read(const ProviderOf<State> &p) const
{
    return dependencyElement(p)->readState();
}

template<typename State, typename F>
auto Ref::select(const ProviderOf<State> &p, F f) const -> std::decay_t<std::invoke_result_t<F, const State &>>
{
    auto target = dependencyElement(p);
    if (isCurrent()) {
        auto me = self();
        target->addDependent(me.get(), [f](const State &previous, const State &next) {
            return !(f(previous) == f(next));
        });
        me->addDependency(target.get());
    }
    return f(target->readState());
}

template<typename State, typename F>
void Ref::listen(const ProviderOf<State> &p, F listener, bool fireImmediately) const
{
    auto target = dependencyElement(p);
    if (!isCurrent())
        return;
    target->ensureBuilt();
    auto adapted = detail::adaptListener<State>(std::move(listener));
    auto subscription = std::make_shared<ProviderSubscription<State>>(target, target->addListener(adapted));
    self()->addOnDispose([subscription] { subscription->close(); });
    if (fireImmediately)
        adapted(nullptr, target->readState());
}

namespace detail {

// Resumes the awaiting coroutine when the element settles or is disposed.
struct SettleAwaiter
{
    std::weak_ptr<ElementBase> element;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle)
    {
        auto e = element.lock();
        if (!e || e->isDisposed())
            return false;
        e->addWaiter(handle);
        return true;
    }
    void await_resume() const noexcept {}
};

[[noreturn]] void throwDependencyError(const ErrorInfo &error);

// keepAlive: a subscription held while waiting, for awaits that register no edge.
template<typename T>
QCoro::Task<T> awaitSettled(std::weak_ptr<StateElement<AsyncValue<T>>> target,
                            std::shared_ptr<SubscriptionHandle> keepAlive)
{
    for (;;) {
        auto element = target.lock();
        if (!element || element->isDisposed())
            throw ProviderDisposedError(QStringLiteral("The awaited provider was disposed"));
        const AsyncValue<T> &state = element->readState();
        if (!state.isLoading()) {
            if (state.hasValue()) {
                T value = *state.value();
                co_return value;
            }
            throwDependencyError(*state.error());
        }
        detail::SettleAwaiter awaiter{target};
        element.reset();
        co_await awaiter;
    }
}

} // namespace detail

template<typename T>
QCoro::Task<T> Ref::awaitFuture(const ProviderOf<AsyncValue<T>> &p) const
{
    auto target = dependencyElement(p);
    if (isCurrent()) {
        auto me = self();
        // The awaited result arriving is not a change for this build; p starting over
        // (a rebuild, an invalidation, a new value set directly) is.
        target->addDependent(me.get(), [](const AsyncValue<T> &previous, const AsyncValue<T> &) {
            return !previous.isLoading();
        });
        me->addDependency(target.get());
    }
    std::weak_ptr<StateElement<AsyncValue<T>>> weak = target;
    std::shared_ptr<SubscriptionHandle> keepAlive;
    return detail::awaitSettled<T>(std::move(weak), std::move(keepAlive));
}

template<typename T>
QCoro::Task<T> ProviderContainer::awaitFuture(const ProviderOf<AsyncValue<T>> &p)
{
    auto target = element(p);
    target->restartIfFailed();
    auto keepAlive = std::make_shared<SubscriptionHandle>(
        target, target->addListener([](const AsyncValue<T> *, const AsyncValue<T> &) {}));
    std::weak_ptr<StateElement<AsyncValue<T>>> weak = target;
    return detail::awaitSettled<T>(std::move(weak), std::move(keepAlive));
}

} // namespace pq
