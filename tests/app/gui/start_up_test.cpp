/*
 * Drives the real shell window from splash to sign-in, home or the workspace error screen, and
 * checks where the router lands and what is on screen. Tests push sign-in, workspace and region
 * states into shell.state, step time with shell.advance, and then poll, because navigation and
 * drawing follow a state change with a delay. The first three tests build their own ShellWindow
 * and go through the splash. The two fixtures mark the splash as finished before start, so their
 * tests begin directly on sign-in or on the error screen.
 */
#include "gui_fixture.h"

#include "base/exceptions.h"

namespace pq::test {
namespace {

// Polls until the router reports the location and gives false if it does not get there in time, so
// callers can wrap it in EXPECT or ASSERT.
bool waitForLocation(ShellWindow &shell, const QString &location)
{
    return waitUntil([&] { return shell.router().location() == location; });
}

// Counts pixels close to a colour in a region of an image.
int pixelsNear(const QImage &image, const QRect &region, const QColor &colour, int tolerance = 40)
{
    // Counting matches, instead of comparing whole images, leaves room for antialiasing and small
    // layout shifts.
    int count = 0;
    // Clipping to the image keeps pixelColor inside valid coordinates. A region wholly outside the
    // image becomes empty, the loops do not run and the count is 0.
    const QRect r = region.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The distance is the sum of the three channel differences and must be strictly below
            // the tolerance. For 1EA7FD (30, 167, 253), a pixel of (30, 175, 240) is 0 + 8 + 13 =
            // 21 away and counts at the default 40.
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                    + std::abs(c.blue() - colour.blue()) < tolerance)
                ++count;
        }
    return count;
}

TEST(StartUp, SplashLeavesForSignInAfter3500msWhenSignedOut)
{
    // Both motion settings run the same steps in a new window; with reduced motion the splash
    // lasts 250 ms instead of 3500 ms.
    for (const bool reduced : {false, true}) {
        ShellWindow shell(reduced);
        shell.state.setSignedOut();
        ASSERT_TRUE(shell.start());
        EXPECT_EQ(shell.router().location(), QStringLiteral("/splash"));
        ASSERT_TRUE(shell.waitForVisible(QStringLiteral("splashScreen")));
        const milliseconds duration = reduced ? milliseconds(250) : milliseconds(3500);

        // Stops one millisecond short, at 3499 ms or 249 ms. The settle gives a navigation that
        // came too early the chance to show before the location is checked.
        shell.advance(duration - milliseconds(1));
        shell.settle(30);
        EXPECT_EQ(shell.router().location(), QStringLiteral("/splash")) << reduced;
        EXPECT_FALSE(shell.state.splashFinished());

        // The last millisecond completes the duration, which pins the limit exactly: still on the
        // splash one step before, leaving at this one.
        shell.advance(milliseconds(1));
        EXPECT_TRUE(waitForLocation(shell, QStringLiteral("/sign-in"))) << reduced;
        EXPECT_TRUE(shell.waitForVisible(QStringLiteral("signInScreen")));
    }
}

TEST(StartUp, SplashWaitsForTheWorkspaceThenGoesHome)
{
    ShellWindow shell;
    shell.state.setSignedIn(QStringLiteral("uid-1"));
    ASSERT_TRUE(shell.start());
    // 10000 ms is well past the 3500 ms splash, so what holds the splash here is the workspace
    // that has not loaded, not the timer.
    shell.advance(milliseconds(10000));
    shell.settle(30);
    EXPECT_EQ(shell.router().location(), QStringLiteral("/splash"));
    EXPECT_EQ(textOf(shell.find(QStringLiteral("splashStatus"))), QStringLiteral("Loading your workspace…"));

    // Home needs a value in both the workspace and the region config, so both are set before time
    // moves on.
    shell.state.setWorkspace(LoadStatus::value());
    shell.state.setRegionConfig(LoadStatus::value());
    shell.advance(milliseconds(16));
    EXPECT_TRUE(waitForLocation(shell, QStringLiteral("/")));
    EXPECT_TRUE(shell.waitForVisible(QStringLiteral("homeScreen")));
}

