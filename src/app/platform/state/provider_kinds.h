/*
 * Pairs each provider, a constant description holding a build or create function, with an element
 * that holds the state in one container. A provider's createElement makes the element, whose
 * performBuild makes a Ref, runs the build inside a BuildingScope and publishes the outcome
 * through setState. The asynchronous kinds publish loading first and settle later, after checking
 * that the generation they started in is still current. An override swaps the element that gets
 * created while the provider stays the same. A notifier belongs to its element, survives rebuilds,
 * and reaches back through a weak pointer to change the state.
 */
#pragma once
// The provider kinds: plain, future, stream, notifier and async notifier, and their families.
#include "base/run_detached.h"
#include "platform/state/event_stream.h"
#include "platform/state/provider_container.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace pq {

using ProviderDependencies = std::vector<const ProviderOrigin *>;

namespace detail {

// A fixed state (overrideWithValue of an async provider): never loading, never rebuilt.
template<typename State>
class ValueElement final : public StateElement<State>
{
public:
    // State is the element's whole state: T itself for a plain provider, AsyncValue<T> for an
    // asynchronous one.
    ValueElement(ProviderContainer &container, const ProviderBase &provider, State value)
        : StateElement<State>(container, provider), _value(std::move(value))
    {
    }

protected:
    // Copies the value instead of moving it, so it is still there if the build is run again.
    void performBuild() override { this->setState(_value, true); }
    void applyFailure(const ErrorInfo &error, bool) override { this->setFailure(error); }

private:
    State _value;
};

// Shared by the plain, future and stream providers. The notifier kinds don't use it, because their
// elements must still be able to hand out a notifier.
template<typename State>
Override valueOverride(const ProviderBase &provider, State value)
{
    // Only the address of the provider is kept, so the provider has to outlive the override.
    return Override{&provider, nullptr,
                    [value = std::move(value)](ProviderContainer &container, const ProviderBase &p) {
                        // The value is copied for each element, so one override can serve several
                        // elements.
                        return std::shared_ptr<ElementBase>(std::make_shared<ValueElement<State>>(container, p, value));
                    }};
}

} // namespace detail

// ---------------------------------------------------------------------------------------------
// Plain provider: a synchronous value (services). Listeners hear only of a different value
// when T can be compared.

template<typename T>
class PlainElement final : public StateElement<T>
{
public:
    using Build = std::function<T(Ref &)>;
    // The element gets its own copy of the build function, which it needs for every rebuild.
    PlainElement(ProviderContainer &container, const ProviderBase &provider, Build build)
        : StateElement<T>(container, provider), _build(std::move(build))
    {
    }

protected:
    void performBuild() override
    {
        // Each run of the build gets a new Ref.
        Ref ref = this->makeRef();
        // The optional lets the value be made inside the scope and used after it, without asking T
        // for a default constructor.
        std::optional<T> value;
        {
            // The scope closes before setState, so publishing the value is not part of the
            // building phase. If the build throws, the scope is left by unwinding and setState is
            // never reached.
            typename ElementBase::BuildingScope building(*this);
            value.emplace(_build(ref));
        }
        this->setState(std::move(*value), true);
    }
    // A plain value has no loading or retrying form, so the flag for a pending retry is ignored.
    void applyFailure(const ErrorInfo &error, bool) override { this->setFailure(error); }

private:
    Build _build;
};

// Holds no state of its own; the values live in the elements it creates. That is why one constant
// provider can be shared by several containers.
template<typename T>
class Provider : public ProviderOf<T>
{
public:
    using Build = std::function<T(Ref &)>;

    // family is null for a provider declared on its own and points to the family for a member.
    Provider(QString name, ProviderDependencies dependencies, Build build, Lifetime lifetime = Lifetime::Run,
             const ProviderOrigin *family = nullptr)
        : ProviderOf<T>(std::move(name), std::move(dependencies), lifetime, family), _build(std::move(build))
    {
    }

    std::shared_ptr<ElementBase> createElement(ProviderContainer &container) const override
    {
        return std::make_shared<PlainElement<T>>(container, *this, _build);
    }

