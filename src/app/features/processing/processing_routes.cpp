/*
 * Opens the receipt processing screen either from a route location, whose query is parsed into a
 * request, or directly with a request already built. Both ways create a new controller and use the
 * same screen name and component.
 */
#include "features/processing/processing_routes.h"

#include "platform/router/router.h"
#include "ui/screen_component.h"

#include <QUrlQuery>

namespace pq {

namespace {
const QString processingScreenName = QStringLiteral("ReceiptProcessingScreen");
QUrl component()
{
    return screenComponent(QStringLiteral("features/processing/ReceiptProcessingScreen.qml"));
}
} // namespace

void registerProcessingRoutes(Router &router, const ScreenContext &context)
{
    // The context is captured by value because the builder can run long after this function has
    // returned.
    router.addRoute({routes::processReceipts, processingScreenName, component(), [context](const QString &location) {
                         const QUrlQuery query(QUrl(location).query());
                         ReceiptProcessingRequest request;
                         // Full decoding turns "image%2Fjpeg" back into "image/jpeg"; a missing
                         // key gives an empty string.
                         request.fileId = query.queryItemValue(QStringLiteral("fileId"), QUrl::FullyDecoded);
                         request.mimeType = query.queryItemValue(QStringLiteral("mimeType"), QUrl::FullyDecoded);
                         return new ReceiptProcessingController(context, std::move(request));
                     }});
}

QFuture<QVariant> openReceiptProcessing(const ScreenContext &context, ReceiptProcessingRequest request)
{
    auto *controller = new ReceiptProcessingController(context, std::move(request));
    return context.router.push(processingScreenName, component(), controller);
}

} // namespace pq
