/*
 * Builds the values behind the app's service providers: account access, Drive and Sheets access,
 * the services on top of them, and figures worked out from the user's workspace. Each builder gets
 * what it depends on through its Ref. Many services take others by plain reference, so their
 * builders put both in a holder and return a pointer to the service that owns the holder. The
 * coroutine builders near the end begin with the workspace or the signed-in user and return a
 * neutral value, such as nothing, false, 0 or the defaults, when there is none.
 */
#include "services/providers.h"

#include "base/error_info.h"
#include "base/join_tasks.h"
#include "platform/deep_links.h"
#include "platform/keychain_store.h"
#include "platform/oauth_loopback_flow.h"
#include "services/google/authenticated_http_client.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/google/google_drive_service.h"
#include "services/google/google_oauth_client.h"
#include "services/google/google_sheets_service.h"
#include "services/ocr/backend_function_caller.h"
#include "services/ocr/ocr_results_cache.h"
#include "services/workspace/region_config_store.h"

#include <QNetworkAccessManager>

#include <vector>

namespace pq {

namespace {

// Objects that hold references to each other, kept alive by whichever provider value survives.
struct GoogleAccess
{
    // Members are destroyed in reverse order, so auth goes first, then oauth, flow and backend,
    // and none outlives an object it refers to. Keep each new member below those it uses.
    std::shared_ptr<BackendAuthClient> backend;
    std::unique_ptr<OAuthLoopbackFlow> flow;
    std::unique_ptr<GoogleOAuthClient> oauth;
    std::unique_ptr<GoogleAuthService> auth;
};

template<typename Service>
struct OverTransport
{
    // Declared before service, which is built with a reference to it, so that it is destroyed
    // after service.
    std::shared_ptr<AuthenticatedHttpClient> http;
    std::unique_ptr<Service> service;
};

template<typename Interface, typename Service, typename... Args>
std::shared_ptr<Interface> overTransport(std::shared_ptr<AuthenticatedHttpClient> http, Args &&...args)
{
    auto holder = std::make_shared<OverTransport<Service>>();
    holder->http = std::move(http);
    holder->service = std::make_unique<Service>(*holder->http, std::forward<Args>(args)...);
    // Taken before holder is moved away. The returned pointer uses shared_ptr's aliasing
    // constructor: it points at the service but owns the holder, so service and transport live
    // until the last copy is gone and are then destroyed together.
    Interface *service = holder->service.get();
    return std::shared_ptr<Interface>(std::move(holder), service);
}

// A service that holds a reference to the Sheets service, kept alive with it.
template<typename Service>
std::shared_ptr<Service> overSheets(Ref &ref)
{
    struct Holder
    {
        // The service below is built on a plain reference to this object, so this member must stay
        // first to be destroyed last.
        std::shared_ptr<SheetsService> sheets;
        std::unique_ptr<Service> service;
    };
    auto holder = std::make_shared<Holder>();
    holder->sheets = ref.watch(sheetsServiceProvider);
    holder->service = std::make_unique<Service>(*holder->sheets);
    Service *service = holder->service.get();
    // The same aliasing as in overTransport: callers see only the service, while their copy keeps
    // the Sheets service alive too.
    return std::shared_ptr<Service>(std::move(holder), service);
}

// A new project's business percentages: the tab, then every category's row at the same time.
QCoro::Task<> seedBusinessPercentages(std::shared_ptr<CategoryBusinessPercentService> service,
                                      QString referenceListsId, QMap<QString, double> percentages)
{
    // Awaited before any row task is made, because the rows go into this tab. If it throws, no row
    // is written.
    co_await service->ensureTab(referenceListsId);
    std::vector<QCoro::Task<>> running;
    for (auto it = percentages.cbegin(); it != percentages.cend(); ++it) {
        // Key and value are copied into locals that can be moved into the call, since the map's
        // own entries are only reachable as const here.
        QString category = it.key();
        std::optional<double> percent = it.value();
        running.push_back(service->setBusinessPercentage(referenceListsId, std::move(category), std::move(percent)));
    }
    // All the row tasks are handed over together, so the time taken does not grow by a full wait
    // for each category. An empty map leaves just the tab.
    co_await joinTasks(std::move(running));
}

// The service comes in by value so that the coroutine's frame owns a share of it until the call
// ends. A lambda that was itself a coroutine would not give this: its captures live in the closure
// object, not in the frame, and may be gone when it resumes. accessTokenOf, idTokenOf and
// seedBusinessPercentages work the same way, each called from a plain lambda.
QCoro::Task<QStringList> canonicalColumnOrderOf(std::shared_ptr<CategoryService> categories, QString referenceListsId)
{
    co_return co_await categories->listCanonicalColumnOrder(std::move(referenceListsId));
}

QCoro::Task<QString> accessTokenOf(std::shared_ptr<GoogleAuthService> auth)
{
    co_return co_await auth->getDriveAndSheetsAccessToken();
}

QCoro::Task<QString> idTokenOf(std::shared_ptr<BackendAuthClient> backend)
{
    co_return co_await backend->getIdToken();
}

// start must be an earlier reading of the same clock's monotonic(); a wall-clock time would give a
// meaningless difference.
QString elapsedText(Clock &clock, milliseconds start)
{
    return QString::number((clock.monotonic() - start).count()) + QStringLiteral("ms");
}

} // namespace

AppEnvironmentPtr buildAppEnvironment(Ref &)
{
    // One of each per process, made on the main thread at first use.
    static QNetworkAccessManager network;
    static SecretServiceKeychainStore keychain;
    static DesktopBrowserLauncher browser;
    // The environment holds plain pointers to the statics above and does not own them, so building
    // it a second time yields a new object around the same network manager, keychain and browser
    // launcher.
    auto environment = std::make_shared<AppEnvironment>();
    environment->config = AppConfig::fromBuildSettings();
    environment->network = &network;
    environment->clock = &systemClock();
    environment->log = &diagnosticLog();
    environment->keychain = &keychain;
    environment->links = &deepLinkReceiver();
    environment->browser = &browser;
    return environment;
}

std::shared_ptr<BackendAuthClient> buildBackendAuthClient(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    // The network manager and keychain go in as references without a holder: buildAppEnvironment
    // makes them static, so they do not depend on this env pointer staying alive.
    return std::make_shared<BackendAuthClient>(BackendAuthSettings::fromConfig(env->config), *env->network, *env->clock, *env->keychain,
                                               env->log);
}

std::shared_ptr<GoogleAuthService> buildGoogleAuthService(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    auto access = std::make_shared<GoogleAccess>();
    // Built from the inside out, because each step passes references to objects already stored in
    // access: flow goes into oauth, then backend and oauth go into auth. Changing the order would
    // dereference an empty pointer.
    access->backend = ref.watch(backendAuthClientProvider);
    access->flow = std::make_unique<OAuthLoopbackFlow>(*env->browser, *env->clock);
    access->oauth = std::make_unique<GoogleOAuthClient>(GoogleOAuthSettings::fromConfig(env->config), *env->network, *env->clock, *access->flow);
    access->auth = std::make_unique<GoogleAuthService>(*access->backend, *access->oauth, *env->keychain, *env->clock,
                                                       env->log, env->errorReporting);
    GoogleAuthService *auth = access->auth.get();
    // Not awaited, so callers can receive the service before start has finished. The plain pointer
    // was taken above because access is moved away in the return.
    runDetached(auth->start());
    return std::shared_ptr<GoogleAuthService>(std::move(access), auth);
}

std::shared_ptr<AuthenticatedHttpClient> detail::buildAuthenticatedHttpClient(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    std::shared_ptr<GoogleAuthService> auth = ref.watch(googleAuthServiceProvider);
    // The closure owns a share of auth, and through the aliased pointer the whole GoogleAccess
    // group, so a client still held by a service can ask for a token even after the auth provider
    // has let go of its value.
    auto client = std::make_shared<AuthenticatedHttpClient>(
        [auth] { return accessTokenOf(auth); }, *env->network, *env->clock,
        QList<QUrl>{env->config.googleApiBase, env->config.sheetsApiBase}, env->log);
    // Weak, so that the dispose callback does not itself keep the client alive; if the client is
    // already gone there is nothing to close. If a Drive or Sheets service still holds it, that
    // service is left with a closed client.
    std::weak_ptr<AuthenticatedHttpClient> weak = client;
    ref.onDispose([weak] {
        if (auto c = weak.lock())
            c->close();
    });
    return client;
}

std::shared_ptr<DriveService> buildDriveService(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    // The result is typed as the interface, so dependants never see GoogleDriveService. The
    // arguments after the transport are passed on to its constructor behind the client reference.
    return overTransport<DriveService, GoogleDriveService>(ref.watch(detail::authenticatedHttpClientProvider),
                                                           env->config.googleApiBase, *env->log);
}

std::shared_ptr<SheetsService> buildSheetsService(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    return overTransport<SheetsService, GoogleSheetsService>(ref.watch(detail::authenticatedHttpClientProvider),
                                                             env->config.sheetsApiBase);
}

std::shared_ptr<ActiveWorkspaceStore> buildActiveWorkspaceStore(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    std::shared_ptr<BackendAuthClient> backend = ref.watch(backendAuthClientProvider);
    // The token closure owns the backend client, so no holder is needed to keep it alive for the
    // store.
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
    // The closure keeps the percentage service alive for as long as the bootstrap service holds
    // the seeder, and each call gives the coroutine its own share as well, so a seeding under way
    // does not depend on the closure.
    AppBootstrapService::BusinessPercentSeeder seeder = [percentages](QString id, QMap<QString, double> map) {
        return seedBusinessPercentages(percentages, std::move(id), std::move(map));
    };
    return std::make_shared<AppBootstrapService>(ref.watch(driveServiceProvider), ref.watch(sheetsServiceProvider),
                                                 ref.watch(activeWorkspaceStoreProvider),
                                                 ref.watch(usedWorkspaceFoldersStoreProvider), std::move(seeder),
                                                 *env->log);
}

std::shared_ptr<CategoryService> buildCategoryService(Ref &ref)
{
    return overSheets<CategoryService>(ref);
}

std::shared_ptr<CategoryBusinessPercentService> buildCategoryBusinessPercentService(Ref &ref)
{
    return overSheets<CategoryBusinessPercentService>(ref);
}

std::shared_ptr<MerchantService> buildMerchantService(Ref &ref)
{
    return overSheets<MerchantService>(ref);
}

std::shared_ptr<MerchantDefaultsService> buildMerchantDefaultsService(Ref &ref)
{
    return overSheets<MerchantDefaultsService>(ref);
}

std::shared_ptr<ItemCategoryDefaultsService> buildItemCategoryDefaultsService(Ref &ref)
{
    return overSheets<ItemCategoryDefaultsService>(ref);
}

std::shared_ptr<UnitsService> buildUnitsService(Ref &ref)
{
    return overSheets<UnitsService>(ref);
}

std::shared_ptr<MerchantDetectionSettingsService> buildMerchantDetectionSettingsService(Ref &ref)
{
    return overSheets<MerchantDetectionSettingsService>(ref);
}

std::shared_ptr<ReceiptsRepository> buildReceiptsRepository(Ref &ref)
{
    struct Holder
    {
        // The repository gets plain references to both services, so they stand above it and are
        // destroyed after it.
        std::shared_ptr<SheetsService> sheets;
        std::shared_ptr<DriveService> drive;
        std::unique_ptr<ReceiptsRepository> repository;
    };
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    auto holder = std::make_shared<Holder>();
    holder->sheets = ref.watch(sheetsServiceProvider);
    holder->drive = ref.watch(driveServiceProvider);
    std::shared_ptr<CategoryService> categories = ref.watch(categoryServiceProvider);
    // The category service is not in the holder because the column-order closure owns it. The
    // Sheets and Drive services are passed as bare references, and only the holder keeps those
    // alive.
    holder->repository = std::make_unique<ReceiptsRepository>(
        *holder->sheets, [categories](QString id) { return canonicalColumnOrderOf(categories, std::move(id)); },
        *holder->drive, FinancialYearService{}, ReceiptRowMapper{}, *env->clock, *env->log);
    ReceiptsRepository *repository = holder->repository.get();
    return std::shared_ptr<ReceiptsRepository>(std::move(holder), repository);
}

std::shared_ptr<DrivePickerService> buildDrivePickerService(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    // The backend's sender id is its Cloud project number.
    return std::make_shared<DrivePickerService>(*env->links, *env->browser, env->config.googlePickerApiKey,
                                                *env->clock, *env->log, env->config.backend.messagingSenderId);
}

std::shared_ptr<InvoiceTrackingService> buildInvoiceTrackingService(Ref &ref)
{
    // This service takes the shared_ptr itself, so it needs no holder, unlike those built through
    // overSheets.
    return std::make_shared<InvoiceTrackingService>(ref.watch(sheetsServiceProvider));
}

std::shared_ptr<BackendFunctionCaller> buildBackendFunctionCaller(Ref &ref)
{
    struct Holder
    {
        // A chain of three: caller refers to client, and client gets its tokens from a source made
        // from a reference to backend. Destruction in reverse order takes the chain apart from the
        // user's end, so the order of these members matters.
        std::shared_ptr<BackendAuthClient> backend;
        std::unique_ptr<CallableFunctionsClient> client;
        std::unique_ptr<ClientFunctionCaller> caller;
    };
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    auto holder = std::make_shared<Holder>();
    holder->backend = ref.watch(backendAuthClientProvider);
    holder->client = std::make_unique<CallableFunctionsClient>(
        env->config.functionsBase, CallableFunctionsClient::idTokensOf(*holder->backend), *env->network, *env->clock);
    holder->caller = std::make_unique<ClientFunctionCaller>(*holder->client);
    BackendFunctionCaller *caller = holder->caller.get();
    return std::shared_ptr<BackendFunctionCaller>(std::move(holder), caller);
}

std::shared_ptr<OcrCacheService> buildOcrCacheService(Ref &ref)
{
    struct Holder
    {
        // The service below is built on a reference to this object, so the order of the two
        // members must stay.
        std::shared_ptr<DriveService> drive;
        std::unique_ptr<OcrCacheService> service;
    };
    auto holder = std::make_shared<Holder>();
    holder->drive = ref.watch(driveServiceProvider);
    holder->service = std::make_unique<OcrCacheService>(*holder->drive, ocrResultsCache());
    OcrCacheService *service = holder->service.get();
    return std::shared_ptr<OcrCacheService>(std::move(holder), service);
}

std::shared_ptr<GeminiItemSuggestionService> buildGeminiItemSuggestionService(Ref &ref)
{
    struct Holder
    {
        // Kept above service, which refers to it. Holding the caller also holds its whole chain of
        // client and backend, since that pointer owns the holder made in
        // buildBackendFunctionCaller.
        std::shared_ptr<BackendFunctionCaller> functions;
        std::unique_ptr<GeminiItemSuggestionService> service;
    };
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    auto holder = std::make_shared<Holder>();
    holder->functions = ref.watch(backendFunctionCallerProvider);
    holder->service = std::make_unique<GeminiItemSuggestionService>(*holder->functions, *env->log);
    GeminiItemSuggestionService *service = holder->service.get();
    return std::shared_ptr<GeminiItemSuggestionService>(std::move(holder), service);
}

EventStream<AuthState> buildAuthState(Ref &ref)
{
    return ref.watch(googleAuthServiceProvider)->authStateChanges();
}

std::optional<QString> selectUid(const AsyncValue<AuthState> &state)
{
    // Two levels are unwrapped: the async state may have no value, and a value that is there may
    // hold no user. Both give nothing, so callers of the selector cannot tell "not known yet" from
    // "signed out".
    const auto &value = state.value();
    if (!value || !*value)
        return std::nullopt;
    return (*value)->uid;
}

QCoro::Task<std::optional<AppWorkspace>> buildWorkspace(Ref ref)
{
    // Checked first, so on a demo route neither the auth state nor the bootstrap service is asked
    // for.
    if (ref.watch(isOnDemoRouteProvider))
        co_return std::nullopt;
    const std::optional<QString> uid = ref.select(authStateProvider, selectUid);
    if (!uid)
        co_return std::nullopt;
    // The shared_ptr and uid are locals in the coroutine's frame, so both stay valid across the
    // wait below.
    std::shared_ptr<AppBootstrapService> bootstrap = ref.watch(appBootstrapServiceProvider);
    std::optional<AppWorkspace> workspace = co_await bootstrap->tryLocateExisting(*uid);
    co_return workspace;
}

QCoro::Task<bool> buildProcessedFolderSharedWithAnyone(Ref ref)
{
    // Waits for the workspace to be settled, where buildMerchantDetectionSettings only looks at
    // its current state. If locating the workspace fails, the exception goes to whoever awaits
    // this value.
    const std::optional<AppWorkspace> workspace = co_await ref.awaitFuture(workspaceProvider);
    if (!workspace)
        co_return false;
    // A workspace without this subfolder counts as not shared, and Drive is not asked.
    const std::optional<QString> folder = workspace->subfolderId(WorkspaceFolders::processedReceipts);
    if (!folder)
        co_return false;
    std::shared_ptr<DriveService> drive = ref.watch(driveServiceProvider);
    const bool shared = co_await drive->isFolderSharedWithAnyone(*folder);
    co_return shared;
}

QCoro::Task<int> buildProcessedFolderCount(Ref ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    Clock &clock = *env->clock;
    DiagnosticLog &log = *env->log;
    // Read before the workspace wait, so the times logged below include it and not just the Drive
    // requests.
    const milliseconds start = clock.monotonic();
    log.log(QStringLiteral("HomeStats: fetching Processed count"));
    const std::optional<AppWorkspace> workspace = co_await ref.awaitFuture(workspaceProvider);
    // This exit and the one below return 0 without a closing log line, so a "fetching" line with
    // no result after it can mean there was no workspace or folder. A failure of the workspace
    // wait lies outside the try and is not logged here either.
    if (!workspace)
        co_return 0;
    const std::optional<QString> folder = workspace->subfolderId(WorkspaceFolders::processedReceipts);
    if (!folder)
        co_return 0;
    std::shared_ptr<DriveService> drive = ref.watch(driveServiceProvider);
    try {
        // Only the folders listed here are counted, with one request each; files lying directly in
        // the processed folder do not add to the sum. With no year folders the sum is 0.
        const QList<DriveFileSummary> years = co_await drive->listFolders(*folder);
        // Every year folder counted at the same time.
        std::vector<QCoro::Task<int>> counts;
        for (const DriveFileSummary &year : years)
            counts.push_back(drive->countFilesInFolder(year.id));
        int sum = 0;
        std::exception_ptr firstFailure;
        // Each task is awaited even after one has failed, so none is abandoned half way. The first
        // failure in folder order is kept and thrown after the loop: with 12, a failure and 7, the
        // loop still collects the 7, but the partial sum of 19 is never returned.
        for (auto &count : counts) {
            try {
                sum += co_await std::move(count);
            } catch (...) {
                if (!firstFailure)
                    firstFailure = std::current_exception();
            }
        }
        // Lands in the catch below, which logs the elapsed time and passes the same exception on,
        // so the value ends as an error and not as a count that is too low.
        if (firstFailure)
            std::rethrow_exception(firstFailure);
        log.log(QStringLiteral("HomeStats: Processed count = ") + QString::number(sum) + QStringLiteral(" across ")
                + QString::number(years.size()) + QStringLiteral(" year folder")
                + (years.size() == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" (")
                + elapsedText(clock, start) + QLatin1Char(')'));
        co_return sum;
    } catch (...) {
        // Must stay inside the handler, since ErrorInfo::current() describes the exception being
        // handled.
        log.log(QStringLiteral("HomeStats: Processed count fetch failed after ") + elapsedText(clock, start)
                + QStringLiteral(" — ") + ErrorInfo::current().message);
        throw;
    }
}

QCoro::Task<int> buildRubbishFolderCount(Ref ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    Clock &clock = *env->clock;
    DiagnosticLog &log = *env->log;
    const milliseconds start = clock.monotonic();
    log.log(QStringLiteral("HomeStats: fetching Deleted count"));
    // As with the processed count, this wait is part of the logged time, while its failure is
    // outside the try and goes straight to the caller.
    const std::optional<AppWorkspace> workspace = co_await ref.awaitFuture(workspaceProvider);
    if (!workspace)
        co_return 0;
    const std::optional<QString> folder = workspace->subfolderId(WorkspaceFolders::rubbish);
    if (!folder)
        co_return 0;
    std::shared_ptr<DriveService> drive = ref.watch(driveServiceProvider);
    try {
        // This folder is counted directly, with no level of year folders in between, so one call
        // is enough.
        const int count = co_await drive->countFilesInFolder(*folder);
        log.log(QStringLiteral("HomeStats: Deleted count = ") + QString::number(count) + QStringLiteral(" (")
                + elapsedText(clock, start) + QLatin1Char(')'));
        co_return count;
    } catch (...) {
        log.log(QStringLiteral("HomeStats: Deleted count fetch failed after ") + elapsedText(clock, start)
                + QStringLiteral(" — ") + ErrorInfo::current().message);
        // Rethrown after logging, so a failed request does not pass for an empty folder; 0 is
        // returned only for a real count of 0 or when there is no workspace or folder.
        throw;
    }
}

QCoro::Task<MerchantDetectionSettings> buildMerchantDetectionSettings(Ref ref)
{
    // The current state, not the awaited result: defaults at once while the workspace loads.
    const AsyncValue<std::optional<AppWorkspace>> workspace = ref.watch(workspaceProvider);
    // Two checks, because a state that has a value may still hold an empty optional, which is what
    // buildWorkspace returns on a demo route or with nobody signed in.
    if (!workspace.hasValue() || !*workspace.value())
        co_return MerchantDetectionSettings::defaults();
    std::shared_ptr<MerchantDetectionSettingsService> service = ref.watch(merchantDetectionSettingsServiceProvider);
    // Copied out of the state, so the load below works on its own string.
    QString referenceLists = (*workspace.value())->referenceListsSpreadsheetId;
    MerchantDetectionSettings settings = co_await service->load(std::move(referenceLists));
    co_return settings;
}

QCoro::Task<std::optional<RegionConfig>> RegionConfigNotifier::build(Ref ref)
{
    // Tested before the workspace so that nobody has to wait for one when no user is signed in.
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
