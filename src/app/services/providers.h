#pragma once
// The provider graph: every service object and every shared piece of remote state, each
// declared with the providers it is computed from. Screens get the container explicitly and
// read these; nothing reaches Drive, Sheets, the workspace or the region configuration except
// through the container, so a child scope (the onboarding demo) can replace them.
//
// Process-wide inputs (endpoints, network, clock, log, keychain, deep links, browser) come
// from appEnvironmentProvider; tests override it, or the services built on it.
#include "core/app_config.h"
#include "core/app_workspace.h"
#include "platform/state/state.h"
#include "services/workspace/active_workspace_store.h"
#include "services/workspace/app_bootstrap_service.h"
#include "services/backend/backend_auth_client.h"
#include "services/google/drive_picker_service.h"
#include "services/google/drive_service.h"
#include "services/google/google_auth_service.h"
#include "services/ai/gemini_item_suggestion_service.h"
#include "core/merchant_detection_settings.h"
#include "services/backend/callable_functions_client.h"
#include "services/reference_lists/category_business_percent_service.h"
#include "services/reference_lists/category_service.h"
#include "services/reference_lists/item_category_defaults_service.h"
#include "services/reference_lists/merchant_defaults_service.h"
#include "services/reference_lists/merchant_detection_settings_service.h"
#include "services/reference_lists/merchant_list_service.h"
#include "services/cashbook/receipts_repository.h"
#include "services/reference_lists/unit_service.h"
#include "services/cashbook/invoice_tracking_service.h"
#include "services/ocr/ocr_cache_service.h"
#include "services/google/sheets_service.h"
#include "services/workspace/used_workspace_folders_store.h"

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace pq {

class AuthenticatedHttpClient;
class DeepLinkReceiver;
class DiagnosticLog;
class KeychainStore;
class BrowserLauncher;
class ErrorReportingClient;

struct AppEnvironment
{
    AppConfig config;
    QNetworkAccessManager *network = nullptr;
    Clock *clock = nullptr;
    DiagnosticLog *log = nullptr;
    KeychainStore *keychain = nullptr;
    DeepLinkReceiver *links = nullptr;
    BrowserLauncher *browser = nullptr;
    ErrorReportingClient *errorReporting = nullptr;
};
using AppEnvironmentPtr = std::shared_ptr<const AppEnvironment>;

// The build settings and the process-wide platform objects.
AppEnvironmentPtr buildAppEnvironment(Ref &ref);
inline const Provider<AppEnvironmentPtr> appEnvironmentProvider{"appEnvironmentProvider", {}, buildAppEnvironment};

// ---- Services (kept for the run) ----

// The backend's authentication client (sign-in state, ID tokens for the document store).
std::shared_ptr<BackendAuthClient> buildBackendAuthClient(Ref &ref);
inline const Provider<std::shared_ptr<BackendAuthClient>> backendAuthClientProvider{
    "backendAuthClientProvider", {&appEnvironmentProvider}, buildBackendAuthClient};

// Restores the saved session when first built; the first sign-in state event follows.
std::shared_ptr<GoogleAuthService> buildGoogleAuthService(Ref &ref);
inline const Provider<std::shared_ptr<GoogleAuthService>> googleAuthServiceProvider{
    "googleAuthServiceProvider", {&appEnvironmentProvider, &backendAuthClientProvider}, buildGoogleAuthService};

namespace detail {
std::shared_ptr<AuthenticatedHttpClient> buildAuthenticatedHttpClient(Ref &ref);
// The Drive and Sheets transport; closed when the provider is disposed.
inline const Provider<std::shared_ptr<AuthenticatedHttpClient>> authenticatedHttpClientProvider{
    "_authenticatedHttpClientProvider", {&appEnvironmentProvider, &googleAuthServiceProvider},
    buildAuthenticatedHttpClient};
} // namespace detail

std::shared_ptr<DriveService> buildDriveService(Ref &ref);
inline const Provider<std::shared_ptr<DriveService>> driveServiceProvider{
    "driveServiceProvider", {&appEnvironmentProvider, &detail::authenticatedHttpClientProvider}, buildDriveService};

std::shared_ptr<SheetsService> buildSheetsService(Ref &ref);
inline const Provider<std::shared_ptr<SheetsService>> sheetsServiceProvider{
    "sheetsServiceProvider", {&appEnvironmentProvider, &detail::authenticatedHttpClientProvider}, buildSheetsService};

std::shared_ptr<ActiveWorkspaceStore> buildActiveWorkspaceStore(Ref &ref);
inline const Provider<std::shared_ptr<ActiveWorkspaceStore>> activeWorkspaceStoreProvider{
    "activeWorkspaceStoreProvider", {&appEnvironmentProvider, &backendAuthClientProvider}, buildActiveWorkspaceStore};

std::shared_ptr<UsedWorkspaceFoldersStore> buildUsedWorkspaceFoldersStore(Ref &ref);
inline const Provider<std::shared_ptr<UsedWorkspaceFoldersStore>> usedWorkspaceFoldersStoreProvider{
    "usedWorkspaceFoldersStoreProvider", {&appEnvironmentProvider}, buildUsedWorkspaceFoldersStore};

std::shared_ptr<CategoryService> buildCategoryService(Ref &ref);
inline const Provider<std::shared_ptr<CategoryService>> categoryServiceProvider{
    "categoryServiceProvider", {&sheetsServiceProvider}, buildCategoryService};

std::shared_ptr<CategoryBusinessPercentService> buildCategoryBusinessPercentService(Ref &ref);
inline const Provider<std::shared_ptr<CategoryBusinessPercentService>> categoryBusinessPercentServiceProvider{
    "categoryBusinessPercentServiceProvider", {&sheetsServiceProvider}, buildCategoryBusinessPercentService};

std::shared_ptr<AppBootstrapService> buildAppBootstrapService(Ref &ref);
inline const Provider<std::shared_ptr<AppBootstrapService>> appBootstrapServiceProvider{
    "appBootstrapServiceProvider",
    {&appEnvironmentProvider, &driveServiceProvider, &sheetsServiceProvider, &activeWorkspaceStoreProvider,
     &usedWorkspaceFoldersStoreProvider, &categoryBusinessPercentServiceProvider},
    buildAppBootstrapService};

std::shared_ptr<DrivePickerService> buildDrivePickerService(Ref &ref);
inline const Provider<std::shared_ptr<DrivePickerService>> drivePickerServiceProvider{
    "drivePickerServiceProvider", {&appEnvironmentProvider}, buildDrivePickerService};

std::shared_ptr<InvoiceTrackingService> buildInvoiceTrackingService(Ref &ref);
inline const Provider<std::shared_ptr<InvoiceTrackingService>> invoiceTrackingServiceProvider{
    "invoiceTrackingServiceProvider", {&sheetsServiceProvider}, buildInvoiceTrackingService};

std::shared_ptr<MerchantService> buildMerchantService(Ref &ref);
inline const Provider<std::shared_ptr<MerchantService>> merchantServiceProvider{
    "merchantServiceProvider", {&sheetsServiceProvider}, buildMerchantService};

std::shared_ptr<MerchantDefaultsService> buildMerchantDefaultsService(Ref &ref);
inline const Provider<std::shared_ptr<MerchantDefaultsService>> merchantDefaultsServiceProvider{
    "merchantDefaultsServiceProvider", {&sheetsServiceProvider}, buildMerchantDefaultsService};

std::shared_ptr<ItemCategoryDefaultsService> buildItemCategoryDefaultsService(Ref &ref);
inline const Provider<std::shared_ptr<ItemCategoryDefaultsService>> itemCategoryDefaultsServiceProvider{
    "itemCategoryDefaultsServiceProvider", {&sheetsServiceProvider}, buildItemCategoryDefaultsService};

std::shared_ptr<UnitsService> buildUnitsService(Ref &ref);
inline const Provider<std::shared_ptr<UnitsService>> unitsServiceProvider{"unitsServiceProvider",
                                                                          {&sheetsServiceProvider}, buildUnitsService};

std::shared_ptr<MerchantDetectionSettingsService> buildMerchantDetectionSettingsService(Ref &ref);
inline const Provider<std::shared_ptr<MerchantDetectionSettingsService>> merchantDetectionSettingsServiceProvider{
    "merchantDetectionSettingsServiceProvider", {&sheetsServiceProvider}, buildMerchantDetectionSettingsService};

// The year tabs of the cashbook; the column order of categories comes from the category service.
std::shared_ptr<ReceiptsRepository> buildReceiptsRepository(Ref &ref);
inline const Provider<std::shared_ptr<ReceiptsRepository>> receiptsRepositoryProvider{
    "receiptsRepositoryProvider",
    {&appEnvironmentProvider, &sheetsServiceProvider, &categoryServiceProvider, &driveServiceProvider},
    buildReceiptsRepository};

// The backend's callable functions, authorised with the signed-in user's ID token.
std::shared_ptr<BackendFunctionCaller> buildBackendFunctionCaller(Ref &ref);
inline const Provider<std::shared_ptr<BackendFunctionCaller>> backendFunctionCallerProvider{
    "backendFunctionCallerProvider", {&appEnvironmentProvider, &backendAuthClientProvider},
    buildBackendFunctionCaller};

// OCR results kept locally and in the workspace's OCR cache folder.
std::shared_ptr<OcrCacheService> buildOcrCacheService(Ref &ref);
inline const Provider<std::shared_ptr<OcrCacheService>> ocrCacheServiceProvider{
    "ocrCacheServiceProvider", {&driveServiceProvider}, buildOcrCacheService};

std::shared_ptr<GeminiItemSuggestionService> buildGeminiItemSuggestionService(Ref &ref);
inline const Provider<std::shared_ptr<GeminiItemSuggestionService>> geminiItemSuggestionServiceProvider{
    "geminiItemSuggestionServiceProvider", {&appEnvironmentProvider, &backendFunctionCallerProvider},
    buildGeminiItemSuggestionService};

// ---- State ----

using AuthState = std::optional<BackendUser>;

// The backend user, or nothing when signed out.
EventStream<AuthState> buildAuthState(Ref &ref);
inline const StreamProvider<AuthState> authStateProvider{"authStateProvider", {&googleAuthServiceProvider},
                                                         buildAuthState};

// The uid of the signed-in user as the uid selection sees it: nothing while the state is first
// loading, when signed out, or after a failure without a previous user.
std::optional<QString> selectUid(const AsyncValue<AuthState> &state);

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

// Filed receipts: the files of every year folder inside "Processed Receipts" (files directly
// in it are not counted).
QCoro::Task<int> buildProcessedFolderCount(Ref ref);
inline const FutureProvider<int> processedFolderCountProvider{
    "processedFolderCountProvider", {&appEnvironmentProvider, &workspaceProvider, &driveServiceProvider},
    buildProcessedFolderCount, Lifetime::AutoDispose};

QCoro::Task<int> buildRubbishFolderCount(Ref ref);
inline const FutureProvider<int> rubbishFolderCountProvider{
    "rubbishFolderCountProvider", {&appEnvironmentProvider, &workspaceProvider, &driveServiceProvider},
    buildRubbishFolderCount, Lifetime::AutoDispose};

// The merchant-detection settings of the workspace; the built-in defaults whenever the
// workspace has no value (while it loads too).
QCoro::Task<MerchantDetectionSettings> buildMerchantDetectionSettings(Ref ref);
inline const FutureProvider<MerchantDetectionSettings> merchantDetectionSettingsProvider{
    "merchantDetectionSettingsProvider", {&workspaceProvider, &merchantDetectionSettingsServiceProvider},
    buildMerchantDetectionSettings};

} // namespace pq
