#pragma once
// The workspace's providers: where the active workspace is recorded, the bootstrap that finds
// or creates it, and the workspace itself with the state read from it.
#include "core/app_workspace.h"
#include "core/merchant_detection_settings.h"
#include "platform/state/state.h"
#include "services/app_environment.h"
#include "services/backend/backend_providers.h"
#include "services/google/google_providers.h"
#include "services/reference_lists/reference_lists_providers.h"
#include "services/workspace/active_workspace_store.h"
#include "services/workspace/app_bootstrap_service.h"
#include "services/workspace/used_workspace_folders_store.h"

#include <optional>

namespace pq {

std::shared_ptr<ActiveWorkspaceStore> buildActiveWorkspaceStore(Ref &ref);
inline const Provider<std::shared_ptr<ActiveWorkspaceStore>> activeWorkspaceStoreProvider{
    "activeWorkspaceStoreProvider", {&appEnvironmentProvider, &backendAuthClientProvider}, buildActiveWorkspaceStore};

std::shared_ptr<UsedWorkspaceFoldersStore> buildUsedWorkspaceFoldersStore(Ref &ref);
inline const Provider<std::shared_ptr<UsedWorkspaceFoldersStore>> usedWorkspaceFoldersStoreProvider{
    "usedWorkspaceFoldersStoreProvider", {&appEnvironmentProvider}, buildUsedWorkspaceFoldersStore};

std::shared_ptr<AppBootstrapService> buildAppBootstrapService(Ref &ref);
inline const Provider<std::shared_ptr<AppBootstrapService>> appBootstrapServiceProvider{
    "appBootstrapServiceProvider",
    {&appEnvironmentProvider, &driveServiceProvider, &sheetsServiceProvider, &activeWorkspaceStoreProvider,
     &usedWorkspaceFoldersStoreProvider, &categoryBusinessPercentServiceProvider},
    buildAppBootstrapService};

// Whether the router's location is /demo; only the redirect rule sets it.
class IsOnDemoRouteController : public Notifier<bool>
{
public:
    bool build(Ref &) override { return false; }
    void set(bool onDemoRoute) { setState(onDemoRoute); }
};
inline const NotifierProvider<IsOnDemoRouteController> isOnDemoRouteProvider{"isOnDemoRouteProvider", {}};

// The user's workspace; nothing on /demo, without a user, or when the user has no project yet.
// Only a change of uid (not every sign-in event) loads it again.
QCoro::Task<std::optional<AppWorkspace>> buildWorkspace(Ref ref);
inline const FutureProvider<std::optional<AppWorkspace>> workspaceProvider{
    "workspaceProvider", {&isOnDemoRouteProvider, &authStateProvider, &appBootstrapServiceProvider}, buildWorkspace};

// Whether the workspace's "Processed Receipts" folder is shared with anyone holding the link.
QCoro::Task<bool> buildProcessedFolderSharedWithAnyone(Ref ref);
inline const FutureProvider<bool> processedFolderSharedWithAnyoneProvider{
    "processedFolderSharedWithAnyoneProvider", {&workspaceProvider, &driveServiceProvider},
    buildProcessedFolderSharedWithAnyone};

// The merchant-detection settings of the workspace (kept in its reference lists); the built-in
// defaults whenever the workspace has no value (while it loads too).
QCoro::Task<MerchantDetectionSettings> buildMerchantDetectionSettings(Ref ref);
inline const FutureProvider<MerchantDetectionSettings> merchantDetectionSettingsProvider{
    "merchantDetectionSettingsProvider", {&workspaceProvider, &merchantDetectionSettingsServiceProvider},
    buildMerchantDetectionSettings};

} // namespace pq
