#include "features/splash/splash_routes.h"

#include "features/splash/splash_controller.h"
#include "platform/router/router.h"
#include "ui/screen_component.h"

namespace pq {

void registerSplashRoutes(Router &router, ShellState &state, Clock &clock, bool reducedMotion)
{
    router.addRoute({routes::splash, QStringLiteral("SplashScreen"),
                     screenComponent(QStringLiteral("features/splash/SplashScreen.qml")),
                     [&state, &clock, reducedMotion](const QString &) {
                         return new SplashController(state, clock, reducedMotion);
                     }});
}

} // namespace pq
