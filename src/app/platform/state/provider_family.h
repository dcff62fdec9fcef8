/*
 * Turns one declaration into many providers, made on demand and remembered by argument. The call
 * operator looks the argument up and, on a miss, has a factory build a member that carries the
 * family's own name, dependencies, lifetime and address. Two maps stay in step: one from argument
 * to provider, one from provider address back to argument. The second lets an override of the
 * whole family learn which argument an element is for. Each concrete family supplies only the
 * factory that ties the argument into its provider kind.
 */
#pragma once
// Families: one provider (and so one element per container) for each argument. The argument
// type needs std::hash and ==. A family is declared as a dependency as a whole.
#include "platform/state/provider_kinds.h"

#include <memory>
#include <unordered_map>

namespace pq {

// P is the provider kind a member has. The factory receives the family itself, so that it can copy
// the family's settings into the member.
template<typename P, typename Arg>
class Family : public ProviderOrigin
{
public:
    using MemberFactory = std::function<std::unique_ptr<P>(const Family &, const Arg &)>;

    Family(QString name, ProviderDependencies dependencies, Lifetime lifetime, MemberFactory factory)
        : ProviderOrigin(std::move(name), std::move(dependencies), lifetime), _factory(std::move(factory))
    {
    }

    // The provider for arg; the same object for equal arguments.
    const P &operator()(const Arg &arg) const
    {
        // Found by value, not by identity: two separate strings with equal text give the same
        // provider, and so the same element in a container.
        if (auto it = _members.find(arg); it != _members.end())
            return *it->second;
        // Nothing is stored until the factory has returned, so if it throws, the next call with
        // this argument simply tries again.
        auto member = _factory(*this, arg);
        // Taken before the unique_ptr is moved into the map. The move hands over ownership but
        // leaves the provider at its address, so both this reference and the key below stay valid.
        const P &result = *member;
        _arguments.emplace(&result, arg);
        _members.emplace(arg, std::move(member));
        return result;
    }

    // The argument a member provider was made for.
    const Arg &argumentOf(const ProviderBase &member) const { return _arguments.at(&member); }

private:
    // Runs once for each distinct argument, on its first use.
    MemberFactory _factory;
    // Members live as long as the family (a global), so their addresses stay valid keys.
    mutable std::unordered_map<Arg, std::unique_ptr<P>> _members;
    // The reverse of _members. argumentOf reads it with at(), so a provider that this family did
    // not make throws std::out_of_range.
    mutable std::unordered_map<const ProviderBase *, Arg> _arguments;
};

template<typename T, typename Arg>
class ProviderFamily : public Family<Provider<T>, Arg>
{
public:
    using Build = std::function<T(Ref &, const Arg &)>;

    // build is copied into the factory, and from there into every member together with its
    // argument.
    ProviderFamily(QString name, ProviderDependencies dependencies, Build build, Lifetime lifetime = Lifetime::Run)
        : Family<Provider<T>, Arg>(std::move(name), std::move(dependencies), lifetime,
                                   [build](const auto &family, const Arg &arg) {
                                       // The family comes in as a parameter because this lambda is
                                       // created while the base is still waiting to be
                                       // constructed.
                                       return std::make_unique<Provider<T>>(
                                           family.name(), family.dependencies(),
                                           [build, arg](Ref &ref) { return build(ref, arg); }, family.lifetime(),
                                           &family);
                                   })
    {
    }

    // Every member built by build instead.
    Override overrideWith(Build build) const
    {
        // The provider slot is null and the family slot is set, the reverse of an override of a
        // single provider. The closure keeps this, so the family has to outlive the override.
        return Override{nullptr, this, [this, build](ProviderContainer &container, const ProviderBase &p) {
                            // p is the member whose element is being created. The argument is
                            // copied, so later rebuilds need no further lookup.
                            const Arg arg = this->argumentOf(p);
                            // Turns the two-argument build into the one-argument form an element
                            // expects: for the member made for 7, build(ref) becomes build(ref,
                            // 7).
                            typename Provider<T>::Build bound = [build, arg](Ref &ref) { return build(ref, arg); };
                            return std::shared_ptr<ElementBase>(std::make_shared<PlainElement<T>>(container, p, bound));
                        }};
    }
};

template<typename T, typename Arg>
class FutureProviderFamily : public Family<FutureProvider<T>, Arg>
{
public:
    // A coroutine: take both by value.
    using Build = std::function<QCoro::Task<T>(Ref, Arg)>;

