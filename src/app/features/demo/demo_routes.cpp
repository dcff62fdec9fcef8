#include "features/demo/demo_routes.h"

#include "platform/router/router.h"
#include "ui/screen_component.h"

namespace pq {

void registerDemoRoutes(Router &router)
{
    router.addRoute({routes::demo, QStringLiteral("DemoScreen"),
                     screenComponent(QStringLiteral("features/demo/DemoScreen.qml")), {}});
}

} // namespace pq
