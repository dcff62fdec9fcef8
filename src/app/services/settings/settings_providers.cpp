/*
 * Builds the category column service, loads two lists that depend on the workspace, and strips
 * link sharing from a folder. Both loaders wait for the workspace, answer empty without one, and
 * otherwise query their service with the workspace's Reference Lists spreadsheet id. Each holds
 * that service as a shared pointer in its coroutine, so it outlives the awaited request.
 */
#include "services/settings/settings_providers.h"

#include "services/google/drive_service.h"
#include "services/keep_alive.h"

namespace pq {

std::shared_ptr<CategoryColumnService> buildCategoryColumnService(Ref &ref)
{
    // One group holds all three dependencies, because the new service receives them as plain
    // references.
    std::shared_ptr<KeepAlive> group = KeepAlive::create();
    SheetsService &sheets = group->keep(ref.watch(sheetsServiceProvider));
    CategoryService &categories = group->keep(ref.watch(categoryServiceProvider));
    ReceiptsRepository &repository = group->keep(ref.watch(receiptsRepositoryProvider));
    return group->share(group->make<CategoryColumnService>(sheets, categories, repository));
}

QCoro::Task<QStringList> buildCanonicalColumnOrder(Ref ref)
{
    const std::optional<AppWorkspace> workspace = co_await ref.awaitFuture(workspaceProvider);
    if (!workspace)
        co_return QStringList{};
    std::shared_ptr<CategoryService> categories = ref.watch(categoryServiceProvider);
    QString referenceLists = workspace->referenceListsSpreadsheetId;
    QStringList order = co_await categories->listCanonicalColumnOrder(std::move(referenceLists));
    co_return order;
}

QCoro::Task<BusinessPercentMap> buildBusinessPercentList(Ref ref)
{
    const std::optional<AppWorkspace> workspace = co_await ref.awaitFuture(workspaceProvider);
    if (!workspace)
        co_return BusinessPercentMap{};
    std::shared_ptr<CategoryBusinessPercentService> percentages = ref.watch(categoryBusinessPercentServiceProvider);
    QString referenceLists = workspace->referenceListsSpreadsheetId;
    BusinessPercentMap map = co_await percentages->listBusinessPercentages(std::move(referenceLists));
    co_return map;
}

QCoro::Task<bool> removeAnyoneAccess(std::shared_ptr<DriveService> drive, QString folderId)
{
    // A folder carries a handful of grants at most; the bound only keeps a server that
    // ignores deletions from holding the screen forever.
    constexpr int maxRemovals = 20;
    // With three grants, the third round's check finds none left and the answer is false. If the
    // folder is still shared after round 20, the loop runs out and the answer is true.
    for (int i = 0; i < maxRemovals; ++i) {
        QString id = folderId;
        co_await drive->unshareFolderFromAnyone(std::move(id));
        QString checked = folderId;
        const bool stillShared = co_await drive->isFolderSharedWithAnyone(std::move(checked));
        if (!stillShared)
            co_return false;
    }
    co_return true;
}

} // namespace pq