    Override overrideWithValue(T value) const { return detail::valueOverride<T>(*this, std::move(value)); }
    Override overrideWith(Build build) const
    {
        // The element is still created for p, the overridden provider; only the build differs.
        return Override{this, nullptr, [build](ProviderContainer &container, const ProviderBase &p) {
                            return std::shared_ptr<ElementBase>(std::make_shared<PlainElement<T>>(container, p, build));
                        }};
    }

private:
    Build _build;
};

// ---------------------------------------------------------------------------------------------
// Asynchronous elements: future, async notifier (and the stream's state handling).

template<typename T>
class AsyncElementBase : public StateElement<AsyncValue<T>>
{
public:
    using StateElement<AsyncValue<T>>::StateElement;

    // Settles with a value (a build's result, a stream event, a notifier's direct set).
    void resolve(T value) { this->setState(AsyncValue<T>::data(std::move(value))); }
    // Takes any state, including loading or an error, where resolve can only settle with a value.
    void setAsyncState(AsyncValue<T> state) { this->setState(std::move(state)); }

protected:
    void startLoading()
    {
        // On the first build there is no state yet, so this is a bare loading state. On a rebuild
        // the loading state is derived from the previous one through asLoading.
        this->setState(this->_state ? this->_state->asLoading() : AsyncValue<T>::loading());
    }
    void applyFailure(const ErrorInfo &error, bool retryPending) override
    {
        // The error is added to the state already there. Without one it is added to a loading
        // state, so withError has something to work on.
        this->setState(this->_state ? this->_state->withError(error, retryPending)
                                    : AsyncValue<T>::loading().withError(error, retryPending));
    }
    bool isSettled(const AsyncValue<T> &state) const override { return state.isSettled(); }
    // True only when all three tests hold: there is a state, it is not loading, and it has an
    // error. An element not built yet gives false, and so does a loading state that still carries
    // an error.
    bool failedForGood() const override
    {
        return this->_state && !this->_state->isLoading() && this->_state->hasError();
    }
};

namespace detail {
// Awaits one build and applies its result only if that build is still the element's current
// one: results of superseded or disposed builds are dropped silently.
template<typename T>
QCoro::Task<> runBuild(std::weak_ptr<AsyncElementBase<T>> element, int generation, QCoro::Task<T> task,
                       std::shared_ptr<void> keepAlive)
{
    // Value and error are carried out of the try block, so that the state is published outside it.
    // An exception thrown while publishing is then not mistaken for a failed build.
    std::optional<T> value;
    std::exception_ptr error;
    try {
        // While this waits, the element is held only weakly, so a slow build does not keep its
        // element alive. keepAlive sits in the coroutine's frame and lasts as long as the wait
        // does.
        T result = co_await std::move(task);
        value.emplace(std::move(result));
    } catch (...) {
        error = std::current_exception();
    }
    // From here on the strong pointer keeps the element alive until the result has been applied.
    auto self = element.lock();
    // If this build started as generation 3 and the element has since moved on to 4, the result is
    // dropped. An error from the old build is dropped in the same way.
    if (!self || !self->isCurrent(generation))
        co_return;
    if (error)
        self->handleFailure(ErrorInfo::from(error));
    else
        self->resolve(std::move(*value));
}
} // namespace detail

// Runs a coroutine build and turns its outcome into the state. startBuild and buildOwner are the
// two points where AsyncNotifierElement puts its notifier in place of the build function.
template<typename T>
class FutureElement : public AsyncElementBase<T>
{
public:
    using Build = std::function<QCoro::Task<T>(Ref)>;
    // AsyncNotifierElement passes an empty build, which works because its own startBuild never
    // calls _build.
    FutureElement(ProviderContainer &container, const ProviderBase &provider, Build build)
        : AsyncElementBase<T>(container, provider), _build(std::move(build))
    {
    }

protected:
    // The build task of this generation; the object kept alive while it runs.
    virtual QCoro::Task<T> startBuild(Ref ref) { return _build(std::move(ref)); }
    // Null here, as a build function has no separate owner object. A notifier's build is a member
    // coroutine, so its object must outlive the run even if the element goes first.
    virtual std::shared_ptr<void> buildOwner() { return nullptr; }