    // The same scheme as ProviderFamily, except that bind adapts the build to a coroutine.
    FutureProviderFamily(QString name, ProviderDependencies dependencies, Build build,
                         Lifetime lifetime = Lifetime::Run)
        : Family<FutureProvider<T>, Arg>(std::move(name), std::move(dependencies), lifetime,
                                         [build](const auto &family, const Arg &arg) {
                                             return std::make_unique<FutureProvider<T>>(
                                                 family.name(), family.dependencies(), bind(build, arg),
                                                 family.lifetime(), &family);
                                         })
    {
    }

    Override overrideWith(Build build) const
    {
        // Creates a FutureElement for each member, with that member's argument bound to the
        // replacement build.
        return Override{nullptr, this, [this, build](ProviderContainer &container, const ProviderBase &p) {
                            return std::shared_ptr<ElementBase>(
                                std::make_shared<FutureElement<T>>(container, p, bind(build, this->argumentOf(p))));
                        }};
    }

private:
    static typename FutureProvider<T>::Build bind(Build build, Arg arg)
    {
        // The closure keeps its own arg because it runs again on each rebuild; only the copy made
        // for this run is moved away.
        return [build, arg](Ref ref) {
            Arg copy = arg; // a named value of the exact type: no conversion at the coroutine call
            return build(std::move(ref), std::move(copy));
        };
    }
};

template<typename T, typename Arg>
class StreamProviderFamily : public Family<StreamProvider<T>, Arg>
{
public:
    using Build = std::function<EventStream<T>(Ref &, const Arg &)>;

    // The build takes references here, unlike the future family's, because it only has to return a
    // stream.
    StreamProviderFamily(QString name, ProviderDependencies dependencies, Build build,
                         Lifetime lifetime = Lifetime::Run)
        : Family<StreamProvider<T>, Arg>(std::move(name), std::move(dependencies), lifetime,
                                         [build](const auto &family, const Arg &arg) {
                                             // &family records where the member came from; a
                                             // provider declared alone leaves that parameter null.
                                             return std::make_unique<StreamProvider<T>>(
                                                 family.name(), family.dependencies(),
                                                 [build, arg](Ref &ref) { return build(ref, arg); },
                                                 family.lifetime(), &family);
                                         })
    {
    }
};

// The notifier is constructed with the argument: N(Arg).
template<typename N, typename Arg>
class NotifierProviderFamily : public Family<NotifierProvider<N>, Arg>
{
public:
    NotifierProviderFamily(QString name, ProviderDependencies dependencies, Lifetime lifetime = Lifetime::Run)
        : Family<NotifierProvider<N>, Arg>(std::move(name), std::move(dependencies), lifetime,
                                           [](const auto &family, const Arg &arg) {
                                               // The inner lambda runs for each element, not for
                                               // each member, so two containers using the same
                                               // argument get separate notifiers.
                                               return std::make_unique<NotifierProvider<N>>(
                                                   family.name(), family.dependencies(), family.lifetime(),
                                                   [arg] { return std::make_shared<N>(arg); }, &family);
                                           })
    {
    }
};

template<typename N, typename Arg>
class AsyncNotifierProviderFamily : public Family<AsyncNotifierProvider<N>, Arg>
{
public:
    AsyncNotifierProviderFamily(QString name, ProviderDependencies dependencies, Lifetime lifetime = Lifetime::Run)
        : Family<AsyncNotifierProvider<N>, Arg>(std::move(name), std::move(dependencies), lifetime,
                                                [](const auto &family, const Arg &arg) {
                                                    // Passing a create function replaces the default
                                                    // makeNotifier, so N needs a constructor from Arg
                                                    // but no default constructor.
                                                    return std::make_unique<AsyncNotifierProvider<N>>(
                                                        family.name(), family.dependencies(), family.lifetime(),
                                                        [arg] { return std::make_shared<N>(arg); }, &family);
                                                })
    {
    }
};

} // namespace pq
