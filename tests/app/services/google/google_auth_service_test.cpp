#include "services/google/google_auth_service.h"

#include "base/exceptions.h"
#include "fakes/fake_backend.h"
#include "fakes/fake_cloud.h"
#include "fakes/fake_google_oauth.h"
#include "following_browser.h"
#include "manual_clock.h"
#include "platform/error_reporting_client.h"
#include "recording_log.h"
#include "wait_for.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace pq {

using namespace std::chrono_literals;
using fake::FakeBackend;
using fake::FakeGoogleOAuth;
using fake::GoogleAccount;

namespace {

const GoogleAccount alice{"sub-alice", "alice@example.com", "Alice Example"};
const GoogleAccount bob{"sub-bob", "bob@example.com", "Bob Example"};

struct AuthFixture : ::testing::Test
{
    test::ManualClock clock;
    fake::FakeCloud cloud;
    QNetworkAccessManager network;
    InMemoryKeychainStore keychain;
    test::RecordingLog log;
    ErrorReportingClient reporting;
    test::FollowingBrowser browser;
    OAuthLoopbackFlow flow{browser, clock};
    std::unique_ptr<GoogleOAuthClient> oauth;
    std::unique_ptr<BackendAuthClient> backend;
    std::unique_ptr<GoogleAuthService> auth;
    QList<std::optional<BackendUser>> events;

    void SetUp() override
    {
        cloud.setClock(clock);
        ASSERT_NE(cloud.start(), 0);
        cloud.oauth().setAccount(alice);
        makeServices();
    }

    // A fresh set of services over the same keychain: the next run of the app.
    void makeServices(const QString &oauthClientId = {})
    {
        auth.reset();
        backend.reset();
        oauth.reset();
        AppConfig config = cloud.config();
        if (!oauthClientId.isEmpty())
            config.googleOAuthClientId = oauthClientId;
        oauth = std::make_unique<GoogleOAuthClient>(GoogleOAuthSettings::fromConfig(config), network, clock, flow);
        backend = std::make_unique<BackendAuthClient>(BackendAuthSettings::fromConfig(config), network, clock,
                                                      keychain, log);
        auth = std::make_unique<GoogleAuthService>(*backend, *oauth, keychain, clock, log, reporting);
        events.clear();
        auth->subscribeAuthState(auth.get(), [this](const std::optional<BackendUser> &user) { events.append(user); });
    }

    // A refresh token as an earlier run stored it.
    void seedRefreshToken(const QString &token, const GoogleAccount &account)
    {
        cloud.oauth().seedRefreshToken(token, account);
        keychain.put(GoogleAuthService::refreshTokenKey, token);
        keychain.put(GoogleAuthService::refreshTokenAccountKey, account.sub);
    }

    QList<fake::FakeRequest> tokenRequests() const
    {
        return const_cast<fake::FakeCloud &>(cloud).server().requestsTo(FakeGoogleOAuth::tokenPath, "POST");
    }

    void signIn() { test::waitFor(auth->signIn()); }
};

} // namespace

TEST_F(AuthFixture, SignInStoresTheRefreshTokenAndPublishesTheBackendUser)
{
    test::waitFor(auth->start());
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0], std::nullopt);

    signIn();
    const QString uid = FakeBackend::uidFor(alice.sub);
    EXPECT_EQ(keychain.peek(GoogleAuthService::refreshTokenKey), cloud.oauth().lastRefreshToken());
    ASSERT_EQ(events.size(), 2);
    ASSERT_TRUE(events[1]);
    EXPECT_EQ(events[1]->uid, uid);
    EXPECT_EQ(events[1]->email, alice.email);
    EXPECT_EQ(reporting.user(), (ErrorReportingUser{uid, alice.email}));
    EXPECT_EQ(auth->currentAccountDisplayName(), std::optional<QString>("Alice Example"));

    // The exchange carried the verifier and the desktop client's secret (the fake checks both).
    ASSERT_EQ(tokenRequests().size(), 1);
    const QUrlQuery form = fake::formFields(tokenRequests()[0].body);
    EXPECT_EQ(fake::formValue(form, "grant_type"), "authorization_code");
    EXPECT_EQ(fake::formValue(form, "client_secret"), cloud.oauth().clientSecret());

    EXPECT_EQ(log.lines, (QStringList{"Auth: authStateChanges emitted uid=null",
                                      "Auth: sign-in requested (platform=Linux)",
                                      "Auth: authStateChanges emitted uid=" + uid, "Auth: sign-in succeeded"}));
    for (const QString &line : log.lines) {
        EXPECT_FALSE(line.contains(cloud.oauth().lastRefreshToken()));
        EXPECT_FALSE(line.contains(cloud.oauth().lastAccessToken()));
    }

    // The exchange's access token is cached: no request for the first Drive call, nor the next.
    const QString token = test::waitFor(auth->getDriveAndSheetsAccessToken());
    EXPECT_EQ(token, cloud.oauth().lastAccessToken());
    EXPECT_EQ(test::waitFor(auth->getDriveAndSheetsAccessToken()), token);
    EXPECT_EQ(tokenRequests().size(), 1);
}

