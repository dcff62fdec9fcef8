/*
 * Connects the demo's path to its QML screen and the controller behind it.
 */
#include "features/demo/demo_routes.h"

#include "features/demo/demo_screen_controller.h"
#include "platform/router/router.h"
#include "ui/screen_component.h"

namespace pq {

void registerDemoRoutes(Router &router, const ScreenContext &context)
{
    // The factory captures the context by value, so it holds its own copy.
    router.addRoute({routes::demo, QStringLiteral("DemoScreen"),
                     screenComponent(QStringLiteral("features/demo/DemoScreen.qml")),
                     [context](const QString &) { return new DemoScreenController(context); }});
}

} // namespace pq
