#include "features/email/email_routes.h"

#include "base/exceptions.h"
#include "features/email/email_import_log_controller.h"
#include "features/email/email_receipts_in_controller.h"
#include "platform/router/router.h"
#include "ui/screen_component.h"

namespace pq {

namespace {

QCoro::Task<> filterDownloadUnavailable(QByteArray, QString, QString)
{
    throw StateError(QStringLiteral("Downloading the filter file isn't available in this version yet — use "
                                    "\"Or build it by hand in Gmail\" below."));
    co_return;
}

} // namespace

void registerEmailRoutes(Router &router, const ScreenContext &context)
{
    const EmailReceiptsInController::SaveFile saveFile = [](QByteArray bytes, QString name, QString mimeType) {
        return filterDownloadUnavailable(std::move(bytes), std::move(name), std::move(mimeType));
    };
    router.addRoute({routes::emailReceiptsIn, QStringLiteral("EmailReceiptsInScreen"),
                     screenComponent(QStringLiteral("features/email/EmailReceiptsInScreen.qml")),
                     [context, saveFile](const QString &) { return new EmailReceiptsInController(context, saveFile); }});
    router.addRoute({routes::emailImportLog, QStringLiteral("EmailImportLogScreen"),
                     screenComponent(QStringLiteral("features/email/EmailImportLogScreen.qml")),
                     [context](const QString &) { return new EmailImportLogController(context); }});
}

} // namespace pq