    void performBuild() override
    {
        // Always through loading, even when the build finishes without suspending.
        this->startLoading();
        const int generation = this->generation();
        if (!this->isCurrent(generation))
            return; // a listener of the loading state already started another build
        // Moved into the build by value, since a reference to this local would dangle once the
        // coroutine suspends and performBuild returns.
        Ref ref = this->makeRef();
        std::optional<QCoro::Task<T>> task;
        {
            // Covers only the part of the build that runs before startBuild returns. Whatever the
            // coroutine does after its first suspension happens outside the scope.
            typename ElementBase::BuildingScope building(*this);
            // An exception thrown inside the coroutine is kept in the task and comes out in
            // runBuild, where it becomes a failure of this generation.
            task.emplace(startBuild(std::move(ref)));
        }
        // shared_from_this gives the element base type, so it is cast to the class that has
        // resolve. The element must already be owned by a shared_ptr, which createElement and the
        // overrides see to with make_shared.
        std::weak_ptr<AsyncElementBase<T>> weak =
            std::static_pointer_cast<AsyncElementBase<T>>(this->shared_from_this());
        QCoro::Task<T> build = std::move(*task);
        std::shared_ptr<void> owner = buildOwner();
        // Nothing waits for the build here. Its outcome comes back through resolve or
        // handleFailure.
        runDetached(detail::runBuild<T>(std::move(weak), generation, std::move(build), std::move(owner)));
    }

private:
    Build _build;
};

// Its state is AsyncValue<T>, so those who watch it see loading and errors as well as the value.
template<typename T>
class FutureProvider : public ProviderOf<AsyncValue<T>>
{
public:
    using Build = std::function<QCoro::Task<T>(Ref)>;

    FutureProvider(QString name, ProviderDependencies dependencies, Build build, Lifetime lifetime = Lifetime::Run,
                   const ProviderOrigin *family = nullptr)
        : ProviderOf<AsyncValue<T>>(std::move(name), std::move(dependencies), lifetime, family),
          _build(std::move(build))
    {
    }

    // The element copies _build and starts the coroutine itself in performBuild; creating it runs
    // nothing.
    std::shared_ptr<ElementBase> createElement(ProviderContainer &container) const override
    {
        return std::make_shared<FutureElement<T>>(container, *this, _build);
    }

    // A fixed state: overrideWithValue(AsyncValue<T>::data(x)) or any other AsyncValue.
    Override overrideWithValue(AsyncValue<T> state) const
    {
        // The whole state is given, so a lasting loading or error state can be set up as easily as
        // a value.
        return detail::valueOverride<AsyncValue<T>>(*this, std::move(state));
    }
    Override overrideWith(Build build) const
    {
        // The replacement still runs as a normal build, with loading, generation check and failure
        // handling, unlike overrideWithValue.
        return Override{this, nullptr, [build](ProviderContainer &container, const ProviderBase &p) {
                            return std::shared_ptr<ElementBase>(std::make_shared<FutureElement<T>>(container, p, build));
                        }};
    }

private:
    Build _build;
};

// ---------------------------------------------------------------------------------------------
// Stream provider: loading until the first event, then the latest event; every event notifies.
// A stream error goes through the retry rule; the subscription ends on rebuild and disposal.

