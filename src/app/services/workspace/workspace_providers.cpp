/*
 * Builds the workspace services from the environment and other providers, then the values that
 * depend on the workspace. The workspace itself comes from the bootstrap service; the sharing flag
 * and the merchant settings are derived from it, and each has a fallback for when there is none.
 */
#include "services/workspace/workspace_providers.h"

#include "base/join_tasks.h"

#include <vector>

namespace pq {

namespace {

// A new project's business percentages: the tab, then every category's row at the same time.
QCoro::Task<> seedBusinessPercentages(std::shared_ptr<CategoryBusinessPercentService> service,
                                      QString referenceListsId, QMap<QString, double> percentages)
{
    // The tab has to exist before the rows are written, since the row tasks below do not wait for
    // each other.
    co_await service->ensureTab(referenceListsId);
    std::vector<QCoro::Task<>> running;
    for (auto it = percentages.cbegin(); it != percentages.cend(); ++it) {
        QString category = it.key();
        std::optional<double> percent = it.value();
        // A QCoro task starts when it is called, so the row writes are already under way when the
        // join awaits them. The spreadsheet id is copied for each call because the next round
        // needs it again.
        running.push_back(service->setBusinessPercentage(referenceListsId, std::move(category), std::move(percent)));
    }
    co_await joinTasks(std::move(running));
}

// A coroutine keeps its parameters alive across suspension, but not the captures of a lambda. The
// token lambda therefore only forwards its pointer to this function, and the client lives until
// the token arrives.
QCoro::Task<QString> idTokenOf(std::shared_ptr<BackendAuthClient> backend)
{
    co_return co_await backend->getIdToken();
}

} // namespace

std::shared_ptr<ActiveWorkspaceStore> buildActiveWorkspaceStore(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    std::shared_ptr<BackendAuthClient> backend = ref.watch(backendAuthClientProvider);
    return std::make_shared<FirestoreActiveWorkspaceStore>(
        env->config.firestoreBase, env->config.backend.projectId, [backend] { return idTokenOf(backend); },
        *env->network, *env->clock, *env->log);
}

std::shared_ptr<UsedWorkspaceFoldersStore> buildUsedWorkspaceFoldersStore(Ref &ref)
{
    return buildPlatformUsedWorkspaceFoldersStore(*ref.watch(appEnvironmentProvider)->log);
}

std::shared_ptr<AppBootstrapService> buildAppBootstrapService(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    std::shared_ptr<CategoryBusinessPercentService> percentages = ref.watch(categoryBusinessPercentServiceProvider);
    AppBootstrapService::BusinessPercentSeeder seeder = [percentages](QString id, QMap<QString, double> map) {
        return seedBusinessPercentages(percentages, std::move(id), std::move(map));
    };
    return std::make_shared<AppBootstrapService>(ref.watch(driveServiceProvider), ref.watch(sheetsServiceProvider),
                                                 ref.watch(activeWorkspaceStoreProvider),
                                                 ref.watch(usedWorkspaceFoldersStoreProvider), std::move(seeder),
                                                 *env->log);
}

QCoro::Task<std::optional<AppWorkspace>> buildWorkspace(Ref ref)
{
    // Tested first, so on the demo route neither the user nor the bootstrap service is consulted.
    if (ref.watch(isOnDemoRouteProvider))
        co_return std::nullopt;
    const std::optional<QString> uid = ref.select(authStateProvider, selectUid);
    if (!uid)
        co_return std::nullopt;
    std::shared_ptr<AppBootstrapService> bootstrap = ref.watch(appBootstrapServiceProvider);
    // Exceptions pass through: a lost project folder surfaces as an error, while an empty result
    // means the user has no project yet.
    std::optional<AppWorkspace> workspace = co_await bootstrap->tryLocateExisting(*uid);
    co_return workspace;
}

QCoro::Task<bool> buildProcessedFolderSharedWithAnyone(Ref ref)
{
    const std::optional<AppWorkspace> workspace = co_await ref.awaitFuture(workspaceProvider);
    if (!workspace)
        co_return false;
    const std::optional<QString> folder = workspace->subfolderId(WorkspaceFolders::processedReceipts);
    if (!folder)
        co_return false;
    std::shared_ptr<DriveService> drive = ref.watch(driveServiceProvider);
    const bool shared = co_await drive->isFolderSharedWithAnyone(*folder);
    co_return shared;
}

QCoro::Task<MerchantDetectionSettings> buildMerchantDetectionSettings(Ref ref)
{
    // The current state, not the awaited result: defaults at once while the workspace loads.
    const AsyncValue<std::optional<AppWorkspace>> workspace = ref.watch(workspaceProvider);
    // Two separate questions: whether the provider has a value at all, and whether that value
    // holds a workspace. The first must be asked before value() is dereferenced.
    if (!workspace.hasValue() || !*workspace.value())
        co_return MerchantDetectionSettings::defaults();
    std::shared_ptr<MerchantDetectionSettingsService> service = ref.watch(merchantDetectionSettingsServiceProvider);
    QString referenceLists = (*workspace.value())->referenceListsSpreadsheetId;
    MerchantDetectionSettings settings = co_await service->load(std::move(referenceLists));
    co_return settings;
}

} // namespace pq
