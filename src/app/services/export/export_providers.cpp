/*
 * Builds the file export and the cashbook export from the app environment and the service
 * providers. Each builder watches its inputs through Ref and hands back a shared object; the
 * cashbook one is published a second time under its CashbookExporter interface.
 */
#include "services/export/export_providers.h"

#include "platform/folder_picker.h"
#include "services/google/google_auth_service.h"
#include "services/keep_alive.h"
#include "platform/oauth_loopback_flow.h"

namespace pq {

namespace {
// A free coroutine rather than a coroutine lambda: picker is copied into its own frame, so a
// suspended pick does not depend on the lambda that started it.
QCoro::Task<std::optional<QString>> pickFolderWith(FolderPicker *picker)
{
    if (!picker)
        co_return std::nullopt;
    std::optional<QString> folder = co_await picker->pickFolder();
    co_return folder;
}
} // namespace

std::shared_ptr<FileExport> buildFileExport(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    FolderPicker *picker = env->folderPicker;
    DesktopFileExportHooks hooks = desktopFileExportHooks([picker] { return pickFolderWith(picker); });
    // Without a browser in the environment, openUrl stays as desktopFileExportHooks set it.
    if (BrowserLauncher *browser = env->browser)
        hooks.openUrl = [browser](const QUrl &url) { return browser->openUrl(url); };
    return std::make_shared<DesktopFileExport>(std::move(hooks));
}

std::shared_ptr<CashbookExportService> buildCashbookExportService(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    // CashbookExportService stores plain references, so each watched service passes through kept
    // before its reference is handed on.
    auto kept = KeepAlive::create();
    SheetsService &sheets = kept->keep(ref.watch(sheetsServiceProvider));
    DriveService &drive = kept->keep(ref.watch(driveServiceProvider));
    ReceiptsRepository &receipts = kept->keep(ref.watch(receiptsRepositoryProvider));
    CategoryService &categories = kept->keep(ref.watch(categoryServiceProvider));
    CategoryBusinessPercentService &percentages = kept->keep(ref.watch(categoryBusinessPercentServiceProvider));
    // The lambda below captures this pointer by value and so shares ownership; a null one yields
    // no account name.
    std::shared_ptr<GoogleAuthService> auth = ref.watch(googleAuthServiceProvider);
    return kept->share(kept->make<CashbookExportService>(
        sheets, drive, receipts, categories, percentages, *env->log, *env->clock,
        [auth]() -> std::optional<QString> { return auth ? auth->currentAccountDisplayName() : std::nullopt; }));
}

std::shared_ptr<CashbookExporter> buildCashbookExporter(Ref &ref)
{
    // Converts the pointer to the interface: both providers share one object.
    return ref.watch(cashbookExportServiceProvider);
}

const Provider<std::shared_ptr<CashbookExporter>> cashbookExporterProvider{
    "cashbookExporterProvider", {&cashbookExportServiceProvider}, buildCashbookExporter};

} // namespace pq
