#include "routing/app_redirect.h"

#include "services/shell/shell_state.h"

namespace pq {

std::optional<QString> _redirect(ShellState &state, const QString &location)
{
    const auto stayAt = [&location](const QString &target) -> std::optional<QString> {
        if (location == target)
            return std::nullopt;
        return target;
    };

    // The flag makes the workspace yield nothing on the demo route and reload when it is left.
    const bool onDemo = location == routes::demo;
    if (onDemo != state.isOnDemoRoute())
        state.setOnDemoRoute(onDemo);
    if (onDemo)
        return std::nullopt;

    if (!state.splashFinished())
        return stayAt(routes::splash);

    const LoadStatus auth = state.authState();
    if (auth.isLoading)
        return std::nullopt;
    if (!auth.hasValue)
        return stayAt(routes::signIn);

    // Loading includes a reload and a pending retry of a failed load.
    const LoadStatus workspace = state.workspace();
    if (workspace.isLoading)
        return std::nullopt;
    const LoadStatus region = state.regionConfig();
    if (region.isLoading)
        return std::nullopt;

    if (workspace.hasError() || region.hasError())
        return stayAt(routes::workspaceError);
    if (!workspace.hasValue || !region.hasValue)
        return stayAt(routes::onboarding);

    if (routes::startUp.contains(location))
        return routes::home;
    return std::nullopt;
}

} // namespace pq
