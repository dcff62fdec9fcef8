/*
 * Adds the share screen's route, pairing its QML component with a factory that ignores the string
 * it is given and makes a new controller from a captured context.
 */
#include "features/share/share_routes.h"

#include "features/home/home_routes.h"
#include "features/share/share_export_controller.h"
#include "platform/router/router.h"
#include "ui/screen_component.h"

namespace pq {

void registerShareRoutes(Router &router, const ScreenContext &context)
{
    router.addRoute({routes::shareExport, QStringLiteral("ShareExportScreen"),
                     screenComponent(QStringLiteral("features/share/ShareExportScreen.qml")),
                     [context](const QString &) { return new ShareExportController(context); }});
}

} // namespace pq