template<typename T>
class StreamElement final : public AsyncElementBase<T>
{
public:
    using Build = std::function<EventStream<T>(Ref &)>;
    // build only supplies the stream; subscribing to it is left to performBuild.
    StreamElement(ProviderContainer &container, const ProviderBase &provider, Build build)
        : AsyncElementBase<T>(container, provider), _build(std::move(build))
    {
    }

protected:
    void performBuild() override
    {
        this->startLoading();
        const int generation = this->generation();
        if (!this->isCurrent(generation))
            return;
        Ref ref = this->makeRef();
        std::optional<EventStream<T>> stream;
        {
            // The scope ends before subscribe, so events delivered during that call are not
            // handled as part of the build.
            typename ElementBase::BuildingScope building(*this);
            stream.emplace(_build(ref));
        }
        // The callbacks belong to a subscription that the element owns. A strong pointer in them
        // would make a cycle and the element would never be destroyed.
        std::weak_ptr<ElementBase> weak = this->weak_from_this();
        // Cleared before subscribing, because the error callback may set it during the subscribe
        // call itself.
        _retryPending = false;
        // Kept in a local first, since callbacks can run before subscribe returns and
        // _subscription can be assigned.
        EventSubscription subscription = stream->subscribe(
            [weak, generation](const T &event) {
                // The cast of a null pointer is null, so the test below covers an element that is
                // gone as well as one that has moved on to another build.
                auto self = std::static_pointer_cast<StreamElement<T>>(weak.lock());
                if (self && self->isCurrent(generation))
                    self->resolve(event);
            },
            [weak, generation](std::exception_ptr error) {
                // The same guard as for events: a late error from an earlier subscription must not
                // disturb the current build.
                auto self = std::static_pointer_cast<StreamElement<T>>(weak.lock());
                if (self && self->isCurrent(generation))
                    self->handleFailure(ErrorInfo::from(error));
            });
        // An error delivered inside subscribe that set up a retry: the retry subscribes again.
        if (this->isCurrent(generation) && !_retryPending)
            _subscription = std::move(subscription);
    }

    // Runs for errors of the current generation, possibly while performBuild is still inside
    // subscribe.
    void applyFailure(const ErrorInfo &error, bool retryPending) override
    {
        // A retry subscribes afresh; a final failure keeps listening, so a later event recovers.
        if (retryPending) {
            // During subscribe this does not yet hold the new subscription, so cancelling is not
            // enough. The flag set next tells performBuild not to store the new one either.
            _subscription.cancel();
            _retryPending = true;
        }
        // Both cases end here, so the error shows in the state whether or not a retry follows.
        AsyncElementBase<T>::applyFailure(error, retryPending);
    }
    // Ends the event source only; the last state stays as it is.
    void cancelSource() override { _subscription.cancel(); }

private:
    Build _build;
    EventSubscription _subscription;
    // Carries the news of a retry from applyFailure to the end of performBuild, and is cleared at
    // the start of each new subscription.
    bool _retryPending = false;
};

// The provider keeps only the function that makes the stream, so each element, and each rebuild,
// calls it for a stream of its own.
template<typename T>
class StreamProvider : public ProviderOf<AsyncValue<T>>
{
public:
    using Build = std::function<EventStream<T>(Ref &)>;

    StreamProvider(QString name, ProviderDependencies dependencies, Build build, Lifetime lifetime = Lifetime::Run,
                   const ProviderOrigin *family = nullptr)
        : ProviderOf<AsyncValue<T>>(std::move(name), std::move(dependencies), lifetime, family),
          _build(std::move(build))
    {
    }

    std::shared_ptr<ElementBase> createElement(ProviderContainer &container) const override
    {
        return std::make_shared<StreamElement<T>>(container, *this, _build);
    }

    Override overrideWithValue(AsyncValue<T> state) const
    {
        // A fixed state replaces the whole StreamElement, so the build is not called and nothing
        // is subscribed.
        return detail::valueOverride<AsyncValue<T>>(*this, std::move(state));
    }
    Override overrideWith(Build build) const
    {
        // The replacement stream goes through the same subscription, generation and retry handling
        // as the original build.
        return Override{this, nullptr, [build](ProviderContainer &container, const ProviderBase &p) {
                            return std::shared_ptr<ElementBase>(std::make_shared<StreamElement<T>>(container, p, build));
                        }};
    }

private:
    Build _build;
};

// ---------------------------------------------------------------------------------------------
// Notifiers: an object with operations that owns the provider's state.

