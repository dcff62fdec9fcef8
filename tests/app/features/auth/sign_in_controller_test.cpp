/*
 * Drives the sign-in controller through each stage of a sign-in and checks what its button,
 * labels, banner and waiting text show. The usual path is shell state and a hand-operated sign-in
 * passed through screenOver() into a screen, a controller built on that screen's context, and a
 * sign-in that stays suspended until the test ends it. Two tests differ: one uses a sign-in that
 * ends only by being cancelled, the other runs the Google services against a fake cloud. The state
 * and sign-in objects are locals that the screen does not own, so they are declared before the
 * screen and controller and destroyed after them.
 */
#include "base/exceptions.h"
#include "fakes/fake_backend.h"
#include "fakes/fake_cloud.h"
#include "fakes/fake_google_oauth.h"
#include "following_browser.h"
#include "manual_clock.h"
#include "platform/error_reporting_client.h"
#include "recording_log.h"
#include "services/google/google_auth_service.h"
#include "features/auth/auth_actions.h"
#include "features/auth/google_auth_actions.h"
#include "features/auth/sign_in_controller.h"
#include "platform/browser_hand_off.h"
#include "services/app_environment.h"
#include "screen_harness.h"
#include "services/shell/provider_shell_state.h"
#include "services/shell/shell_state.h"
#include "wait_for.h"

#include <QCoro/QCoroFuture>
#include <QPromise>

#include <gtest/gtest.h>

namespace pq {
namespace {

// A sign-in that completes when the test says so, with the outcome the test sets.
class PendingAuth final : public AuthActions
{
public:
    // Goes up on entry to signIn(), before the wait, so a test can read it while the sign-in is
    // still pending.
    int calls = 0;
    // Looked at only after the gate opens, so a test may set or reset it at any time before
    // finish(). Empty means the sign-in succeeds.
    std::optional<ErrorInfo> failure;
    SignInFailureKind kind = SignInFailureKind::other;
    // Null until the first signIn(), so finish() needs a sign-in under way. Each new call replaces
    // it, which means finish() ends the latest one.
    std::shared_ptr<QPromise<void>> gate;

