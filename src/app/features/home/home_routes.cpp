#include "features/home/home_routes.h"

#include "platform/router/router.h"
#include "ui/screen_component.h"

namespace pq {

void registerHomeRoutes(Router &router)
{
    router.addRoute({routes::home, QStringLiteral("HomeScreen"),
                     screenComponent(QStringLiteral("features/home/HomeScreen.qml")), {}});
}

} // namespace pq