TEST(StartUp, ScreenshotsOfSplashSignInAndWorkspaceError)
{
    // One window goes through all three screens in order, so the check for QML warnings at the end
    // covers the whole path.
    ShellWindow shell;
    shell.state.setSignedOut();
    ASSERT_TRUE(shell.start());
    shell.advance(milliseconds(2400)); // mid-animation: badge in, two bars revealed
    const QImage splash = shell.screenshot(QStringLiteral("splash"));
    // The receipt icon is drawn in the primary colour's gradient and the badge in green.
    const QRect centre(splash.width() / 2 - 120, splash.height() / 2 - 200, 240, 260);
    // These are minimum pixel counts with a wider tolerance of 60, because a gradient holds few
    // pixels of the exact colour. The green badge is smaller than the icon and so has the lower
    // minimum.
    EXPECT_GT(pixelsNear(splash, centre, QColor(0x1E, 0xA7, 0xFD), 60), 1500);
    EXPECT_GT(pixelsNear(splash, centre, QColor(0x4C, 0xAF, 0x50), 60), 150);

    // 2400 + 1200 = 3600 ms, just past the 3500 ms at which the splash gives way to sign-in.
    shell.advance(milliseconds(1200));
    ASSERT_TRUE(waitForLocation(shell, QStringLiteral("/sign-in")));
    ASSERT_TRUE(shell.waitForVisible(QStringLiteral("signInScreen")));
    const QImage signIn = shell.screenshot(QStringLiteral("sign_in"));
    EXPECT_GT(pixelsNear(signIn, signIn.rect(), QColor(0x1E, 0xA7, 0xFD), 60), 1000);

    // The splash is already over, so signing in with a failed workspace redirects straight from
    // sign-in to the error screen.
    shell.state.setSignedIn(QStringLiteral("uid-1"));
    shell.state.setWorkspace(LoadStatus::failed(errorOf(WorkspaceFolderMissingException(QStringLiteral("folder-1")))));
    shell.state.setRegionConfig(LoadStatus::none());
    ASSERT_TRUE(waitForLocation(shell, QStringLiteral("/workspace-error")));
    ASSERT_TRUE(shell.waitForVisible(QStringLiteral("workspaceLoadErrorScreen")));
    const QImage error = shell.screenshot(QStringLiteral("workspace_error"));
    // BA1A1A is a dark red (186, 26, 26). Finding more than 200 pixels near it shows that the
    // error colouring was really drawn, not just that the item is visible.
    EXPECT_GT(pixelsNear(error, error.rect(), QColor(0xBA, 0x1A, 0x1A), 60), 200);
    EXPECT_TRUE(shell.qmlWarnings.isEmpty()) << shell.qmlWarnings.join(QLatin1Char('\n')).toStdString();
}

// Starts each test on a visible sign-in screen, with the splash skipped and nobody signed in.
class SignedOutOnSignIn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The state is set before start, so the first route is already sign-in and no test has to
        // step through the splash time.
        shell.state.setSplashFinished(true);
        shell.state.setSignedOut();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can take the
        // sign-in screen as present.
        ASSERT_TRUE(shell.start());
        ASSERT_TRUE(shell.waitForVisible(QStringLiteral("signInScreen")));
    }
    ShellWindow shell;
};

TEST_F(SignedOutOnSignIn, FailedSignInShowsTheBannerAndCancelShowsNothing)
{
    QQuickItem *button = shell.find(QStringLiteral("signInButton"));
    EXPECT_EQ(textOf(button), QStringLiteral("Sign in with Google"));

    // The banner must show the friendly sentence for a lost connection, not the exception's own
    // "connection reset".
    shell.auth.nextFailure = errorOf(SocketException(QStringLiteral("connection reset")));
    shell.click(button);
    ASSERT_TRUE(shell.waitForVisible(QStringLiteral("signInErrorBanner")));
    EXPECT_EQ(textOf(shell.find(QStringLiteral("errorBannerMessage"))),
              QStringLiteral("This is taking longer than expected — likely a slow or interrupted connection."));

    // This second failure is of the cancelled kind. The banner from the first click is still up at
    // this point, so the wait below proves that a cancelled attempt also clears the old message.
    shell.auth.nextFailure = errorOf(StateError(UserWords(u"closed")));
    shell.auth.failureKind = SignInFailureKind::cancelled;
    shell.click(button);
    EXPECT_TRUE(waitUntil([&] { return !shell.find(QStringLiteral("signInErrorBanner"))->isVisible(); }));
    // Two calls show that both clicks reached the sign-in, so the missing banner does not come
    // from a click that was ignored.
    EXPECT_EQ(shell.auth.signInCalls, 2);
}

