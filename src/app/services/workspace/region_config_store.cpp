/*
 * Looks up the region configuration in steps, user, workspace, then Drive, and ends with nothing
 * at the first one missing, so Drive is asked only once the spreadsheet ids are known.
 */
#include "services/workspace/region_config_store.h"

namespace pq {

QCoro::Task<std::optional<RegionConfig>> RegionConfigNotifier::build(Ref ref)
{
    // Selecting the uid alone keeps other sign-in events from starting the lookup again.
    const std::optional<QString> uid = ref.select(authStateProvider, selectUid);
    if (!uid)
        co_return std::nullopt;
    const std::optional<AppWorkspace> workspace = co_await ref.awaitFuture(workspaceProvider);
    if (!workspace)
        co_return std::nullopt;
    std::shared_ptr<DriveService> drive = ref.watch(driveServiceProvider);
    // Only the workspace's own spreadsheets are read: both ids are always given.
    QString cashbook = workspace->spreadsheetId;
    std::optional<QString> referenceLists = workspace->referenceListsSpreadsheetId;
    std::optional<RegionConfig> config = co_await drive->findRegionConfig(std::move(cashbook), std::move(referenceLists));
    co_return config;
}

} // namespace pq