class NotifierBase
{
public:
    virtual ~NotifierBase() = default;

protected:
    // The Ref of the element's current build (for reads inside operations).
    Ref ref() const
    {
        // Empty before the element has attached itself and after it is gone; the caller then gets
        // a default Ref.
        auto element = _element.lock();
        // Takes the generation at the time of the call, so an operation that runs after a rebuild
        // gets a Ref for the new build.
        return element ? Ref(_element, element->generation()) : Ref();
    }
    std::shared_ptr<ElementBase> element() const
    {
        auto element = _element.lock();
        // A disposed element may still be held by someone, so it is treated like one that is gone.
        // This makes setState do nothing and state() throw.
        return element && !element->isDisposed() ? element : nullptr;
    }

private:
    // The two element classes need access to _element, which they fill in right after creating the
    // notifier.
    template<typename N>
    friend class NotifierElement;
    template<typename N>
    friend class AsyncNotifierElement;
    // Weak, because the element owns the notifier. It is set only after construction, so ref() and
    // element() find nothing inside the notifier's own constructor.
    std::weak_ptr<ElementBase> _element;
};

// Gives a notifier a way to set the state. Notifier<T> knows T but not the concrete class N, so it
// cannot name NotifierElement<N> and casts to this class instead.
template<typename T>
class NotifierStateElement : public StateElement<T>
{
public:
    using StateElement<T>::StateElement;
    void setNotifierState(T next) { this->setState(std::move(next), true); }
};

// Synchronous state; listeners hear only of a state != the previous one.
template<typename T>
class Notifier : public NotifierBase
{
public:
    using StateType = T;

    // Runs again on the same object at each rebuild, so member fields keep their values from one
    // build to the next.
    virtual T build(Ref &ref) = 0;

    // The current state (after the first build).
    const T &state() const
    {
        // The reference returned points into the element's state, so take a copy if it is needed
        // after a setState.
        auto e = std::static_pointer_cast<StateElement<T>>(element());
        // Throws when the element is gone or disposed, and also when the first build itself asks
        // for the state, since none has been set by then.
        if (!e || !e->peek())
            throw ProgrammingError(QStringLiteral("Notifier state read before its build"));
        return *e->peek();
    }

protected:
    // Listeners hear of it when it differs; a no-op once the provider was disposed.
    void setState(T next)
    {
        // The cast is unchecked. It holds because NotifierElement, which attaches itself to such a
        // notifier, derives from NotifierStateElement<T>.
        if (auto e = element())
            std::static_pointer_cast<NotifierStateElement<T>>(e)->setNotifierState(std::move(next));
    }
};

template<typename N>
class NotifierElement final : public NotifierStateElement<typename N::StateType>
{
public:
    using T = typename N::StateType;
    using Create = std::function<std::shared_ptr<N>()>;

    // With fixedInitial set, the notifier is still created and its operations work, but its build
    // is never called.
    NotifierElement(ProviderContainer &container, const ProviderBase &provider, Create create,
                    std::optional<T> fixedInitial = std::nullopt)
        : NotifierStateElement<T>(container, provider), _create(std::move(create)),
          _fixedInitial(std::move(fixedInitial))
    {
    }

    std::shared_ptr<N> notifier()
    {
        // The notifier is created in performBuild, so the state is read first; on a new element
        // the pointer would otherwise still be null.
        this->readState();
        return _notifier;
    }

protected:
    void performBuild() override
    {
        // One notifier per element; a rebuild runs its build again.
        if (!_notifier) {
            _notifier = _create();
            // Attached before the build runs, so that the notifier can already use ref() inside
            // it.
            static_cast<NotifierBase &>(*_notifier)._element = this->weak_from_this();
        }
        if (_fixedInitial) {
            // Copied, since each rebuild starts from it again. With a fixed 5, an operation may
            // set 8, and a rebuild brings back 5.
            this->setState(*_fixedInitial, true);
            return;
        }
        Ref ref = this->makeRef();
        std::optional<T> value;
        {
            // As in PlainElement, the scope covers the build alone and is closed before the new
            // state is published.
            typename ElementBase::BuildingScope building(*this);
            value.emplace(_notifier->build(ref));
        }
        this->setState(std::move(*value), true);
    }
    void applyFailure(const ErrorInfo &error, bool) override { this->setFailure(error); }

private:
    Create _create;
    std::optional<T> _fixedInitial;
    // Shared with callers of notifier(), who may hold it longer than the element lives; its
    // setState then does nothing.
    std::shared_ptr<N> _notifier;
};

