/*
 * Registers the splash path with its QML screen; the factory keeps its own copy of the context and
 * makes a new controller on each call.
 */
#include "features/splash/splash_routes.h"

#include "features/splash/splash_controller.h"
#include "platform/router/router.h"
#include "ui/screen_component.h"

namespace pq {

void registerSplashRoutes(Router &router, const ScreenContext &context)
{
    router.addRoute({routes::splash, QStringLiteral("SplashScreen"),
                     screenComponent(QStringLiteral("features/splash/SplashScreen.qml")),
                     [context](const QString &) { return new SplashController(context); }});
}

} // namespace pq
