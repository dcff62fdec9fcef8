#pragma once
// Base of the C++ view-models behind QML screens: holds the screen's listen subscriptions,
// so the providers it shows stay alive (auto-dispose ones included) exactly while it exists.
// The container is given explicitly (root or a child scope); there is no global one.
#include "platform/state/provider_container.h"

#include <QObject>
#include <QPointer>

#include <vector>

namespace pq {

class ProviderViewModel : public QObject
{
    Q_OBJECT

public:
    explicit ProviderViewModel(ProviderContainer &container, QObject *parent = nullptr);
    ~ProviderViewModel() override;

    // Null once the container is gone (a closed demo scope).
    ProviderContainer *container() const { return _container.data(); }

protected:
    // listener(next) or listener(previous, next) on every change of p, for this object's
    // lifetime; by default it is also called at once with the current state, so properties
    // start filled.
    template<typename State, typename F>
    void listen(const ProviderOf<State> &p, F listener, bool fireImmediately = true)
    {
        if (!_container)
            return;
        _subscriptions.push_back(_container->listen(p, std::move(listener), fireImmediately));
    }
    // Ends every subscription (before the object goes, or to switch containers).
    void closeSubscriptions();

private:
    QPointer<ProviderContainer> _container;
    std::vector<SubscriptionHandle> _subscriptions;
};

} // namespace pq
