#pragma once
// The route of the screen shown when the workspace cannot be loaded.
#include <QString>

namespace pq {

class Router;
struct ScreenContext;

namespace routes {
inline const QString workspaceError = QStringLiteral("/workspace-error");
} // namespace routes

void registerWorkspaceErrorRoutes(Router &router, const ScreenContext &context);

} // namespace pq
