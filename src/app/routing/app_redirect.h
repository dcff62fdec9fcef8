#pragma once
// The redirect rule of the top-level screens: the splash until it has finished, sign-in without
// a user, the workspace-error screen when the project cannot be loaded, onboarding without a
// project, home otherwise. The demo route stands outside the rule.
#include "features/auth/auth_routes.h"
#include "features/demo/demo_routes.h"
#include "features/home/home_routes.h"
#include "features/onboarding/onboarding_routes.h"
#include "features/splash/splash_routes.h"
#include "features/workspace_error/workspace_error_routes.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace pq {

class ShellState;

namespace routes {
// Each area declares its own paths; once everything has loaded, a user on one of these is sent
// home.
inline const QStringList startUp{signIn, onboarding, splash, workspaceError, continueSignIn};
} // namespace routes

// Where to go from the matched location L, or nothing to stay. Reads the state without
// subscribing; writes only the demo-route flag.
std::optional<QString> _redirect(ShellState &state, const QString &matchedLocation);

} // namespace pq
