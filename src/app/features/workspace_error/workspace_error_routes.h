#pragma once
// The route of the screen shown when the workspace cannot be loaded.
#include <QString>

namespace pq {

class AuthActions;
class MessagePresenter;
class Router;
class ShellState;
class WorkspaceActions;

namespace routes {
inline const QString workspaceError = QStringLiteral("/workspace-error");
} // namespace routes

void registerWorkspaceErrorRoutes(Router &router, ShellState &state, AuthActions &auth, WorkspaceActions &workspace,
                                  MessagePresenter &messages);

} // namespace pq