TEST_F(SignedOutOnSignIn, ButtonIsDisabledWhileSigningInAndSettingUp)
{
    // Must be set before the click, so that the sign-in call stays pending while the button is
    // checked.
    shell.auth.hold = true;
    QQuickItem *button = shell.find(QStringLiteral("signInButton"));
    shell.click(button);
    // A second, impatient click lands on the now disabled button.
    shell.clickRegardless(button);
    // One call after two clicks: the second was dropped by the disabled button, not queued.
    EXPECT_EQ(shell.auth.signInCalls, 1);
    EXPECT_FALSE(button->isEnabled());

    // Signed in comes before the release, so when the held call ends the shell finds a user whose
    // workspace is still loading, and the button goes on to its second waiting text.
    shell.state.setSignedIn(QStringLiteral("uid-1")); // workspace now loading
    shell.auth.release();

    EXPECT_TRUE(waitUntil([&] { return textOf(button) == QStringLiteral("Setting things up…"); }));
    EXPECT_FALSE(button->isEnabled());
    // Being signed in is not enough to leave this screen; the route changes after the workspace
    // and region config arrive below.
    EXPECT_EQ(shell.router().location(), QStringLiteral("/sign-in"));

    shell.state.setWorkspace(LoadStatus::value());
    shell.state.setRegionConfig(LoadStatus::value());
    EXPECT_TRUE(waitForLocation(shell, QStringLiteral("/")));
}

TEST_F(SignedOutOnSignIn, ViewDiagnosticsPushesTheDiagnosticsScreen)
{
    shell.click(shell.find(QStringLiteral("viewDiagnosticsButton")));
    EXPECT_TRUE(shell.waitForVisible(QStringLiteral("diagnosticsScreen")));
    // Diagnostics is pushed on top of sign-in, so there are two pages while the location still
    // names the one underneath.
    EXPECT_EQ(shell.router().pages().size(), 2u);
    EXPECT_EQ(shell.router().location(), QStringLiteral("/sign-in"));
    // EXPECT with the name streamed in reports which control is absent and still goes on to check
    // the rest.
    for (const char *name : {"consentToggle", "sendReportButton", "sendTestErrorButton", "clearOcrCacheButton",
                             "copyLogButton", "downloadLogButton", "clearLogButton"})
        EXPECT_TRUE(shell.waitForVisible(QString::fromLatin1(name))) << name;
    shell.screenshot(QStringLiteral("diagnostics_screen"));
}

TEST_F(SignedOutOnSignIn, RouteLinkWhileRunningNavigatesThroughTheRedirect)
{
    shell.links.deliver(QUrl(QStringLiteral("plumquill://demo")));
    EXPECT_TRUE(waitUntil([&] { return shell.router().location() == QLatin1String("/demo"); }));
    EXPECT_TRUE(shell.waitForVisible(QStringLiteral("demoScreen")));
    // Signed out, a link to the continue screen lands on sign-in.
    shell.links.deliver(QUrl(QStringLiteral("plumquill://continue-sign-in")));
    EXPECT_TRUE(waitUntil([&] { return shell.router().location() == QLatin1String("/sign-in"); }));
}

// Opens the shell on the workspace error screen. The error is a parameter of open, not part of
// SetUp, because its kind decides the heading, the banner text and whether a new project is
// offered.
class OnWorkspaceError : public ::testing::Test
{
protected:
    void open(ErrorInfo error)
    {
        // The failed state is complete before start, so the shell's first screen is the error
        // screen.
        shell.state.setSplashFinished(true);
        shell.state.setSignedIn(QStringLiteral("uid-7"));
        shell.state.setWorkspace(LoadStatus::failed(std::move(error)));
        shell.state.setRegionConfig(LoadStatus::none());
        ASSERT_TRUE(shell.start());
        ASSERT_TRUE(shell.waitForVisible(QStringLiteral("workspaceLoadErrorScreen")));
    }
    ShellWindow shell;
};

