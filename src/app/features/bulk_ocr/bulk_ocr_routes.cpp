/*
 * Registers the pre-scan screen with the router: its path, its QML component and a factory that
 * makes a new controller from a captured copy of the screen context.
 */
#include "features/bulk_ocr/bulk_ocr_routes.h"

#include "features/bulk_ocr/bulk_ocr_screen_controller.h"
#include "features/home/home_routes.h"
#include "platform/router/router.h"
#include "ui/screen_component.h"

namespace pq {

void registerBulkOcrRoutes(Router &router, const ScreenContext &context)
{
    router.addRoute({routes::bulkOcr, QStringLiteral("BulkOcrScreen"),
                     screenComponent(QStringLiteral("features/bulk_ocr/BulkOcrScreen.qml")),
                     [context](const QString &) { return new BulkOcrScreenController(context); }});
}

} // namespace pq