namespace detail {
// The default way to create a notifier. It is needed only where no create function is passed, so
// an N used only through a family can do without a default constructor.
template<typename N>
std::shared_ptr<N> makeNotifier()
{
    return std::make_shared<N>();
}
} // namespace detail

// container.notifier(p) / ref.notifier(p) give the notifier; watch/read/listen its state.
template<typename N>
class NotifierProvider : public ProviderOf<typename N::StateType>
{
public:
    using T = typename N::StateType;
    using Create = std::function<std::shared_ptr<N>()>;

    // Lifetime comes before create here, so a plain notifier provider can set its lifetime and
    // leave the creation to the default.
    NotifierProvider(QString name, ProviderDependencies dependencies, Lifetime lifetime = Lifetime::Run,
                     Create create = detail::makeNotifier<N>, const ProviderOrigin *family = nullptr)
        : ProviderOf<T>(std::move(name), std::move(dependencies), lifetime, family), _create(std::move(create))
    {
    }

    // The notifier is not made yet; the element calls _create in its first performBuild.
    std::shared_ptr<ElementBase> createElement(ProviderContainer &container) const override
    {
        return std::make_shared<NotifierElement<N>>(container, *this, _create);
    }

    // The notifier starts from value instead of running its build.
    Override overrideWithValue(T value) const
    {
        return Override{this, nullptr,
                        [create = _create, value](ProviderContainer &container, const ProviderBase &p) {
                            // Uses a NotifierElement and not the fixed ValueElement, because
                            // notifierOf casts to NotifierElement<N> and operations must still be
                            // able to change the state.
                            return std::shared_ptr<ElementBase>(
                                std::make_shared<NotifierElement<N>>(container, p, create, value));
                        }};
    }
    // Another notifier (a subclass of N, say).
    Override overrideWith(Create create) const
    {
        // A subclass made by create is held as N, so its overridden virtual functions run, build
        // included.
        return Override{this, nullptr, [create](ProviderContainer &container, const ProviderBase &p) {
                            return std::shared_ptr<ElementBase>(std::make_shared<NotifierElement<N>>(container, p, create));
                        }};
    }

    // The cast is unchecked, so the element must belong to a provider of this class. createElement
    // and both overrides keep to that by making a NotifierElement<N>.
    static std::shared_ptr<N> notifierOf(const std::shared_ptr<ElementBase> &element)
    {
        return std::static_pointer_cast<NotifierElement<N>>(element)->notifier();
    }

private:
    Create _create;
};

// ---------------------------------------------------------------------------------------------
// Async notifier: a future-like build plus operations that may set the state directly.

template<typename T>
class AsyncNotifier : public NotifierBase
{
public:
    using ValueType = T;

    // Ref is taken by value because the coroutine may still use it after performBuild has
    // returned.
    virtual QCoro::Task<T> build(Ref ref) = 0;

    const AsyncValue<T> &state() const
    {
        auto e = std::static_pointer_cast<StateElement<AsyncValue<T>>>(element());
        // performBuild publishes loading before it calls build, so unlike a synchronous notifier
        // this one can read its state during the first build.
        if (!e || !e->peek())
            throw ProgrammingError(QStringLiteral("Notifier state read before its build"));
        return *e->peek();
    }

protected:
    // Always notifies; a no-op once the provider was disposed.
    void setState(AsyncValue<T> next)
    {
        // The cast holds because AsyncNotifierElement derives from AsyncElementBase<T> through
        // FutureElement.
        if (auto e = element())
            std::static_pointer_cast<AsyncElementBase<T>>(e)->setAsyncState(std::move(next));
    }
    // Wraps a plain value as data, which also replaces a loading or error state.
    void setValue(T value) { setState(AsyncValue<T>::data(std::move(value))); }
};

// Reuses FutureElement's loading, generation check and failure handling, and only changes where
// the task comes from.
template<typename N>
class AsyncNotifierElement final : public FutureElement<typename N::ValueType>
{
public:
    using T = typename N::ValueType;
    using Create = std::function<std::shared_ptr<N>()>;