TEST_F(AuthFixture, AccessDeniedIsACancellationThatChangesNothing)
{
    seedRefreshToken("1//old", alice);
    cloud.oauth().setUserCancels(true);
    EXPECT_THROW(signIn(), SignInCancelledException);
    ASSERT_EQ(log.lines.size(), 2);
    EXPECT_TRUE(log.lines[1].startsWith("Auth: sign-in failed — Sign-in was cancelled.\n")) << log.lines[1].toStdString();
    EXPECT_EQ(keychain.peek(GoogleAuthService::refreshTokenKey), std::optional<QString>("1//old"));
    EXPECT_TRUE(tokenRequests().isEmpty());
}

TEST_F(AuthFixture, AbandonedBrowserTabIsCancelledBySignInScreen)
{
    browser.follow = false;
    auto task = auth->signIn();
    ASSERT_TRUE(test::waitUntil([&] { return flow.isWaiting(); }));
    auth->cancelSignIn();
    EXPECT_THROW(test::waitFor(std::move(task)), SignInCancelledException);
}

TEST_F(AuthFixture, FiveConcurrentRequestsShareOneRefresh)
{
    for (const bool refreshSucceeds : {true, false}) {
        makeServices();
        log.lines.clear();
        cloud.server().clearJournal();
        if (refreshSucceeds)
            seedRefreshToken("1//live", alice);
        else
            keychain.put(GoogleAuthService::refreshTokenKey, "1//unknown-to-google");

        std::vector<QCoro::Task<QString>> tasks;
        for (int i = 0; i < 5; ++i)
            tasks.push_back(auth->getDriveAndSheetsAccessToken());
        QStringList results;
        for (auto &task : tasks) {
            try {
                results << test::waitFor(std::move(task));
            } catch (const ApiException &e) {
                results << "failed: " + e.message();
            }
        }
        EXPECT_EQ(tokenRequests().size(), 1);
        EXPECT_EQ(log.count("Auth: token requested — starting new refresh (cached=false, expiry=null). Trigger:\n"), 1);
        EXPECT_EQ(log.count("Auth: token requested — sharing in-flight refresh"), 4);
        EXPECT_EQ(results.size(), 5);
        EXPECT_EQ(results.count(results[0]), 5) << results.join(", ").toStdString();
        if (refreshSucceeds)
            EXPECT_EQ(results[0], cloud.oauth().lastAccessToken());
        else
            EXPECT_TRUE(results[0].contains("invalid_grant")) << results[0].toStdString();
    }
}

