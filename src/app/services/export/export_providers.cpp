#include "services/export/export_providers.h"

#include "platform/folder_picker.h"
#include "platform/oauth_loopback_flow.h"

namespace pq {

namespace {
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
    if (BrowserLauncher *browser = env->browser)
        hooks.openUrl = [browser](const QUrl &url) { return browser->openUrl(url); };
    return std::make_shared<DesktopFileExport>(std::move(hooks));
}

} // namespace pq