    // The empty braces are the unused build function of FutureElement; startBuild below calls the
    // notifier instead.
    AsyncNotifierElement(ProviderContainer &container, const ProviderBase &provider, Create create,
                         std::optional<AsyncValue<T>> fixed = std::nullopt)
        : FutureElement<T>(container, provider, {}), _create(std::move(create)), _fixed(std::move(fixed))
    {
    }

    std::shared_ptr<N> notifier()
    {
        // Reading the state comes first for the same reason as in NotifierElement: performBuild is
        // what creates the notifier.
        this->readState();
        return _notifier;
    }

protected:
    void performBuild() override
    {
        // Only the first build creates the notifier; later ones call build again on the same
        // object.
        if (!_notifier) {
            _notifier = _create();
            static_cast<NotifierBase &>(*_notifier)._element = this->weak_from_this();
        }
        // A fixed state is set directly, without passing through loading, and the notifier's build
        // is not called. The notifier exists all the same, so notifier() still works.
        if (_fixed) {
            this->setAsyncState(*_fixed);
            return;
        }
        // The base does the rest and calls back into startBuild and buildOwner below, so the
        // notifier must exist by now.
        FutureElement<T>::performBuild();
    }
    QCoro::Task<T> startBuild(Ref ref) override { return _notifier->build(std::move(ref)); }
    // Handed to runBuild, which keeps the notifier alive until the coroutine is done, even if the
    // element is destroyed meanwhile.
    std::shared_ptr<void> buildOwner() override { return _notifier; }
    // A fixed state is what it is: reading it again changes nothing.
    bool failedForGood() const override { return !_fixed && FutureElement<T>::failedForGood(); }

private:
    Create _create;
    // Empty for a normal element. When set, it also keeps failedForGood false, even if the fixed
    // state is an error.
    std::optional<AsyncValue<T>> _fixed;
    std::shared_ptr<N> _notifier;
};

template<typename N>
class AsyncNotifierProvider : public ProviderOf<AsyncValue<typename N::ValueType>>
{
public:
    using T = typename N::ValueType;
    using Create = std::function<std::shared_ptr<N>()>;

    // A family passes its own create function, which captures the argument, along with its
    // address.
    AsyncNotifierProvider(QString name, ProviderDependencies dependencies, Lifetime lifetime = Lifetime::Run,
                          Create create = detail::makeNotifier<N>, const ProviderOrigin *family = nullptr)
        : ProviderOf<AsyncValue<T>>(std::move(name), std::move(dependencies), lifetime, family),
          _create(std::move(create))
    {
    }

    std::shared_ptr<ElementBase> createElement(ProviderContainer &container) const override
    {
        return std::make_shared<AsyncNotifierElement<N>>(container, *this, _create);
    }

    // A fixed state instead of the build (the demo's region configuration).
    Override overrideWithValue(AsyncValue<T> state) const
    {
        return Override{this, nullptr,
                        [create = _create, state](ProviderContainer &container, const ProviderBase &p) {
                            // Keeps the original create function beside the fixed state, so
                            // callers still get a real notifier with its operations.
                            return std::shared_ptr<ElementBase>(
                                std::make_shared<AsyncNotifierElement<N>>(container, p, create, state));
                        }};
    }
    Override overrideWith(Create create) const
    {
        // No fixed state is passed, so the replacement notifier's build runs as usual.
        return Override{this, nullptr, [create](ProviderContainer &container, const ProviderBase &p) {
                            return std::shared_ptr<ElementBase>(
                                std::make_shared<AsyncNotifierElement<N>>(container, p, create));
                        }};
    }

    // Unchecked like the synchronous version: createElement and both overrides of this provider
    // make an AsyncNotifierElement<N>, and the cast relies on it.
    static std::shared_ptr<N> notifierOf(const std::shared_ptr<ElementBase> &element)
    {
        return std::static_pointer_cast<AsyncNotifierElement<N>>(element)->notifier();
    }

private:
    Create _create;
};

} // namespace pq
