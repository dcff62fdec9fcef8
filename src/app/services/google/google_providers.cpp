/*
 * Builds the Google services and links them into a chain: the auth service supplies access tokens
 * to an HTTP client, and the Drive and Sheets services send through that client and share one read
 * snapshot. Services that refer to others by reference are made in a KeepAlive along with them,
 * and the pointer handed out comes from it. The picker stands outside the chain.
 */
#include "services/google/google_providers.h"

#include "base/run_detached.h"
#include "platform/error_reporting_client.h"
#include "platform/oauth_loopback_flow.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/google/authenticated_http_client.h"
#include "services/google/google_drive_service.h"
#include "services/google/google_oauth_client.h"
#include "services/google/google_sheets_service.h"
#include "services/keep_alive.h"

namespace pq {

namespace {

// Takes the pointer by value so that the coroutine's own frame holds the auth service while it is
// suspended, even if the client and its token callback are destroyed meanwhile.
QCoro::Task<QString> accessTokenOf(std::shared_ptr<GoogleAuthService> auth)
{
    co_return co_await auth->getDriveAndSheetsAccessToken();
}

} // namespace

std::shared_ptr<GoogleAuthService> buildGoogleAuthService(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    auto kept = KeepAlive::create();
    BackendAuthClient &backend = kept->keep(ref.watch(backendAuthClientProvider));
    OAuthLoopbackFlow &flow = kept->make<OAuthLoopbackFlow>(*env->browser, *env->clock);
    GoogleOAuthClient &oauth = kept->make<GoogleOAuthClient>(GoogleOAuthSettings::fromConfig(env->config),
                                                             *env->network, *env->clock, flow);
    GoogleAuthService &auth = kept->make<GoogleAuthService>(backend, oauth, *env->keychain, *env->clock, *env->log,
                                                            *env->errorReporting);
    // Not awaited, so the builder returns before the start has necessarily finished; followers
    // learn the outcome from authStateChanges().
    runDetached(auth.start());
    return kept->share(auth);
}

std::shared_ptr<AuthenticatedHttpClient> detail::buildAuthenticatedHttpClient(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    std::shared_ptr<GoogleAuthService> auth = ref.watch(googleAuthServiceProvider);
    auto client = std::make_shared<AuthenticatedHttpClient>(
        [auth] { return accessTokenOf(auth); }, *env->network, *env->clock,
        QList<QUrl>{env->config.googleApiBase, env->config.sheetsApiBase}, *env->log);
    // The callback holds no ownership, so it does not prolong the client's life. The Drive and
    // Sheets services may still hold the client at disposal, which is why it is closed explicitly
    // and not left to its destructor.
    std::weak_ptr<AuthenticatedHttpClient> weak = client;
    ref.onDispose([weak] {
        if (auto c = weak.lock())
            c->close();
    });
    return client;
}

std::shared_ptr<ReadSnapshot> buildReadSnapshot(Ref &ref)
{
    // The container's clock: a screen's container in a test may lack the environment.
    return std::make_shared<ReadSnapshot>(ref.container().clock());
}

std::shared_ptr<DriveService> buildDriveService(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    auto kept = KeepAlive::create();
    AuthenticatedHttpClient &http = kept->keep(ref.watch(detail::authenticatedHttpClientProvider));
    GoogleDriveService &drive = kept->make<GoogleDriveService>(http, env->config.googleApiBase, *env->log);
    drive.setReadSnapshot(ref.watch(readSnapshotProvider));
    return kept->share<DriveService>(drive);
}

std::shared_ptr<SheetsService> buildSheetsService(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    auto kept = KeepAlive::create();
    AuthenticatedHttpClient &http = kept->keep(ref.watch(detail::authenticatedHttpClientProvider));
    GoogleSheetsService &sheets = kept->make<GoogleSheetsService>(http, env->config.sheetsApiBase);
    // GoogleSheetsService uses the snapshot in two ways: tab look-ups read through it while it is
    // open, and send() drops the entries a write may have made stale.
    sheets.setReadSnapshot(ref.watch(readSnapshotProvider));
    return kept->share<SheetsService>(sheets);
}

std::shared_ptr<DrivePickerService> buildDrivePickerService(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    // The backend's sender id is its Cloud project number.
    return std::make_shared<DrivePickerService>(*env->links, *env->browser, env->config.googlePickerApiKey,
                                                *env->clock, *env->log, env->config.backend.messagingSenderId);
}

EventStream<AuthState> buildAuthState(Ref &ref)
{
    return ref.watch(googleAuthServiceProvider)->authStateChanges();
}

std::optional<QString> selectUid(const AsyncValue<AuthState> &state)
{
    const auto &value = state.value();
    // Two layers are tested in order: the outer optional is empty when no state is held, the inner
    // one when the state is signed out.
    if (!value || !*value)
        return std::nullopt;
    return (*value)->uid;
}

} // namespace pq
