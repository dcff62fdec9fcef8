#include "features/home/home_routes.h"

#include "features/home/home_controller.h"
#include "features/processing/processing_routes.h"
#include "platform/router/router.h"
#include "ui/screen_component.h"

namespace pq {

void registerHomeRoutes(Router &router, const ScreenContext &context)
{
    const HomeController::OpenQueue openQueue = [context](QList<DriveFileSummary> files) {
        ReceiptProcessingRequest request;
        request.files = std::move(files);
        return openReceiptProcessing(context, std::move(request));
    };
    const HomeController::OpenFile openFile = [context](QString fileId) {
        ReceiptProcessingRequest request;
        request.fileId = std::move(fileId);
        request.mimeType = QStringLiteral("image/jpeg");
        return openReceiptProcessing(context, std::move(request));
    };
    router.addRoute({routes::home, QStringLiteral("HomeScreen"),
                     screenComponent(QStringLiteral("features/home/HomeScreen.qml")),
                     [context, openQueue, openFile](const QString &) {
                         return new HomeController(context, openQueue, openFile);
                     }});
}

} // namespace pq