// A refresh Google refuses (the token was revoked or has expired) ends the session, and the
// user is told to sign in again; Google refusing the app's own client is no matter of the
// sign-in; a refresh that fails otherwise is the service's trouble.
TEST_F(AuthFixture, ARefusedRefreshAsksForANewSignIn)
{
    const struct
    {
        const char *what;
        QString refreshToken;
        std::optional<fake::Fault> fault;
        const char *words;
        QString clientId = {};
    } cases[] = {
        {"refused", "1//unknown-to-google", std::nullopt, "Your sign-in has expired \u2014 sign out and sign in again."},
        {"down", "1//live", fake::Fault{fake::Fault::Kind::Status, 503},
         "The service is unavailable right now \u2014 try again later."},
        {"client refused", "1//live", std::nullopt,
         "The service isn't accepting this app right now \u2014 signing in again won't help; try again later.",
         "retired-client.apps.googleusercontent.com"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        seedRefreshToken("1//live", alice);
        keychain.put(GoogleAuthService::refreshTokenKey, c.refreshToken);
        makeServices(c.clientId);
        if (c.fault)
            cloud.server().addFault("POST", FakeGoogleOAuth::tokenPath, *c.fault);
        try {
            test::waitFor(auth->getDriveAndSheetsAccessToken());
            ADD_FAILURE() << "a failed refresh gave a token";
        } catch (const std::exception &error) {
            EXPECT_EQ(backendFailureText(error).value_or("(no words)"), QString::fromUtf8(c.words)) << error.what();
        }
        cloud.server().clearFaults();
    }
}

TEST_F(AuthFixture, CachedTokenIsReusedOnlyUntilSixtySecondsBeforeExpiry)
{
    const struct
    {
        int lifetime; // seconds; −1: the answer has no expiry
        bool reused;
    } cases[] = {{121, true}, {120, false}, {61, false}, {-1, false}};
    for (const auto &c : cases) {
        seedRefreshToken("1//live", alice);
        cloud.oauth().setRefreshMode(c.lifetime < 0 ? FakeGoogleOAuth::RefreshMode::OmitExpiresIn
                                                    : FakeGoogleOAuth::RefreshMode::Normal);
        cloud.oauth().setAccessTokenLifetime(std::max(c.lifetime, 1));
        test::waitFor(auth->getDriveAndSheetsAccessToken()); // fills the cache
        clock.advance(60s);                                  // 121 s → 61 s left; 120 s → 60 s left
        const auto before = tokenRequests().size();
        test::waitFor(auth->getDriveAndSheetsAccessToken());
        EXPECT_EQ(tokenRequests().size() - before, c.reused ? 0 : 1) << c.lifetime;
        clock.advance(3600s);
    }
}

TEST_F(AuthFixture, RotatedRefreshTokenReplacesTheStoredOneAndAnAbsentOneKeepsIt)
{
    seedRefreshToken("1//first", alice);
    cloud.oauth().setAccessTokenLifetime(10);
    test::waitFor(auth->getDriveAndSheetsAccessToken());
    EXPECT_EQ(keychain.peek(GoogleAuthService::refreshTokenKey), std::optional<QString>("1//first"));

    cloud.oauth().setRotateRefreshTokens(true);
    test::waitFor(auth->getDriveAndSheetsAccessToken());
    const std::optional<QString> rotated = keychain.peek(GoogleAuthService::refreshTokenKey);
    EXPECT_NE(rotated, std::optional<QString>("1//first"));
    EXPECT_EQ(rotated, cloud.oauth().lastRefreshToken());
    EXPECT_TRUE(cloud.oauth().isRefreshTokenLive(*rotated));
}

TEST_F(AuthFixture, AnswerWithoutAccessTokenFailsAndKeepsTheStoredToken)
{
    seedRefreshToken("1//first", alice);
    cloud.oauth().setRefreshMode(FakeGoogleOAuth::RefreshMode::OmitAccessToken);
    try {
        test::waitFor(auth->getDriveAndSheetsAccessToken());
        FAIL() << "expected a failure";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), "Google did not return an access token.");
    }
    EXPECT_EQ(keychain.peek(GoogleAuthService::refreshTokenKey), std::optional<QString>("1//first"));
}

TEST_F(AuthFixture, SilentRefreshTimesOutAfterTwentyFiveSecondsAndTheNextCallStartsAgain)
{
    seedRefreshToken("1//live", alice);
    cloud.oauth().setRefreshMode(FakeGoogleOAuth::RefreshMode::Hang);
    auto task = auth->getDriveAndSheetsAccessToken();
    ASSERT_TRUE(test::waitUntil([&] { return tokenRequests().size() == 1; }));
    clock.advance(25s - 1ms);
    EXPECT_FALSE(task.isReady());
    clock.advance(1ms);
    try {
        test::waitFor(std::move(task));
        FAIL() << "expected a time-out";
    } catch (const TimeoutException &e) {
        EXPECT_EQ(e.message(), "Silent refresh timed out after 0:00:25.000000");
    }
    EXPECT_EQ(log.count("Auth: silent refresh timed out after 0:00:25.000000"), 1);
    EXPECT_EQ(log.lines.last(), "Auth: silent refresh timed out after 0:00:25.000000");

    cloud.oauth().setRefreshMode(FakeGoogleOAuth::RefreshMode::Normal);
    const QString token = test::waitFor(auth->getDriveAndSheetsAccessToken());
    EXPECT_EQ(token, cloud.oauth().lastAccessToken());
    EXPECT_EQ(log.count("Auth: token requested — starting new refresh"), 2);
    EXPECT_EQ(log.count("Auth: silent refresh succeeded"), 1);
}

