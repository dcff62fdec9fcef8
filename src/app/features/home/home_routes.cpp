#include "features/home/home_routes.h"

#include "features/home/home_controller.h"
#include "platform/router/router.h"
#include "ui/screen_component.h"

#include <QUrlQuery>

namespace pq {

namespace {
// The processing screen's route; its path takes one file.
const QString processReceiptsRoute = QStringLiteral("/process-receipts");
} // namespace

void registerHomeRoutes(Router &router, const ScreenContext &context)
{
    Router *r = &router;
    const HomeController::OpenQueue openQueue = [r](QList<DriveFileSummary> files) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("fileId"), files.first().id);
        query.addQueryItem(QStringLiteral("mimeType"), files.first().mimeType);
        return r->pushRoute(processReceiptsRoute + QLatin1Char('?') + query.toString(QUrl::FullyEncoded));
    };
    router.addRoute({routes::home, QStringLiteral("HomeScreen"),
                     screenComponent(QStringLiteral("features/home/HomeScreen.qml")),
                     [context, openQueue](const QString &) { return new HomeController(context, openQueue); }});

    const QList<std::pair<QString, QString>> planned{
        {routes::bulkOcr, QStringLiteral("Pre-Scan Text On Receipts")},
        {routes::receiptLog, QStringLiteral("Previously Entered Receipts")},
        {routes::rubbish, QStringLiteral("Restore Deleted Receipts")},
        {routes::invoices, QStringLiteral("Invoices and Quotes")},
        {routes::logbook, QStringLiteral("Vehicle Logbook")},
        {routes::cashbook, QStringLiteral("Dashboard and Cashbook")},
        {routes::shareExport, QStringLiteral("Share & Download")},
        {routes::settings, QStringLiteral("Settings")},
        {routes::emailReceiptsIn, QStringLiteral("Import Receipts by Email")},
    };
    for (const auto &[path, title] : planned) {
        router.addRoute({path, QStringLiteral("PlannedScreen"),
                         screenComponent(QStringLiteral("features/home/PlannedScreen.qml")),
                         [context, title](const QString &) { return new PlannedScreenController(context, title); }});
    }
}

} // namespace pq