    // Suspends on a promise made anew for each call, which lets one object serve a second press
    // after the first has finished.
    QCoro::Task<> signIn() override
    {
        ++calls;
        gate = std::make_shared<QPromise<void>>();
        gate->start();
        QFuture<void> done = gate->future();
        co_await done;
        if (failure)
            failure->rethrow();
    }
    QCoro::Task<> signOut() override { co_return; }
    // Ignores the error and returns the kind the test chose, so classification can vary while the
    // failure stays the same.
    SignInFailureKind classify(const ErrorInfo &) const override { return kind; }
    void finish()
    {
        gate->finish();
        // The condition never holds, so this simply waits 20 ms. The awaiting coroutine resumes
        // through the event loop and not inside finish() itself, and the tests check the
        // controller straight after this call.
        test::waitUntil([] { return false; }, std::chrono::milliseconds(20));
    }
};

// Turns an exception into the ErrorInfo a real failure would carry. ErrorInfo::current() works on
// the exception being handled, so the value has to be thrown and read inside the catch block.
template<typename E>
ErrorInfo errorOf(E e)
{
    try {
        throw e;
    } catch (...) {
        return ErrorInfo::current();
    }
}

// The screen over the test's shell state and sign-in.
std::unique_ptr<test::ScreenHarness> screenOver(ShellState &state, AuthActions &auth)
{
    // Both objects are handed over without ownership, so the caller must keep them alive for as
    // long as the harness.
    return std::make_unique<test::ScreenHarness>(std::vector<Override>{
        shellStateProvider.overrideWithValue(test::unowned(state)), authActionsProvider.overrideWithValue(test::unowned(auth))});
}

// The second press arrives while the first sign-in is still suspended, so a call count of 1 shows
// that the controller dropped it and did not queue it.
TEST(SignInController, PressingTwiceStartsOneSignInAndTheButtonWaits)
{
    ManualShellState state;
    state.setSignedOut();
    PendingAuth auth;
    auto screen = screenOver(state, auth);
    SignInController controller(screen->context(), SignInController::Mode::signIn);
    EXPECT_EQ(controller.buttonLabel(), QStringLiteral("Sign in with Google"));
    controller.signIn();
    controller.signIn();
    EXPECT_EQ(auth.calls, 1);
    EXPECT_FALSE(controller.buttonEnabled());
    EXPECT_TRUE(controller.showProgress());
    EXPECT_EQ(controller.buttonLabel(), QStringLiteral("Sign in with Google")); // also while busy
    auth.finish();
    // In this mode a success frees the button again; in continueSignIn mode the controller stays
    // busy after one.
    EXPECT_TRUE(controller.buttonEnabled());
}

// Sends one and the same error through three classifications. A cancelled sign-in shows no banner,
// a backend failure shows one without the thrown error's stack trace, and any other failure shows
// one that keeps it.
TEST(SignInController, FailuresAreSortedForTheBanner)
{
    struct Case
    {
        SignInFailureKind kind;
        bool shown;
        // Whether the banner's stack trace equals that of the error the sign-in threw.
        bool ownStack;
    };
    for (const Case c : {Case{SignInFailureKind::cancelled, false, false}, Case{SignInFailureKind::backendAuth, true, false},
                         Case{SignInFailureKind::other, true, true}}) {
        ManualShellState state;
        state.setSignedOut();
        PendingAuth auth;
        auth.kind = c.kind;
        auth.failure = errorOf(StateError(UserWords(u"The account is disabled.")));
        auto screen = screenOver(state, auth);
    SignInController controller(screen->context(), SignInController::Mode::signIn);
        controller.signIn();
        auth.finish();
        EXPECT_EQ(controller.hasError(), c.shown);
        EXPECT_FALSE(controller.busy());
        if (c.shown) {
            EXPECT_EQ(controller.error().message(), QStringLiteral("The account is disabled."));
            // Compares the equality itself with the expected flag, so the backendAuth case fails
            // if the traces do match.
            EXPECT_EQ(controller.error().stackTrace() == auth.failure->stackTrace, c.ownStack);
            EXPECT_TRUE(controller.error().report(controller.bannerLabel()).startsWith(QStringLiteral("Context: Sign-in\n")));
        }
        // The next press clears the banner.
        auth.failure.reset();
        controller.signIn();
        // Checked while the second sign-in is still pending, which proves that the press clears
        // the banner and not the later success.
        EXPECT_FALSE(controller.hasError());
        auth.finish();
    }
}

// No sign-in is started here: the busy look comes from the shell state alone. The two loads are
// settled one at a time to show that set-up lasts until both are over.
TEST(SignInController, SignedInUserWithLoadingWorkspaceSeesSettingUp)
{
    ManualShellState state;
    state.setSignedIn(QStringLiteral("u")); // workspace and region loading
    PendingAuth auth;
    auto screen = screenOver(state, auth);
    SignInController controller(screen->context(), SignInController::Mode::signIn);
    EXPECT_TRUE(controller.settingUp());
    EXPECT_FALSE(controller.buttonEnabled());
    EXPECT_TRUE(controller.showProgress());
    EXPECT_EQ(controller.buttonLabel(), QStringLiteral("Setting things up…"));
    state.setWorkspace(LoadStatus::value());
    EXPECT_TRUE(controller.settingUp()); // region still loading
    // An answer of none ends the wait just as a value did for the workspace; what counts is that
    // nothing is loading any more.
    state.setRegionConfig(LoadStatus::none());
    EXPECT_FALSE(controller.settingUp());
    EXPECT_EQ(controller.buttonLabel(), QStringLiteral("Sign in with Google"));
}

// After a success this mode asks the shell state to reload once and keeps the button disabled. The
// shell state here does not move on by itself, so the busy look can only come from the controller.
TEST(ContinueSignInController, SuccessReloadsTheWorkspaceAndStaysBusy)
{
    ManualShellState state;
    state.setSignedOut();
    PendingAuth auth;
    auto screen = screenOver(state, auth);
    SignInController controller(screen->context(), SignInController::Mode::continueSignIn);
    EXPECT_EQ(controller.introText(), QStringLiteral("Tap below to continue with Google."));
    EXPECT_EQ(controller.buttonLabel(), QStringLiteral("Continue with Google"));
    controller.signIn();
    EXPECT_EQ(controller.buttonLabel(), QStringLiteral("Continuing…"));
    auth.finish();
    EXPECT_EQ(state.invalidations(), 1);
    EXPECT_TRUE(controller.busy());
    EXPECT_FALSE(controller.buttonEnabled());
    EXPECT_EQ(controller.buttonLabel(), QStringLiteral("Continuing…"));
}

TEST(ContinueSignInController, FailureAfterTheScreenWentDoesNothing)
{
    ManualShellState state;
    state.setSignedOut();
    PendingAuth auth;
    auth.failure = errorOf(HttpClientException(QStringLiteral("refused")));
    auto screen = screenOver(state, auth);
    // Held by pointer so the test can destroy the controller in the middle of a sign-in while the
    // screen and the sign-in object live on.
    auto controller = std::make_unique<SignInController>(screen->context(), SignInController::Mode::continueSignIn);
    controller->signIn();
    controller.reset();
    auth.finish(); // must not touch the destroyed controller
    EXPECT_EQ(state.invalidations(), 0);
}

TEST(SignInController, LinksOpenThePrivacyPageAndDiagnostics)
{
    ManualShellState state;
    PendingAuth auth;
    QUrl opened;
    int diagnostics = 0;
    // The callbacks write to locals by reference, so opened and diagnostics must outlive the
    // controller. The address in the middle is the one openPrivacyPolicy() passes to the first
    // callback.
    SignInController::Links links{[&opened](const QUrl &url) { opened = url; },
                                  QUrl(QStringLiteral("https://pages.example/privacy.html")),
                                  [&diagnostics] { ++diagnostics; }};
    auto screen = screenOver(state, auth);
    SignInController controller(screen->context(), SignInController::Mode::signIn, links);
    controller.openPrivacyPolicy();
    controller.viewDiagnostics();
    EXPECT_EQ(opened, QUrl(QStringLiteral("https://pages.example/privacy.html")));
    EXPECT_EQ(diagnostics, 1);
}

// A sign-in that opens its address as the real flow does and waits until it is cancelled.
class BrowserSignIn final : public AuthActions
{
public:
    explicit BrowserSignIn(BrowserLauncher &browser) : _browser(browser) {}
    QCoro::Task<> signIn() override
    {
        // The result is ignored: a launcher that could not open the address does not end the
        // sign-in, which goes on to wait.
        _browser.openUrl(QUrl(QStringLiteral("https://accounts.example/o/oauth2/v2/auth?state=s1")));
        _gate = std::make_shared<QPromise<void>>();
        _gate->start();
        QFuture<void> ended = _gate->future();
        co_await ended;
        // The gate is finished only by cancelSignIn(), so a wait that ends that way comes out as a
        // cancellation.
        throw SignInCancelledException();
    }
    void cancelSignIn() override
    {
        // Cancelling before any sign-in has started finds no gate and does nothing.
        if (_gate)
            _gate->finish();
    }
    QCoro::Task<> signOut() override { co_return; }
    SignInFailureKind classify(const ErrorInfo &) const override { return SignInFailureKind::cancelled; }

private:
    BrowserLauncher &_browser;
    std::shared_ptr<QPromise<void>> _gate;
};

TEST(SignInController, WithoutABrowserTheAddressIsShownToCopyAndCancelEndsTheWait)
{
    ManualShellState state;
    state.setSignedOut();
    struct NoBrowser final : BrowserLauncher
    {
        bool openUrl(const QUrl &) override { return false; }
    } none;
    BrowserHandOff handOff(none);
    auto env = std::make_shared<AppEnvironment>();
    // One object fills both roles: the sign-in gives it the address through openUrl(), and the
    // controller reads the same address back as the one to copy.
    env->browser = &handOff;
    env->browserHandOff = &handOff;
    BrowserSignIn auth(handOff);
    test::ScreenHarness screen(std::vector<Override>{shellStateProvider.overrideWithValue(test::unowned(state)),
                                                     authActionsProvider.overrideWithValue(test::unowned(auth)),
                                                     appEnvironmentProvider.overrideWithValue(AppEnvironmentPtr(env))});
    SignInController controller(screen.context(), SignInController::Mode::signIn);
    EXPECT_FALSE(controller.waitingForBrowser());

    controller.signIn();
    // True straight after the press, because the sign-in runs up to its first wait before control
    // returns here.
    EXPECT_TRUE(controller.waitingForBrowser());
    EXPECT_EQ(controller.waitingText(), QStringLiteral("Finish signing in in your browser."));
    EXPECT_EQ(controller.manualAddress(), QStringLiteral("https://accounts.example/o/oauth2/v2/auth?state=s1"));
    controller.copyManualAddress();
    EXPECT_EQ(screen.clipboard.text(), controller.manualAddress());

    controller.cancelSignIn();
    ASSERT_TRUE(test::waitUntil([&] { return !controller.busy(); }));
    EXPECT_FALSE(controller.waitingForBrowser());
    EXPECT_EQ(controller.manualAddress(), QString());
    // The address has to go from the shared hand-off as well as from the controller, or a finished
    // sign-in's address would still be on offer.
    EXPECT_TRUE(handOff.manualAddress().isEmpty());
    EXPECT_FALSE(controller.hasError()); // a cancelled sign-in shows nothing
    EXPECT_TRUE(controller.buttonEnabled());
}

// Google's consent screen lets the user untick the Drive access: the sign-in says before any set-up
// that the books live in Drive and how to allow it, stores nothing, and can be pressed again.
TEST(SignInController, ASignInWithoutDriveAccessSaysSoAndSignsInAgainOnceAllowed)
{
    test::ManualClock clock;
    fake::FakeCloud cloud;
    cloud.setClock(clock);
    ASSERT_NE(cloud.start(), 0);
    // Stays in force until it is replaced by an empty list further down; that setting is what
    // separates the first press from the second.
    cloud.oauth().setUntickedScopes({fake::FakeGoogleOAuth::driveFileScope});
    QNetworkAccessManager network;
    InMemoryKeychainStore keychain;
    test::RecordingLog log;
    ErrorReportingClient reporting;
    test::FollowingBrowser browser;
    OAuthLoopbackFlow flow{browser, clock};
    const AppConfig config = cloud.config();
    GoogleOAuthClient oauth(GoogleOAuthSettings::fromConfig(config), network, clock, flow);
    BackendAuthClient backend(BackendAuthSettings::fromConfig(config), network, clock, keychain, log);
    // The backend client and this service share one keychain, so a single look into it shows
    // whether the sign-in stored a refresh token. The test keeps its own pointer to ask for the
    // current user.
    auto google = std::make_shared<GoogleAuthService>(backend, oauth, keychain, clock, log, reporting);
    GoogleAuthActions auth(google);
    ManualShellState state;
    state.setSignedOut();
    test::ScreenHarness screen(std::vector<Override>{shellStateProvider.overrideWithValue(test::unowned(state)),
                                                     authActionsProvider.overrideWithValue(test::unowned<AuthActions>(auth))});
    SignInController controller(screen.context(), SignInController::Mode::signIn);

    controller.signIn();
    ASSERT_TRUE(test::waitUntil([&] { return !controller.busy(); }));
    ASSERT_TRUE(controller.hasError());
    EXPECT_EQ(controller.error().message(),
              QStringLiteral("Plumquill keeps your books in your own Google Drive, so it needs access to its Drive "
                             "files \u2014 sign in again and tick the box that allows it."));
    // Checks the type as well as the words, since the message alone would not show which exception
    // reached the banner.
    EXPECT_NE(controller.error().error().as<DriveAccessNotGrantedException>(), nullptr);
    // Nothing was kept and the backend was never signed in to.
    EXPECT_FALSE(keychain.peek(GoogleAuthService::refreshTokenKey));
    EXPECT_FALSE(google->currentUser());
    EXPECT_TRUE(cloud.server().requestsTo(fake::FakeBackend::signInPath).isEmpty());
    EXPECT_TRUE(controller.buttonEnabled());
    EXPECT_EQ(controller.buttonLabel(), QStringLiteral("Sign in with Google"));
    // The browser's page never said the sign-in was done.
    ASSERT_TRUE(test::waitUntil([&] { return !browser.finalBody.isEmpty(); }));
    EXPECT_FALSE(browser.finalBody.contains("You are signed in")) << browser.finalBody.toStdString();
    EXPECT_TRUE(browser.finalBody.contains("Return to Plumquill to finish signing in.")) << browser.finalBody.toStdString();

    // Signing in again with the box ticked goes through.
    cloud.oauth().setUntickedScopes({});
    // Without this the wait for a page below would be satisfied at once by the body left from the
    // first sign-in.
    browser.finalBody.clear();
    controller.signIn();
    ASSERT_TRUE(test::waitUntil([&] { return !controller.busy(); }));
    EXPECT_FALSE(controller.hasError()) << controller.error().message().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return !browser.finalBody.isEmpty(); }));
    EXPECT_TRUE(browser.finalBody.contains("You are signed in.")) << browser.finalBody.toStdString();
    EXPECT_TRUE(keychain.peek(GoogleAuthService::refreshTokenKey));
    // Waited for and not read at once, so the test does not depend on the user being set before
    // the controller stops being busy.
    EXPECT_TRUE(test::waitUntil([&] { return google->currentUser().has_value(); }));
}

} // namespace
} // namespace pq
