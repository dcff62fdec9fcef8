#include "features/workspace_error/workspace_error_routes.h"

#include "features/workspace_error/workspace_error_controller.h"
#include "platform/router/router.h"
#include "ui/screen_component.h"

namespace pq {

void registerWorkspaceErrorRoutes(Router &router, ShellState &state, AuthActions &auth, WorkspaceActions &workspace,
                                  MessagePresenter &messages)
{
    router.addRoute({routes::workspaceError, QStringLiteral("WorkspaceLoadErrorScreen"),
                     screenComponent(QStringLiteral("features/workspace_error/WorkspaceLoadErrorScreen.qml")),
                     [&state, &auth, &workspace, &messages](const QString &) {
                         return new WorkspaceErrorController(state, auth, workspace, messages);
                     }});
}

} // namespace pq