TEST_F(AuthFixture, RefreshThatFailsAtOnceIsNotSharedWithTheNextCall)
{
    // No stored refresh token: the refresh fails before any request, within the first call.
    try {
        test::waitFor(auth->getDriveAndSheetsAccessToken());
        FAIL() << "expected Not signed in.";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), "Not signed in.");
    }
    seedRefreshToken("1//live", alice);
    const QString token = test::waitFor(auth->getDriveAndSheetsAccessToken());
    EXPECT_EQ(token, cloud.oauth().lastAccessToken());
    EXPECT_EQ(log.count("Auth: token requested — starting new refresh"), 2);
    EXPECT_EQ(log.count("Auth: token requested — sharing in-flight refresh"), 0);
}

TEST_F(AuthFixture, SignOutEndsEverythingAndTheNextTokenRequestReachesNoServer)
{
    signIn();
    const QString uid = FakeBackend::uidFor(alice.sub);
    test::waitFor(auth->signOut());
    EXPECT_EQ(keychain.peek(GoogleAuthService::refreshTokenKey), std::nullopt);
    EXPECT_EQ(keychain.peek(BackendAuthClient::sessionKey), std::nullopt);
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last(), std::nullopt);
    EXPECT_EQ(log.lines.last(), "Auth: authStateChanges emitted uid=null");
    EXPECT_EQ(reporting.user(), std::nullopt);
    EXPECT_EQ(auth->currentAccountDisplayName(), std::nullopt);

    cloud.server().clearJournal();
    try {
        test::waitFor(auth->getDriveAndSheetsAccessToken());
        FAIL() << "expected Not signed in.";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), "Not signed in.");
    }
    test::processEventsFor(20ms);
    EXPECT_TRUE(cloud.server().journal().isEmpty());
}

TEST_F(AuthFixture, RefreshStartedBeforeSignOutNeverStoresItsResult)
{
    seedRefreshToken("1//live", alice);
    cloud.oauth().setRotateRefreshTokens(true);
    cloud.server().addFault("POST", FakeGoogleOAuth::tokenPath, fake::Fault{fake::Fault::Kind::DelayHeaders, 0, {}, 50});
    auto pending = auth->getDriveAndSheetsAccessToken();
    ASSERT_TRUE(test::waitUntil([&] { return tokenRequests().size() == 1; }));
    test::waitFor(auth->signOut());
    EXPECT_THROW(test::waitFor(std::move(pending)), StateError);
    EXPECT_EQ(keychain.peek(GoogleAuthService::refreshTokenKey), std::nullopt) << "the rotated token was stored";
    try {
        test::waitFor(auth->getDriveAndSheetsAccessToken());
        FAIL() << "the stale refresh's token was cached";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), "Not signed in.");
    }
}

TEST_F(AuthFixture, SignInAsAnotherAccountWithoutARefreshTokenDropsTheOldToken)
{
    const struct
    {
        GoogleAccount account;
        bool oldTokenKept;
    } cases[] = {{alice, true}, {bob, false}};
    for (const auto &c : cases) {
        seedRefreshToken("1//alice", alice);
        cloud.oauth().setAccount(c.account);
        cloud.oauth().setIssueRefreshToken(false);
        signIn();
        EXPECT_EQ(keychain.peek(GoogleAuthService::refreshTokenKey).has_value(), c.oldTokenKept)
            << c.account.email.toStdString();
        test::waitFor(auth->signOut());
    }
}

