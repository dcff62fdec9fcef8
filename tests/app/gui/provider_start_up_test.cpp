// The start-up over the real provider graph: the bootstrap, Drive, Sheets and document-store
// clients talk to the fake cloud over loopback HTTP, the container retries failed loads with the
// start-up's rule on the manual clock, and the shell's screens follow the router.
#include "cloud_shell_fixture.h"

#include "base/exceptions.h"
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

} // namespace
} // namespace pq::test
