/*
 * Registers the two e-mail screens with the router, each as a route, a name, a QML component and a
 * factory that makes its controller. The receipts screen also gets two callbacks, one that saves a
 * file and one that shows a folder. Both look the file export service up in the container when
 * they are called, not at registration.
 */
#include "features/email/email_routes.h"

#include "features/email/email_import_log_controller.h"
#include "features/email/email_receipts_in_controller.h"
#include "platform/router/router.h"
#include "services/export/export_providers.h"
#include "ui/screen_component.h"

namespace pq {

namespace {

// The filter file goes into Downloads through the file hand-over of the run (or of the scope
// the screen was opened in).
QCoro::Task<HandedOverFile> downloadFilterFile(std::shared_ptr<FileExport> files, QByteArray bytes, QString name,
                                               QString mimeType)
{
    // The parameters live in the coroutine frame, so the shared pointer keeps the service alive
    // until the download has answered.
    HandedOverFile handed = co_await files->downloadBytes(std::move(bytes), std::move(name), std::move(mimeType));
    co_return handed;
}

} // namespace

void registerEmailRoutes(Router &router, const ScreenContext &context)
{
    // The context's container is a reference member, so this address is that of the container
    // itself and stays good after the context parameter is gone.
    ProviderContainer *container = &context.container;
    const EmailReceiptsInController::SaveFile saveFile = [container](QByteArray bytes, QString name, QString mimeType) {
        return downloadFilterFile(container->read(fileExportProvider), std::move(bytes), std::move(name),
                                  std::move(mimeType));
    };
    const EmailReceiptsInController::ShowFolder showFolder = [container](QString path) {
        return container->read(fileExportProvider)->openContainingFolder(std::move(path));
    };
    router.addRoute({routes::emailReceiptsIn, QStringLiteral("EmailReceiptsInScreen"),
                     screenComponent(QStringLiteral("features/email/EmailReceiptsInScreen.qml")),
                     [context, saveFile, showFolder](const QString &) {
                         return new EmailReceiptsInController(context, saveFile, showFolder);
                     }});
    router.addRoute({routes::emailImportLog, QStringLiteral("EmailImportLogScreen"),
                     screenComponent(QStringLiteral("features/email/EmailImportLogScreen.qml")),
                     [context](const QString &) { return new EmailImportLogController(context); }});
}

} // namespace pq
