/*
 * Runs the redirect rule against hand-set shell states and checks where it sends a location or
 * that it lets it stay. A table row gives a location with its splash, sign-in, workspace and
 * region states; the parameterised test loads them into a new ManualShellState, calls _redirect
 * once and compares the answer and the demo flag. Rows follow the steps of the rule, and several
 * also set inputs that a later step would act on, which pins the order. Two more tests count the
 * writes of the demo flag and feed the rule its own targets.
 */
#include "base/exceptions.h"
#include "routing/app_redirect.h"
#include "services/shell/shell_state.h"

#include <gtest/gtest.h>

namespace pq {
namespace {

ErrorInfo failure(const QString &message)
{
    // ErrorInfo::current() describes the exception being handled, so the error has to be really
    // thrown and caught; outside a handler there is no such exception.
    try {
        throw ApiException(500, message);
    } catch (...) {
        return ErrorInfo::current();
    }
}

// The two failed values differ just in hasValue, and the rule turns on it: with everything else
// loaded, "/" stays for failedWithPreviousUser but goes to "/sign-in" for failedWithoutUser.
enum class Auth { loading, signedOut, failedWithoutUser, failedWithPreviousUser, signedIn };

struct Case
{
    // Also becomes part of the generated test's name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char *name;
    QString location;
    bool splashFinished;
    Auth auth;
    LoadStatus workspace;
    LoadStatus region;
    // std::nullopt means the rule leaves the location as it is.
    std::optional<QString> expected;
    // Raises the demo flag before the call, for rows that leave the demo route; the test then
    // expects it to be lowered.
    bool onDemoBefore = false;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter; without
// it a Case would appear as raw bytes.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

LoadStatus authStatus(Auth auth)
{
    switch (auth) {
    case Auth::loading:
        return LoadStatus::loading();
    case Auth::signedOut:
        return LoadStatus::none();
    case Auth::failedWithoutUser:
        return LoadStatus::failed(failure(QStringLiteral("stream failed")));
    case Auth::failedWithPreviousUser: {
        LoadStatus s = LoadStatus::failed(failure(QStringLiteral("stream failed")));
        s.hasValue = true;
        return s;
    }
    case Auth::signedIn:
        return LoadStatus::value(true);
    }
    // No enumerator gets here; the return covers a value outside the enum.
    return {};
}

const LoadStatus loaded = LoadStatus::value(true);
// A settled answer without a value, unlike loading: for a signed-in user the first leads to
// onboarding, the second holds the current location.
const LoadStatus nothing = LoadStatus::none();
const LoadStatus loading = LoadStatus::loading();
const LoadStatus failed = LoadStatus::failed(failure(QStringLiteral("Drive 500")));
// An error with a retry still to come counts as loading, so the rule stays, while failed leads to
// "/workspace-error".
const LoadStatus retryPending = LoadStatus::retrying(failure(QStringLiteral("Drive 500")));
// A reload after an invalidation keeps the previous value while loading.
const LoadStatus reloading = [] {
    LoadStatus s = LoadStatus::value(true);
    s.isLoading = true;
    return s;
}();

class RedirectRule : public ::testing::TestWithParam<Case>
{
};

TEST_P(RedirectRule, FollowsTheStepsInOrder)
{
    const Case &c = GetParam();
    ManualShellState state;
    state.setSplashFinished(c.splashFinished);
    state.setAuthState(authStatus(c.auth), QStringLiteral("uid-1"));
    state.setWorkspace(c.workspace);
    state.setRegionConfig(c.region);
    // Set before the call, so a row can start with the flag opposite to what its location needs.
    state.setOnDemoRoute(c.onDemoBefore);

    const std::optional<QString> target = _redirect(state, c.location);
    EXPECT_EQ(target, c.expected) << c.name;
    // The flag follows the location asked for, not the target: "/demo" raises it even before the
    // splash has finished, and "/" lowers it even when the answer is "/splash".
    EXPECT_EQ(state.isOnDemoRoute(), c.location == routes::demo) << c.name;
}

// The prefix names the suite Steps/RedirectRule, so the plain RedirectRule tests below do not
// clash with it. The rows that pin the order are those where two steps could apply: a loading
// workspace with a failed region stays, since step 6 comes before step 7, and a missing workspace
// with a failed region leaves onboarding for the error screen, since step 7 comes before step 8.
INSTANTIATE_TEST_SUITE_P(
    Steps, RedirectRule,
    ::testing::Values(
        // Step 2: the demo route is shown at once in any state.
        Case{"DemoBeforeSplashWithoutUser", "/demo", false, Auth::signedOut, loading, loading, std::nullopt},
        Case{"DemoWhileAuthLoading", "/demo", true, Auth::loading, loading, loading, std::nullopt},
        Case{"DemoWithWorkspaceFailure", "/demo", true, Auth::signedIn, failed, loaded, std::nullopt},
        // Step 3: the splash until it has finished.
        Case{"SplashStaysUntilFinished", "/splash", false, Auth::signedIn, loaded, loaded, std::nullopt},
        Case{"AppStartedAtHomeShowsSplashFirst", "/", false, Auth::signedIn, loaded, loaded, QString("/splash")},
        Case{"DeepLinkBeforeSplashGoesToSplash", "/continue-sign-in", false, Auth::signedOut, nothing, nothing,
             QString("/splash")},
        Case{"LeavingDemoBeforeSplashGoesToSplash", "/", false, Auth::signedOut, nothing, nothing, QString("/splash"), true},
        // Step 4: the sign-in state is loading.
        Case{"AuthLoadingStaysOnSplash", "/splash", true, Auth::loading, loading, loading, std::nullopt},
        Case{"AuthLoadingStaysAnywhere", "/", true, Auth::loading, nothing, nothing, std::nullopt},
        // Step 5: no user.
        Case{"SignedOutLeavesSplashForSignIn", "/splash", true, Auth::signedOut, nothing, nothing, QString("/sign-in")},
        Case{"SignedOutStaysOnSignIn", "/sign-in", true, Auth::signedOut, nothing, nothing, std::nullopt},
        Case{"SignedOutFromHomeGoesToSignIn", "/", true, Auth::signedOut, nothing, nothing, QString("/sign-in")},
        Case{"SignedOutDeepLinkToContinueGoesToSignIn", "/continue-sign-in", true, Auth::signedOut, nothing, nothing,
             QString("/sign-in")},
        Case{"FailedAuthWithoutUserCountsAsSignedOut", "/", true, Auth::failedWithoutUser, loaded, loaded,
             QString("/sign-in")},
        Case{"FailedAuthKeepingPreviousUserCountsAsSignedIn", "/", true, Auth::failedWithPreviousUser, loaded, loaded,
             std::nullopt},
        // Step 6: workspace, then region configuration loading (reloads and pending retries too).
        Case{"WorkspaceLoadingStaysOnSignIn", "/sign-in", true, Auth::signedIn, loading, loading, std::nullopt},
        Case{"WorkspaceRetryPendingStays", "/splash", true, Auth::signedIn, retryPending, nothing, std::nullopt},
        Case{"WorkspaceReloadOnHomeStays", "/", true, Auth::signedIn, reloading, loaded, std::nullopt},
        Case{"RegionLoadingStays", "/sign-in", true, Auth::signedIn, loaded, loading, std::nullopt},
        Case{"RegionRetryPendingStays", "/", true, Auth::signedIn, loaded, retryPending, std::nullopt},
        Case{"WorkspaceLoadingWinsOverRegionFailure", "/", true, Auth::signedIn, loading, failed, std::nullopt},
        // Step 7: either has failed for good.
        Case{"WorkspaceFailureGoesToWorkspaceError", "/", true, Auth::signedIn, failed, nothing,
             QString("/workspace-error")},
        Case{"RegionFailureGoesToWorkspaceError", "/splash", true, Auth::signedIn, loaded, failed,
             QString("/workspace-error")},
        Case{"FailureStaysOnWorkspaceError", "/workspace-error", true, Auth::signedIn, failed, failed, std::nullopt},
        Case{"FailureWinsOverMissingValue", "/onboarding", true, Auth::signedIn, nothing, failed,
             QString("/workspace-error")},
        // Step 8: no project or no region configuration.
        Case{"NoWorkspaceGoesToOnboarding", "/splash", true, Auth::signedIn, nothing, nothing, QString("/onboarding")},
        Case{"NoRegionConfigGoesToOnboarding", "/", true, Auth::signedIn, loaded, nothing, QString("/onboarding")},
        Case{"OnboardingStays", "/onboarding", true, Auth::signedIn, nothing, nothing, std::nullopt},
        // Step 9: start-up routes go home once everything has loaded.
        Case{"SplashGoesHome", "/splash", true, Auth::signedIn, loaded, loaded, QString("/")},
        Case{"SignInGoesHome", "/sign-in", true, Auth::signedIn, loaded, loaded, QString("/")},
        Case{"OnboardingGoesHome", "/onboarding", true, Auth::signedIn, loaded, loaded, QString("/")},
        Case{"WorkspaceErrorGoesHomeAfterLaterSuccess", "/workspace-error", true, Auth::signedIn, loaded, loaded,
             QString("/")},
        Case{"ContinueSignInGoesHome", "/continue-sign-in", true, Auth::signedIn, loaded, loaded, QString("/")},
        // Step 10: anywhere else, stay.
        Case{"HomeStays", "/", true, Auth::signedIn, loaded, loaded, std::nullopt},
        Case{"LeavingDemoWhenSettledStays", "/", true, Auth::signedIn, loaded, loaded, std::nullopt, true}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST(RedirectRule, WritesTheDemoFlagOnlyWhenItChanges)
{
    ManualShellState state;
    state.setSplashFinished(true);
    state.setSignedIn(QStringLiteral("u"));
    _redirect(state, routes::home);
    // A new state has the flag down, so going home needs no write.
    EXPECT_EQ(state.demoRouteWrites(), 0);
    _redirect(state, routes::demo);
    _redirect(state, routes::demo);
    // The first call raises the flag and the second finds it already up: two calls, one write.
    EXPECT_EQ(state.demoRouteWrites(), 1);
    EXPECT_TRUE(state.isOnDemoRoute());
    _redirect(state, routes::home);
    EXPECT_EQ(state.demoRouteWrites(), 2);
    EXPECT_FALSE(state.isOnDemoRoute());
}

// Every target of the rule is a place where the rule stays, so one navigation redirects once.
TEST(RedirectRule, EveryTargetIsAStayPoint)
{
    const QStringList locations{"/splash", "/sign-in", "/onboarding", "/", "/demo", "/workspace-error",
                                "/continue-sign-in"};
    // With two splash states, four sign-in states, these six for workspace and region each, and
    // seven locations, the loops try 2 * 4 * 6 * 6 * 7 = 2016 combinations.
    const std::vector<LoadStatus> statuses{loaded, nothing, loading, failed, retryPending, reloading};
    for (bool splash : {false, true})
        for (Auth auth : {Auth::loading, Auth::signedOut, Auth::failedWithoutUser, Auth::signedIn})
            for (const LoadStatus &workspace : statuses)
                for (const LoadStatus &region : statuses)
                    for (const QString &location : locations) {
                        // Built anew each time, so the demo flag left by one location cannot
                        // affect the next.
                        ManualShellState state;
                        state.setSplashFinished(splash);
                        state.setAuthState(authStatus(auth), QStringLiteral("u"));
                        state.setWorkspace(workspace);
                        state.setRegionConfig(region);
                        const auto target = _redirect(state, location);
                        if (target) {
                            // Asks again with the same state, as happens right after a redirect.
                            // Signed out with the splash finished, "/" gives "/sign-in", which
                            // then gives std::nullopt; a target that moved on again would mean a
                            // chain or a loop.
                            EXPECT_EQ(_redirect(state, *target), std::nullopt)
                                << location.toStdString() << " -> " << target->toStdString();
                        }
                    }
}

} // namespace
} // namespace pq
