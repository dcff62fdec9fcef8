#pragma once
// The shell state over the provider graph: the splash flag, the sign-in state, the workspace,
// the region configuration and the demo-route flag, read from the container. Listening to the
// four providers from the start keeps them alive and loading for the run; every change of any
// of them (loading, value, failure) is reported, which refreshes the router.
#include "platform/state/state.h"
#include "services/shell/shell_state.h"

#include <memory>
#include <vector>

namespace pq {

// splashFinishedProvider: false until the splash hands over; never set back.
class SplashFinishedController : public Notifier<bool>
{
public:
    bool build(Ref &) override { return false; }
    bool markFinished()
    {
        setState(true);
        return true;
    }
};
inline const NotifierProvider<SplashFinishedController> splashFinishedProvider{"splashFinishedProvider", {}};

class ProviderShellState final : public ShellState
{
    Q_OBJECT

public:
    explicit ProviderShellState(ProviderContainer &container, QObject *parent = nullptr);
    ~ProviderShellState() override;

    bool splashFinished() const override;
    bool markSplashFinished() override;
    LoadStatus authState() const override;
    QString currentUid() const override;
    LoadStatus workspace() const override;
    LoadStatus regionConfig() const override;
    bool isOnDemoRoute() const override;
    void setOnDemoRoute(bool onDemoRoute) override;
    void invalidateWorkspaceAndRegion() override;

private:
    ProviderContainer &_container;
    std::vector<SubscriptionHandle> _subscriptions;
};

// The shell state the router and the start-up screens read: by default the one over this
// container's providers; tests and runs without the cloud override it.
std::shared_ptr<ShellState> buildShellState(Ref &ref);
inline const Provider<std::shared_ptr<ShellState>> shellStateProvider{"shellStateProvider", {}, buildShellState};

} // namespace pq
