// The start-up over the real provider graph: the bootstrap, Drive, Sheets and document-store
// clients talk to the fake cloud over loopback HTTP, the container retries failed loads with the
// start-up's rule on the manual clock, and the shell's screens follow the router.
#include "cloud_shell_fixture.h"

#include "base/exceptions.h"
#include "features/auth/google_auth_actions.h"
#include "following_browser.h"
#include "platform/oauth_loopback_flow.h"
#include "services/backend/backend_auth_client.h"
#include "services/google/google_auth_service.h"
#include "services/google/google_oauth_client.h"
#include "services/shell/provider_shell_state.h"
#include "services/workspace/region_config_store.h"

namespace pq::test {
namespace {

class ProviderStartUp : public CloudShellFixture
{
protected:
    void startShell() { CloudShellFixture::startShell({}, false); }
    void seedProject()
    {
        RegionConfig region;
        region.currencySymbol = QStringLiteral("£");
        CloudShellFixture::seedProject(region);
        cloud.server().clearJournal();
    }
};

TEST_F(ProviderStartUp, SignedOutShowsSignInAfterTheSplash)
{
    signOut();
    startShell();
    EXPECT_EQ(router().location(), QStringLiteral("/splash"));
    ASSERT_TRUE(runUntil(QStringLiteral("/sign-in"), milliseconds(5000)));
    EXPECT_EQ(clock.monotonic(), milliseconds(3500));
    EXPECT_TRUE(shown(QStringLiteral("signInScreen")));
}

TEST_F(ProviderStartUp, StoredSessionWithACompleteWorkspaceGoesHome)
{
    seedProject();
    signIn();
    startShell();
    QStringList seen;
    ASSERT_TRUE(runUntil(QStringLiteral("/"), milliseconds(10000), &seen));
    EXPECT_EQ(seen.first(), QStringLiteral("/splash"));
    EXPECT_FALSE(seen.contains(QStringLiteral("/sign-in")));
    EXPECT_TRUE(shown(QStringLiteral("homeScreen")));
}

TEST_F(ProviderStartUp, DriveFailingShowsTheErrorOnlyAfterTheRetriesAndTryAgainGoesHome)
{
    seedProject();
    cloud.server().addFault("GET", QStringLiteral("/drive/v3/files"), fake::Fault{}, 100000);
    signIn();
    startShell();
    QStringList seen;
    ASSERT_TRUE(runUntil(QStringLiteral("/workspace-error"), milliseconds(60000), &seen));
    // Ten retries, 200 ms doubling to 6400 ms, all spent on the splash.
    EXPECT_GE(clock.monotonic(), milliseconds(38200));
    EXPECT_EQ(seen, QStringList({"/splash"})) << seen.join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(shown(QStringLiteral("workspaceLoadErrorScreen")));
    EXPECT_EQ(textOf(find(QStringLiteral("workspaceErrorHeading"))), QStringLiteral("Couldn't load your workspace"));
    EXPECT_FALSE(find(QStringLiteral("setUpNewProjectButton"))->isVisible());

    cloud.server().clearFaults();
    click(QStringLiteral("retryButton"));
    ASSERT_TRUE(runUntil(QStringLiteral("/"), milliseconds(10000)));
}

TEST_F(ProviderStartUp, MissingProjectFolderHasItsOwnExplanation)
{
    storeActiveRoot(QStringLiteral("folder-that-is-gone"));
    signIn();
    startShell();
    // Drive's definite answer is not retried like a connection failure: the screen comes at once.
    ASSERT_TRUE(runUntil(QStringLiteral("/workspace-error"), milliseconds(60000)));
    EXPECT_LT(clock.monotonic(), milliseconds(10000));
    ASSERT_TRUE(shown(QStringLiteral("workspaceLoadErrorScreen")));
    EXPECT_EQ(textOf(find(QStringLiteral("workspaceErrorHeading"))), QStringLiteral("Couldn't find your project folder"));
    // Said once, by the explanation; the banner keeps only its copy of the report.
    EXPECT_TRUE(find(QStringLiteral("workspaceErrorExplanation"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("errorBannerMessage"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("copyDetailsButton"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("setUpNewProjectButton"))->isVisible());
    EXPECT_EQ(textOf(find(QStringLiteral("setUpNewProjectButton"))), QStringLiteral("Set Up New Project Instead"));
}

// Signing in and out over the real provider graph raises no QML warning: every screen's bindings
// read stored values, never the provider graph itself.
TEST_F(ProviderStartUp, SignInAndSignOutRaiseNoQmlWarning)
{
    storeActiveRoot(QStringLiteral("folder-that-is-gone"));
    signOut();
    startShell();
    ASSERT_TRUE(runUntil(QStringLiteral("/sign-in"), milliseconds(5000)));
    ASSERT_TRUE(shown(QStringLiteral("signInButton")));

    // Signing in with a project folder that has gone ends on the workspace-error screen...
    click(QStringLiteral("signInButton"));
    ASSERT_TRUE(runUntil(QStringLiteral("/workspace-error"), milliseconds(60000)));
    ASSERT_TRUE(shown(QStringLiteral("signOutButton")));
    // ... whose sign-out goes back to the sign-in screen.
    click(QStringLiteral("signOutButton"));
    ASSERT_TRUE(runUntil(QStringLiteral("/sign-in"), milliseconds(5000)));
    ASSERT_TRUE(shown(QStringLiteral("signInButton")));

    // Signing in again with a complete project goes home.
    seedProject();
    click(QStringLiteral("signInButton"));
    ASSERT_TRUE(runUntil(QStringLiteral("/"), milliseconds(10000)));
    ASSERT_TRUE(shown(QStringLiteral("homeScreen")));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// A session that no longer holds, or an account Google refuses, is said in words the user can
// act on, and the screen keeps the way out those words point to.
struct EndedSessionCase
{
    const char *name;
    // How the cloud refuses: Drive answers this status to every request, or (0) the Google
    // refresh token the app kept has been revoked.
    int driveStatus;
    const char *words;
    // Google's reason under the status ("" derives it from the status).
    const char *reason = "";
};

class ProviderStartUpRefused : public ProviderStartUp, public ::testing::WithParamInterface<EndedSessionCase>
{
protected:
    // Drive and Sheets as the app reaches them: with an access token the real Google sign-in
    // refreshes from the stored refresh token, which Google has revoked.
    void useRevokedGoogleSession()
    {
        const AppConfig config = cloud.config();
        const QString refreshToken = QStringLiteral("1//revoked-by-the-user");
        cloud.oauth().seedRefreshToken(refreshToken, fake::GoogleAccount::defaultAccount());
        cloud.oauth().revoke(refreshToken);
        googleKeychain.put(GoogleAuthService::refreshTokenKey, refreshToken);
        googleKeychain.put(GoogleAuthService::refreshTokenAccountKey, fake::GoogleAccount::defaultAccount().sub);
        oauth = std::make_unique<GoogleOAuthClient>(GoogleOAuthSettings::fromConfig(config), network, clock, flow);
        backendAuth = std::make_unique<BackendAuthClient>(BackendAuthSettings::fromConfig(config), network, clock,
                                                          googleKeychain, log);
        googleAuth = std::make_unique<GoogleAuthService>(*backendAuth, *oauth, googleKeychain, clock, log, errors);
        GoogleAuthService *auth = googleAuth.get();
        googleHttp = std::make_unique<AuthenticatedHttpClient>(
            [auth] { return auth->getDriveAndSheetsAccessToken(); }, network, clock,
            QList<QUrl>{config.googleApiBase, config.sheetsApiBase}, transportLog);
        driveService = std::make_shared<GoogleDriveService>(*googleHttp, config.googleApiBase, log);
        sheetsService = std::make_shared<GoogleSheetsService>(*googleHttp, config.sheetsApiBase);
    }
    void TearDown() override
    {
        ProviderStartUp::TearDown();
        // The services over the revoked session go before the client they hold.
        driveService.reset();
        sheetsService.reset();
        if (googleHttp)
            googleHttp->close();
    }

    InMemoryKeychainStore googleKeychain;
    FollowingBrowser browser;
    OAuthLoopbackFlow flow{browser, clock};
    std::unique_ptr<GoogleOAuthClient> oauth;
    std::unique_ptr<BackendAuthClient> backendAuth;
    std::unique_ptr<GoogleAuthService> googleAuth;
    std::unique_ptr<AuthenticatedHttpClient> googleHttp;
};

TEST_P(ProviderStartUpRefused, TheLoadErrorSaysWhyAndSignOutIsThere)
{
    const EndedSessionCase &c = GetParam();
    seedProject();
    if (c.driveStatus == 0)
        useRevokedGoogleSession();
    else
        cloud.server().addFault("", QStringLiteral("/drive/v3/"),
                                fake::Fault{fake::Fault::Kind::Status, c.driveStatus, QStringLiteral("Injected failure"), 0,
                                            QString::fromLatin1(c.reason)},
                                -1);
    signIn();
    startShell();
    // An ended sign-in is not asked again: the screen with the way out comes after the splash,
    // not after the load's retries.
    ASSERT_TRUE(runUntil(QStringLiteral("/workspace-error"), milliseconds(c.driveStatus == 0 ? 6000 : 60000)));
    ASSERT_TRUE(shown(QStringLiteral("workspaceLoadErrorScreen")));
    EXPECT_EQ(textOf(find(QStringLiteral("workspaceErrorHeading"))), QStringLiteral("Couldn't load your workspace"));
    QQuickItem *message = find(QStringLiteral("errorBannerMessage"));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(textOf(message), QString::fromUtf8(c.words));
    if (c.driveStatus == 0)
        EXPECT_FALSE(cloud.server().requestsTo(fake::FakeGoogleOAuth::tokenPath, "POST").isEmpty());
    screenshot(QStringLiteral("workspace_error_") + QString::fromLatin1(c.name));

    // The way out the words point to.
    click(QStringLiteral("signOutButton"));
    ASSERT_TRUE(runUntil(QStringLiteral("/sign-in"), milliseconds(5000)));
    EXPECT_TRUE(shown(QStringLiteral("signInScreen")));
}

// Google's consent screen lets the user untick the Drive access: the sign-in screen says, before
// any set-up, why the books need it and that signing in again can allow it.
class ProviderStartUpGoogleSignIn : public ProviderStartUp
{
protected:
    void SetUp() override
    {
        ProviderStartUp::SetUp();
        const AppConfig config = cloud.config();
        oauth = std::make_unique<GoogleOAuthClient>(GoogleOAuthSettings::fromConfig(config), network, clock, flow);
        backendAuth = std::make_unique<BackendAuthClient>(BackendAuthSettings::fromConfig(config), network, clock,
                                                          googleKeychain, log);
        googleAuth = std::make_shared<GoogleAuthService>(*backendAuth, *oauth, googleKeychain, clock, log, errors);
        googleActions = std::make_unique<GoogleAuthActions>(googleAuth);
        authActions = googleActions.get();
    }
    void TearDown() override
    {
        ProviderStartUp::TearDown();
        googleActions.reset();
        googleAuth.reset();
    }

    InMemoryKeychainStore googleKeychain;
    FollowingBrowser browser;
    OAuthLoopbackFlow flow{browser, clock};
    std::unique_ptr<GoogleOAuthClient> oauth;
    std::unique_ptr<BackendAuthClient> backendAuth;
    std::shared_ptr<GoogleAuthService> googleAuth;
    std::unique_ptr<GoogleAuthActions> googleActions;
};

TEST_F(ProviderStartUpGoogleSignIn, DriveAccessUntickedIsSaidOnTheSignInScreen)
{
    signOut();
    startShell();
    ASSERT_TRUE(runUntil(QStringLiteral("/sign-in"), milliseconds(5000)));
    cloud.oauth().setUntickedScopes({fake::FakeGoogleOAuth::driveFileScope});
    click(QStringLiteral("signInButton"));
    ASSERT_TRUE(shown(QStringLiteral("signInErrorBanner")));
    ASSERT_TRUE(shown(QStringLiteral("errorBannerMessage")));
    EXPECT_EQ(textOf(find(QStringLiteral("errorBannerMessage"))),
              QStringLiteral("Plumquill keeps your books in your own Google Drive, so it needs access to its Drive files "
                             "\u2014 sign in again and tick the box that allows it."));
    EXPECT_EQ(router().location(), QStringLiteral("/sign-in"));
    EXPECT_FALSE(googleKeychain.peek(GoogleAuthService::refreshTokenKey));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("signInButton"))->isEnabled(); }));
    screenshot(QStringLiteral("sign_in_drive_access_unticked"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ProviderStartUpRefused,
    ::testing::Values(
        EndedSessionCase{"drive_401", 401, "Your sign-in has expired \u2014 sign out and sign in again."},
        EndedSessionCase{"revoked_refresh_token", 0, "Your sign-in has expired \u2014 sign out and sign in again."},
        EndedSessionCase{"drive_403", 403, "Your account isn't allowed to do this."},
        EndedSessionCase{"drive_scope_not_granted", 403,
                         "Plumquill keeps your books in your own Google Drive, so it needs access to its Drive files "
                         "\u2014 sign out, then sign in again and tick the box that allows it.",
                         "insufficientPermissions"}),
    [](const ::testing::TestParamInfo<EndedSessionCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace pq::test
