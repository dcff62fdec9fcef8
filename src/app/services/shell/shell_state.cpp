/*
 * Setters of a shell state held in plain members: a value is stored first and changed() emitted
 * after it, so a slot that reads the getters back sees the new state. The demo-route flag is the
 * exception, being stored and counted without a signal.
 */
#include "services/shell/shell_state.h"

namespace pq {

bool ManualShellState::markSplashFinished()
{
    setSplashFinished(true);
    return true;
}

void ManualShellState::setSplashFinished(bool finished)
{
    // An equal value returns before the emit, so marking the splash finished twice signals once.
    if (_splashFinished == finished)
        return;
    _splashFinished = finished;
    emit changed();
}

void ManualShellState::setOnDemoRoute(bool onDemoRoute)
{
    ++_demoRouteWrites;
    _onDemoRoute = onDemoRoute;
}

void ManualShellState::invalidateWorkspaceAndRegion()
{
    ++_invalidations;
    // Both load again, keeping their previous value and error while they do.
    _workspace.isLoading = true;
    _region.isLoading = true;
    emit changed();
}

void ManualShellState::setAuthState(LoadStatus auth, QString uid)
{
    _auth = std::move(auth);
    _uid = std::move(uid);
    emit changed();
}

void ManualShellState::setWorkspace(LoadStatus workspace)
{
    _workspace = std::move(workspace);
    emit changed();
}

void ManualShellState::setRegionConfig(LoadStatus region)
{
    _region = std::move(region);
    emit changed();
}

} // namespace pq
