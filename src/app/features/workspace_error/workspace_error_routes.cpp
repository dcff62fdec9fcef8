/*
 * Registers the workspace-error path with its title, its QML screen and a controller factory. The
 * factory captures the context by value, since it may run after this function returns.
 */
#include "features/workspace_error/workspace_error_routes.h"

#include "features/workspace_error/workspace_error_controller.h"
#include "platform/router/router.h"
#include "ui/screen_component.h"

namespace pq {

void registerWorkspaceErrorRoutes(Router &router, const ScreenContext &context)
{
    router.addRoute({routes::workspaceError, QStringLiteral("WorkspaceLoadErrorScreen"),
                     screenComponent(QStringLiteral("features/workspace_error/WorkspaceLoadErrorScreen.qml")),
                     [context](const QString &) { return new WorkspaceErrorController(context); }});
}

} // namespace pq
