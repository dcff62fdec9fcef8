/*
 * Registers one route whose factory ignores its string argument and makes a new controller per
 * call; it captures the context by value because it is kept beyond this function.
 */
#include "features/rubbish/rubbish_routes.h"

#include "features/home/home_routes.h"
#include "features/rubbish/rubbish_controller.h"
#include "platform/router/router.h"
#include "ui/screen_component.h"

namespace pq {

void registerRubbishRoutes(Router &router, const ScreenContext &context)
{
    router.addRoute({routes::rubbish, QStringLiteral("RubbishScreen"),
                     screenComponent(QStringLiteral("features/rubbish/RubbishScreen.qml")),
                     [context](const QString &) { return new RubbishController(context); }});
}

} // namespace pq