TEST_F(OnWorkspaceError, MissingFolderExplainsAndOffersANewProject)
{
    // A missing folder is the case with its own heading and explanation and the offer of a new
    // project; the API failure further down hides that offer.
    open(errorOf(WorkspaceFolderMissingException(QStringLiteral("f1"))));
    EXPECT_EQ(textOf(shell.find(QStringLiteral("workspaceErrorHeading"))), QStringLiteral("Couldn't find your project folder"));
    EXPECT_TRUE(shell.find(QStringLiteral("workspaceErrorExplanation"))->isVisible());
    QQuickItem *newProject = shell.find(QStringLiteral("setUpNewProjectButton"));
    ASSERT_TRUE(newProject->isVisible());
    EXPECT_EQ(textOf(newProject), QStringLiteral("Set Up New Project Instead"));

    // An outside tap on the question changes nothing.
    shell.click(newProject);
    ASSERT_TRUE(shell.waitForVisible(QStringLiteral("confirmDialog")));
    shell.settle(300);
    EXPECT_EQ(textOf(shell.find(QStringLiteral("dialogTitle"))), QStringLiteral("Set up a new project?"));
    // A point 8 px from the top left corner lies outside the dialog, so this dismisses the
    // question without answering it.
    shell.clickAt(QPoint(8, 8));
    ASSERT_TRUE(shell.waitForGone(QStringLiteral("confirmDialog")));
    // Dismissing must neither forget the workspace nor trigger a reload.
    EXPECT_TRUE(shell.workspace.forgotten.isEmpty());
    EXPECT_EQ(shell.state.invalidations(), 0);

    shell.click(shell.find(QStringLiteral("setUpNewProjectButton")));
    ASSERT_TRUE(shell.waitForVisible(QStringLiteral("confirmDialog")));
    shell.settle(300);
    EXPECT_EQ(textOf(shell.find(QStringLiteral("confirmButton"))), QStringLiteral("Set Up New Project"));
    shell.click(shell.find(QStringLiteral("confirmButton")));
    EXPECT_TRUE(waitUntil([&] { return shell.state.invalidations() == 1; }));
    // What is forgotten is keyed by the user id given in open, uid-7, not by the missing folder's
    // id f1.
    EXPECT_EQ(shell.workspace.forgotten, QStringList({"uid-7"}));
}

TEST_F(OnWorkspaceError, OtherFailureOffersRetryAndRetryLeadsHome)
{
    open(errorOf(ApiException(500, QStringLiteral("Internal error"))));
    EXPECT_EQ(textOf(shell.find(QStringLiteral("workspaceErrorHeading"))), QStringLiteral("Couldn't load your workspace"));
    // The button item exists but is hidden, which is why its visibility is checked and not its
    // absence.
    EXPECT_FALSE(shell.find(QStringLiteral("setUpNewProjectButton"))->isVisible());
    EXPECT_EQ(textOf(shell.find(QStringLiteral("errorBannerMessage"))),
              QStringLiteral("The service is unavailable right now — try again later."));

    QQuickItem *retry = shell.find(QStringLiteral("retryButton"));
    EXPECT_EQ(textOf(retry), QStringLiteral("Try Again"));
    shell.click(retry);
    // Signed in again: both reload, the button says so and stays disabled.
    EXPECT_TRUE(waitUntil([&] { return shell.state.invalidations() == 1; }));
    // The invalidation has happened but no new result has been set, so the button must stay in its
    // waiting state.
    EXPECT_EQ(textOf(retry), QStringLiteral("Retrying…"));
    EXPECT_FALSE(retry->isEnabled());
    // Signing out stays possible during a retry, so a reload that never ends does not trap the
    // user here.
    EXPECT_TRUE(shell.find(QStringLiteral("signOutButton"))->isEnabled());

    shell.state.setWorkspace(LoadStatus::value());
    shell.state.setRegionConfig(LoadStatus::value());
    EXPECT_TRUE(waitForLocation(shell, QStringLiteral("/")));
}

TEST_F(OnWorkspaceError, SignOutCallsTheSignOut)
{
    // A timeout gets the same sentence as the dropped connection in the sign-in test: both are
    // told as a slow or interrupted connection.
    open(errorOf(TimeoutException(QStringLiteral("timed out"))));
    EXPECT_EQ(textOf(shell.find(QStringLiteral("errorBannerMessage"))),
              QStringLiteral("This is taking longer than expected — likely a slow or interrupted connection."));
    shell.click(shell.find(QStringLiteral("signOutButton")));
    EXPECT_TRUE(waitUntil([&] { return shell.auth.signOutCalls == 1; }));
}

} // namespace
} // namespace pq::test