TEST_F(AuthFixture, FailedBackendSignInPutsThePreviousTokenAndCacheBack)
{
    signIn();
    const QString firstRefreshToken = *keychain.peek(GoogleAuthService::refreshTokenKey);
    const QString firstAccessToken = cloud.oauth().lastAccessToken();

    cloud.oauth().setAccount(bob);
    cloud.backend().setSignInError("INVALID_IDP_RESPONSE");
    try {
        signIn();
        FAIL() << "expected the backend's refusal";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.serverMessage(), "INVALID_IDP_RESPONSE");
    }
    EXPECT_NE(cloud.oauth().lastRefreshToken(), firstRefreshToken);
    EXPECT_EQ(keychain.peek(GoogleAuthService::refreshTokenKey), firstRefreshToken);
    EXPECT_EQ(keychain.peek(GoogleAuthService::refreshTokenAccountKey), std::optional<QString>(alice.sub));
    const QString token = test::waitFor(auth->getDriveAndSheetsAccessToken());
    EXPECT_EQ(token, firstAccessToken);
    EXPECT_EQ(auth->currentUser()->uid, FakeBackend::uidFor(alice.sub));
    EXPECT_TRUE(log.lines.last().startsWith("Auth: sign-in failed — Backend sign-in failed (HTTP 400): INVALID_IDP_RESPONSE\n"))
        << log.lines.last().toStdString();
}

TEST_F(AuthFixture, BackendAnswerWithoutUserFailsTheSignIn)
{
    cloud.backend().setSignInWithoutUser(true);
    try {
        signIn();
        FAIL() << "expected a failure";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), "Firebase sign-in did not return a user.");
    }
    EXPECT_EQ(keychain.peek(GoogleAuthService::refreshTokenKey), std::nullopt);
}

TEST_F(AuthFixture, SignedInUserStaysSignedInAcrossRuns)
{
    signIn();
    makeServices();
    EXPECT_TRUE(events.isEmpty());
    test::waitFor(auth->start());
    ASSERT_EQ(events.size(), 1);
    ASSERT_TRUE(events[0]);
    EXPECT_EQ(events[0]->uid, FakeBackend::uidFor(alice.sub));
    // The new run has no cached access token: the first request refreshes silently.
    const QString token = test::waitFor(auth->getDriveAndSheetsAccessToken());
    EXPECT_TRUE(cloud.oauth().accessToken(token).has_value());

    // With the Google token gone from the keychain the user stays signed in to the backend,
    // but Drive and Sheets requests fail.
    keychain.setUnavailable(std::nullopt);
    test::waitFor(keychain.remove(GoogleAuthService::refreshTokenKey));
    makeServices();
    test::waitFor(auth->start());
    ASSERT_TRUE(auth->currentUser());
    EXPECT_THROW(test::waitFor(auth->getDriveAndSheetsAccessToken()), StateError);
}

TEST_F(AuthFixture, UnavailableKeychainFailsSignInWithItsOwnMessage)
{
    keychain.setUnavailable(QStringLiteral("Cannot autolaunch D-Bus without X11 $DISPLAY"));
    try {
        signIn();
        FAIL() << "expected a failure";
    } catch (const KeychainUnavailableException &e) {
        EXPECT_TRUE(e.message().startsWith("Secure storage is unavailable")) << e.message().toStdString();
    }
    EXPECT_THROW(test::waitFor(auth->getDriveAndSheetsAccessToken()), KeychainUnavailableException);
}

TEST_F(AuthFixture, AuthStateStreamDeliversTheCurrentStateThenEveryChangeUntilCancelled)
{
    test::waitFor(auth->start());
    signIn();
    QList<std::optional<BackendUser>> streamed;
    EventSubscription subscription = auth->authStateChanges().subscribe(
        [&](const std::optional<BackendUser> &user) { streamed.append(user); });
    ASSERT_EQ(streamed.size(), 1);
    ASSERT_TRUE(streamed[0]);
    EXPECT_EQ(streamed[0]->uid, FakeBackend::uidFor(alice.sub));
    test::waitFor(auth->signOut());
    ASSERT_EQ(streamed.size(), 2);
    EXPECT_EQ(streamed[1], std::nullopt);
    subscription.cancel();
    signIn();
    EXPECT_EQ(streamed.size(), 2);
}

TEST_F(AuthFixture, AccountNameFallsBackToTheEmail)
{
    cloud.oauth().setAccount(GoogleAccount{"sub-nameless", "nameless@example.com", ""});
    EXPECT_EQ(auth->currentAccountDisplayName(), std::nullopt);
    signIn();
    EXPECT_EQ(auth->currentAccountDisplayName(), std::optional<QString>("nameless@example.com"));
}

} // namespace pq
