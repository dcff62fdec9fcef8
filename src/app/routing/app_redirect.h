#pragma once
// The redirect rule of the top-level screens: the splash until it has finished, sign-in without
// a user, the workspace-error screen when the project cannot be loaded, onboarding without a
// project, home otherwise. The demo route stands outside the rule.
#include <QString>
#include <QStringList>

#include <optional>

namespace pq {

class ShellState;

namespace routes {
inline const QString splash = QStringLiteral("/splash");
inline const QString signIn = QStringLiteral("/sign-in");
inline const QString onboarding = QStringLiteral("/onboarding");
inline const QString home = QStringLiteral("/");
inline const QString demo = QStringLiteral("/demo");
inline const QString workspaceError = QStringLiteral("/workspace-error");
inline const QString continueSignIn = QStringLiteral("/continue-sign-in");
// Once everything has loaded, a user on one of these is sent home.
inline const QStringList startUp{signIn, onboarding, splash, workspaceError, continueSignIn};
} // namespace routes

// Where to go from the matched location L, or nothing to stay. Reads the state without
// subscribing; writes only the demo-route flag.
std::optional<QString> _redirect(ShellState &state, const QString &matchedLocation);

} // namespace pq
