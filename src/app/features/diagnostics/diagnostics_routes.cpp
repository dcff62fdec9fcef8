/*
 * Tells the router which QML file and controller make up the diagnostics screen.
 */
#include "features/diagnostics/diagnostics_routes.h"

#include "features/diagnostics/diagnostics_controller.h"
#include "platform/router/router.h"
#include "ui/screen_component.h"

namespace pq {

void registerDiagnosticsRoutes(Router &router, const ScreenContext &context)
{
    // The factory copies the context because it can run after this function has returned.
    router.addRoute({routes::diagnostics, QStringLiteral("DiagnosticsScreen"),
                     screenComponent(QStringLiteral("features/diagnostics/DiagnosticsScreen.qml")),
                     [context](const QString &) { return new DiagnosticsController(context); }});
}

} // namespace pq
