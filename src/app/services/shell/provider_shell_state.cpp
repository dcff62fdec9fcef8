/*
 * Presents the provider container as a ShellState. The constructor subscribes to four providers
 * and turns each report into the changed signal. The getters keep no copy and read the container
 * when called, while the setters act through notifiers or invalidation.
 */
#include "services/shell/provider_shell_state.h"

#include "services/google/google_providers.h"
#include "services/workspace/workspace_providers.h"
#include "services/workspace/region_config_store.h"

namespace pq {

namespace {
// Two layers must be filled for hasValue: the load has delivered, and what it delivered is not
// empty. A finished load that found no workspace therefore has isLoading and hasValue both false.
template<typename T>
LoadStatus statusOf(const AsyncValue<std::optional<T>> &value)
{
    LoadStatus status;
    status.isLoading = value.isLoading();
    status.hasValue = value.value().has_value() && value.value()->has_value();
    status.error = value.error();
    return status;
}
} // namespace

ProviderShellState::ProviderShellState(ProviderContainer &container, QObject *parent)
    : ShellState(parent), _container(container)
{
    // The parameter is generic because the four providers report different types; its content is
    // ignored, since listeners ask the getters.
    const auto notify = [this](const auto &) { emit changed(); };
    _subscriptions.push_back(_container.listen(splashFinishedProvider, notify));
    _subscriptions.push_back(_container.listen(authStateProvider, notify));
    _subscriptions.push_back(_container.listen(workspaceProvider, notify));
    _subscriptions.push_back(_container.listen(regionConfigProvider, notify));
}

ProviderShellState::~ProviderShellState() = default;

bool ProviderShellState::splashFinished() const
{
    return _container.read(splashFinishedProvider);
}

bool ProviderShellState::markSplashFinished()
{
    return _container.notifier(splashFinishedProvider)->markFinished();
}

LoadStatus ProviderShellState::authState() const
{
    return statusOf(_container.read(authStateProvider));
}

QString ProviderShellState::currentUid() const
{
    return selectUid(_container.read(authStateProvider)).value_or(QString());
}

LoadStatus ProviderShellState::workspace() const
{
    return statusOf(_container.read(workspaceProvider));
}

LoadStatus ProviderShellState::regionConfig() const
{
    return statusOf(_container.read(regionConfigProvider));
}

bool ProviderShellState::isOnDemoRoute() const
{
    return _container.read(isOnDemoRouteProvider);
}

// This flag is not among the subscriptions above, so setting it does not emit changed through
// them.
void ProviderShellState::setOnDemoRoute(bool onDemoRoute)
{
    _container.notifier(isOnDemoRouteProvider)->set(onDemoRoute);
}

void ProviderShellState::invalidateWorkspaceAndRegion()
{
    _container.invalidate(workspaceProvider);
    _container.invalidate(regionConfigProvider);
}

std::shared_ptr<ShellState> buildShellState(Ref &ref)
{
    // No parent is passed, so the shared pointer alone owns the object.
    return std::make_shared<ProviderShellState>(ref.container());
}

} // namespace pq
