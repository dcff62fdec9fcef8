/*
 * Runs the life cycle of provider elements and decides which container holds each one.
 * Invalidating an element marks it dirty; an observed one is then rebuilt in a queued flush, after
 * the dirty elements it depends on, while an unobserved one waits for its next read or, if
 * auto-disposed, is dropped at the end of the flush. A rebuild raises the element's generation,
 * which makes the Ref handles and retries of earlier builds outdated. Child containers share their
 * parent's scheduler and keep only the elements that their own overrides affect, passing other
 * lookups upwards.
 */
#include "platform/state/provider_container.h"

#include <QMetaObject>

#include <algorithm>

namespace pq {

bool ProviderOrigin::declares(const ProviderOrigin &dependency) const
{
    // Origins are compared by address, and only direct dependencies count, not those of a
    // dependency.
    return std::find(_dependencies.begin(), _dependencies.end(), &dependency) != _dependencies.end();
}

// ---------------------------------------------------------------------------------------------
// ElementBase

ElementBase::ElementBase(ProviderContainer &container, const ProviderBase &provider)
    : _container(container), _provider(provider)
{
}

ElementBase::~ElementBase()
{
    cancelRetry();
}

void ElementBase::ensureBuilt()
{
    if (_disposed)
        throw ProviderDisposedError(QStringLiteral("%1 was disposed").arg(_provider.name()));
    // Being read again while its own build runs means a dependency cycle; throwing stops endless
    // recursion.
    if (_building)
        throw ProgrammingError(QStringLiteral("%1 depends on itself").arg(_provider.name()));
    if (!_built || _dirty)
        rebuild();
}

void ElementBase::invalidate()
{
    if (_disposed)
        return;
    cancelRetry(); // the retry count is kept: spent retries stay spent
    _dirty = true;
    // An unobserved element that is not auto-disposed just keeps the dirty mark, and ensureBuilt
    // rebuilds it on the next read.
    if (hasObservers())
        _container.scheduler().markDirty(*this);
    else if (_provider.lifetime() == Lifetime::AutoDispose)
        _container.scheduler().checkDisposalLater(*this);
}

void ElementBase::markDependencyChanged()
{
    if (_disposed)
        return;
    cancelRetry();
    // Unlike invalidate(), a changed dependency grants a fresh set of retries, since the build now
    // has new input.
    _retryCount = 0;
    _dirty = true;
    _container.scheduler().markDirty(*this);
}

// Only marks the element dirty: a caller that gets true must follow with ensureBuilt() to run the
// build, as the loop over the dependencies does.
bool ElementBase::restartIfFailed()
{
    if (_disposed || _building || !_built || _dirty || !failedForGood())
        return false;
    // A failure passed on from an awaited provider would come back at once: that one is read
    // again first (its restart marks this one dirty too).
    for (ElementBase *dependency : std::vector<ElementBase *>(_dependencies))
        if (dependency->restartIfFailed())
            dependency->ensureBuilt();
    // Like an invalidation, the retries already spent stay spent.
    cancelRetry();
    _dirty = true;
    return true;
}

void ElementBase::rebuild()
{
    if (_disposed)
        return;
    // The callbacks below may release the last other reference to this element.
    auto keepAlive = shared_from_this();
    cancelRetry();
    runOnDispose();
    cancelSource();
    dropDependencies();
    // Raised after the old build is torn down and before the new one starts, so late results and
    // retries of the old build fail isCurrent(), while makeRef() hands out the new number.
    ++_generation;
    _dirty = false;
    // Set before the build runs, so a failed build also counts as built and is not repeated on
    // every read.
    _built = true;
    try {
        performBuild();
    } catch (...) {
        handleFailure(ErrorInfo::current());
    }
}

void ElementBase::dispose()
{
    auto keepAlive = shared_from_this();
    disposeWithoutResuming();
    resumeWaiters(); // they find the element disposed and give up
}

void ElementBase::disposeWithoutResuming()
{
    if (_disposed)
        return;
    // Set first, so a dispose callback that reads or invalidates this element finds it disposed
    // already.
    _disposed = true;
    ++_generation; // pending results of the last build are dropped
    cancelRetry();
    runOnDispose();
    cancelSource();
    dropDependencies();
}

void ElementBase::handleFailure(ErrorInfo error)
{
    if (_disposed)
        return;
    std::optional<std::chrono::milliseconds> delay;
    // Without a rule, or when the rule gives no delay, the failure is final. The first failure
    // asks with count 0; the retry raises it to 1 before rebuilding, so a second failure in a row
    // asks with 1.
    if (const auto &rule = _container.retryRule())
        delay = rule(_retryCount, error);
    if (delay) {
        // Scheduled before the state is published, so a listener's invalidation cancels it.
        std::weak_ptr<ElementBase> weak = weak_from_this();
        // If the element is rebuilt or disposed before the delay ends, the generation differs and
        // the call does nothing.
        const int generation = _generation;
        _retryCall = _container.clock().schedule(*delay, [weak, generation] {
            auto self = weak.lock();
            if (!self || !self->isCurrent(generation))
                return;
            // Let go before rebuild(), whose cancelRetry() would otherwise cancel the very call
            // that is running.
            self->_retryCall.reset();
            ++self->_retryCount;
            self->rebuild();
        });
    }
    applyFailure(error, delay.has_value());
}

void ElementBase::listenerRemoved()
{
    --_listenerCount;
    observersMayHaveLeft();
}

void ElementBase::observersMayHaveLeft()
{
    if (!_disposed && _provider.lifetime() == Lifetime::AutoDispose && !hasObservers())
        _container.scheduler().checkDisposalLater(*this);
}

void ElementBase::resumeWaiters()
{
    // Taken out first, because a resumed waiter may wait again and add itself to the list while
    // this loop runs.
    auto waiters = std::move(_waiters);
    _waiters.clear();
    for (auto waiter : waiters)
        waiter.resume();
}

Ref ElementBase::makeRef()
{
    return Ref(weak_from_this(), _generation);
}

void ElementBase::cancelRetry()
{
    if (auto call = std::exchange(_retryCall, nullptr))
        call->cancel();
}

void ElementBase::runOnDispose()
{
    // Each callback runs once; moving the list out lets a callback register another without
    // disturbing the loop.
    auto callbacks = std::move(_onDispose);
    _onDispose.clear();
    for (auto &callback : callbacks)
        callback();
}

void ElementBase::dropDependencies()
{
    auto dependencies = std::move(_dependencies);
    _dependencies.clear();
    for (ElementBase *dependency : dependencies)
        dependency->removeDependent(this);
}

// ---------------------------------------------------------------------------------------------
// Ref

std::shared_ptr<ElementBase> Ref::self() const
{
    auto element = _element.lock();
    // The generation is not compared here: a Ref from an earlier build still works while its
    // element lives. isCurrent() makes the stricter check.
    if (!element || element->isDisposed())
        throw ProviderDisposedError(QStringLiteral("The provider was disposed"));
    return element;
}

std::shared_ptr<ElementBase> Ref::dependencyElementBase(const ProviderBase &p) const
{
    // Always checked: an undeclared dependency would escape a child scope's overrides (a demo
    // screen silently reaching the real services).
    auto me = self();
    if (!me->provider().origin().declares(p.origin()))
        throw ProgrammingError(QStringLiteral("%1 uses %2 without declaring it as a dependency")
                                   .arg(me->provider().name(), p.name()));
    // Looked up from the element's own container, so the overrides of that scope apply.
    return me->container().elementFor(p);
}

bool Ref::isCurrent() const
{
    auto element = _element.lock();
    return element && element->isCurrent(_generation);
}

ProviderContainer &Ref::container() const
{
    return self()->container();
}

void Ref::invalidate(const ProviderBase &p) const
{
    self()->container().invalidate(p);
}

void Ref::onDispose(std::function<void()> callback) const
{
    // When the build is already outdated the callback runs at once, so something opened late, say
    // after an await, is still released.
    auto element = _element.lock();
    if (element && element->isCurrent(_generation))
        element->addOnDispose(std::move(callback));
    else
        callback();
}

namespace detail {
void throwDependencyError(const ErrorInfo &error)
{
    // Keep the original failure as the cause, however deep the chain of awaits.
    if (const auto *dependency = error.as<DependencyError>())
        throw DependencyError(dependency->cause());
    // With A awaiting B and B awaiting C, a failure E in C reaches A as DependencyError(E), not as
    // one wrapped in another.
    throw DependencyError(error.error);
}
} // namespace detail

// ---------------------------------------------------------------------------------------------
// StateScheduler

StateScheduler::StateScheduler() : _context(std::make_unique<QObject>()) {}

StateScheduler::~StateScheduler() = default;

void StateScheduler::markDirty(ElementBase &element)
{
    // The same element may be listed twice; flush() drops entries that are no longer dirty.
    _dirty.push_back(element.weak_from_this());
    post();
}

void StateScheduler::checkDisposalLater(ElementBase &element)
{
    _disposalChecks.push_back(element.weak_from_this());
    post();
}

void StateScheduler::post()
{
    // A running flush picks up new entries itself, and one queued call serves all requests made
    // before it.
    if (_posted || _flushing)
        return;
    _posted = true;
    // The context object is the receiver, so a call still queued when the scheduler is destroyed
    // is discarded with it.
    QMetaObject::invokeMethod(_context.get(), [this] { flush(); }, Qt::QueuedConnection);
}

namespace {
// Longest chain of dependencies below the element: rebuilding in this order means nobody
// rebuilds before what it watches.
int depthOf(ElementBase *element, std::unordered_map<ElementBase *, int> &memo, int guard = 0)
{
    if (auto it = memo.find(element); it != memo.end())
        return it->second;
    // No dependencies gives 0. If B watches A, and C watches both A and B, then A is 0, B is 1 and
    // C is 2.
    int depth = 0;
    // Bounds the recursion even if the edges form a cycle.
    if (guard < 1000)
        for (ElementBase *dependency : element->dependencies())
            depth = std::max(depth, depthOf(dependency, memo, guard + 1) + 1);
    memo[element] = depth;
    return depth;
}
} // namespace

void StateScheduler::flush()
{
    _posted = false;
    if (_flushing)
        return;
    _flushing = true;
    for (;;) {
        // Repeated every round, since a rebuild can clean, dispose or dirty other elements. It
        // also ensures that the lock() calls in the comparison below are not null.
        std::erase_if(_dirty, [](const std::weak_ptr<ElementBase> &weak) {
            auto e = weak.lock();
            return !e || e->isDisposed() || !e->isDirty();
        });
        if (_dirty.empty())
            break;
        // Made anew each round because a rebuild changes the edges that the depths come from.
        std::unordered_map<ElementBase *, int> memo;
        auto next = std::min_element(_dirty.begin(), _dirty.end(), [&memo](const auto &a, const auto &b) {
            return depthOf(a.lock().get(), memo) < depthOf(b.lock().get(), memo);
        });
        // The strong reference must be taken before the entry is erased and keeps the element
        // alive through its rebuild.
        auto element = next->lock();
        _dirty.erase(next);
        if (element->hasObservers())
            element->rebuild();
        else if (element->provider().lifetime() == Lifetime::AutoDispose)
            _disposalChecks.push_back(element);
        // else: nobody looks; the next read rebuilds it
    }
    while (!_disposalChecks.empty()) {
        // Disposing an element releases its dependencies, which can queue further checks; the
        // outer loop runs until none are left.
        auto checks = std::move(_disposalChecks);
        _disposalChecks.clear();
        for (const auto &weak : checks) {
            auto element = weak.lock();
            // Tested again because an observer may have arrived since the check was queued.
            if (element && !element->isDisposed() && element->provider().lifetime() == Lifetime::AutoDispose
                && !element->hasObservers())
                element->container().disposeElement(*element);
        }
    }
    _flushing = false;
    // Elements dirtied by dispose callbacks in the last loop could not post while the flush was
    // running, so they get a new turn.
    if (!_dirty.empty())
        post();
}

// ---------------------------------------------------------------------------------------------
// ProviderContainer

ProviderContainer::ProviderContainer(RetryRule retry, Clock &clock, std::vector<Override> overrides)
    : _clock(clock), _retry(std::move(retry)), _scheduler(std::make_shared<StateScheduler>()),
      _overrides(std::move(overrides))
{
}

ProviderContainer::ProviderContainer(ProviderContainer &parent, std::vector<Override> overrides)
    : _parent(&parent), _clock(parent._clock), _retry(parent._retry), _scheduler(parent._scheduler),
      _overrides(std::move(overrides))
{
    // The parent keeps a plain pointer, which the child's destructor removes again.
    parent._children.push_back(this);
}

ProviderContainer::~ProviderContainer()
{
    // Children hold edges into this container's elements: they go first.
    for (ProviderContainer *child : std::vector<ProviderContainer *>(_children)) {
        child->disposeAll();
        // The child may outlive this container; without a parent pointer its destructor will not
        // reach back here.
        child->_parent = nullptr;
    }
    disposeAll();
    if (_parent)
        std::erase(_parent->_children, this);
}

void ProviderContainer::disposeAll()
{
    if (_disposing)
        return;
    for (ProviderContainer *child : std::vector<ProviderContainer *>(_children))
        child->disposeAll();
    // From here on elementFor() throws and existingElementFor() finds nothing. The children were
    // disposed before this, while they could still reach this container.
    _disposing = true;
    std::vector<std::shared_ptr<ElementBase>> elements;
    for (const auto &[provider, element] : _elements)
        elements.push_back(element);
    // All elements are disposed before any waiter resumes, so a resumed waiter cannot find a
    // sibling of this scope still alive.
    for (const auto &element : elements)
        element->disposeWithoutResuming();
    for (const auto &element : elements)
        element->resumeWaiters();
    _elements.clear();
}

std::shared_ptr<ElementBase> ProviderContainer::elementFor(const ProviderBase &p)
{
    if (_disposing)
        throw ProviderDisposedError(QStringLiteral("The provider scope was disposed"));
    if (_parent && !owns(p))
        return _parent->elementFor(p);
    if (auto it = _elements.find(&p); it != _elements.end())
        return it->second;
    const Override *override = findOverride(p);
    auto element = override ? override->create(*this, p) : p.createElement(*this);
    _elements.emplace(&p, element);
    if (p.lifetime() == Lifetime::AutoDispose)
        _scheduler->checkDisposalLater(*element); // read once and never watched: gone at turn end
    return element;
}

std::shared_ptr<ElementBase> ProviderContainer::existingElementFor(const ProviderBase &p)
{
    // This lookup does not create anything, so invalidating a provider that was never read has no
    // effect.
    if (_disposing)
        return nullptr;
    if (_parent && !owns(p))
        return _parent->existingElementFor(p);
    auto it = _elements.find(&p);
    return it == _elements.end() ? nullptr : it->second;
}

void ProviderContainer::invalidate(const ProviderBase &p)
{
    if (auto element = existingElementFor(p))
        element->invalidate();
}

void ProviderContainer::invalidateFamily(const ProviderOrigin &family)
{
    std::vector<std::shared_ptr<ElementBase>> members;
    for (const auto &[provider, element] : _elements)
        if (&provider->origin() == &family)
            members.push_back(element);
    // Invalidating may dispose an element, which changes the map: collect first.
    for (const std::shared_ptr<ElementBase> &element : members)
        element->invalidate();
    // Family members that this scope does not own live further up. Child scopes are not visited.
    if (_parent)
        _parent->invalidateFamily(family);
}

void ProviderContainer::disposeElement(ElementBase &element)
{
    auto keepAlive = element.shared_from_this();
    element.dispose();
    auto it = _elements.find(&element.provider());
    // Looked up only after dispose(), whose callbacks may change the map, and erased only if the
    // entry is still this same element.
    if (it != _elements.end() && it->second.get() == &element)
        _elements.erase(it);
}

const Override *ProviderContainer::findOverride(const ProviderBase &p) const
{
    // An override of the exact provider beats one of its family, whatever their order in the list.
    for (const auto &o : _overrides)
        if (o.provider == &p)
            return &o;
    for (const auto &o : _overrides)
        if (o.family && o.family == &p.origin())
            return &o;
    return nullptr;
}

bool ProviderContainer::owns(const ProviderBase &p)
{
    if (!_parent)
        return true;
    if (findOverride(p))
        return true;
    // If a child scope overrides A, B declares A and C declares B, then B and C are also built in
    // the child, while an unrelated D comes from the parent.
    for (const ProviderOrigin *dependency : p.origin().dependencies())
        if (ownsOrigin(*dependency))
            return true;
    return false;
}

bool ProviderContainer::ownsOrigin(const ProviderOrigin &origin)
{
    // Answers are kept per origin, so the dependency walk is done once for each.
    if (auto it = _ownership.find(&origin); it != _ownership.end())
        return it->second;
    _ownership[&origin] = false; // a declaration cycle ends here instead of recursing forever
    bool owned = false;
    // Dependencies are declared by origin, so overriding a single member of a family is enough to
    // claim everything that declares the family.
    for (const auto &o : _overrides)
        if ((o.provider && &o.provider->origin() == &origin) || o.family == &origin)
            owned = true;
    for (const ProviderOrigin *dependency : origin.dependencies())
        if (!owned && ownsOrigin(*dependency))
            owned = true;
    // Replaces the provisional false set above.
    _ownership[&origin] = owned;
    return owned;
}

} // namespace pq
