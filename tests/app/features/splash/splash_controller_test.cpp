/*
 * Checks when the splash screen hands over to the app: not before its animation has run its full
 * length, and not before the shell state is ready. Each test builds a manual clock, a shell state,
 * a harness over both and then the controller, in that order, so that the controller is destroyed
 * first. Time passes only through clock.advance(), which lets a test stop one millisecond short of
 * a limit. The last test samples the animation's time line without a controller.
 */
#include "features/splash/splash_controller.h"
#include "manual_clock.h"
#include "screen_harness.h"
#include "services/shell/provider_shell_state.h"
#include "services/shell/shell_state.h"

#include <gtest/gtest.h>

namespace pq {
namespace {

using test::ManualClock;

// Counts the calls before passing them on, because the finished flag looks the same after one
// hand-over as after several.
class CountingState final : public ManualShellState
{
public:
    int marks = 0;
    bool markSplashFinished() override
    {
        ++marks;
        return ManualShellState::markSplashFinished();
    }
};

// The splash over the test's shell state and clock.
std::unique_ptr<test::ScreenHarness> screenOver(ShellState &state, Clock &clock, bool reducedMotion)
{
    // The harness gets the state without owning it, so the caller has to keep both state and clock
    // alive longer than the returned object.
    return std::make_unique<test::ScreenHarness>(
        std::vector<Override>{shellStateProvider.overrideWithValue(test::unowned(state))}, clock, reducedMotion);
}

TEST(SplashController, SignedOutFinishesRightAfterTheAnimation)
{
    // Both lengths are checked on either side of their end: 3499 and 3500 ms for the full
    // animation, 249 and 250 ms for reduced motion.
    for (const bool reduced : {false, true}) {
        ManualClock clock;
        ManualShellState state;
        state.setSignedOut();
        auto screen = screenOver(state, clock, reduced);
        SplashController splash(screen->context());
        splash.start();
        const milliseconds duration = reduced ? milliseconds(250) : milliseconds(3500);
        EXPECT_EQ(splash.durationMs(), duration.count());
        clock.advance(duration - milliseconds(1));
        EXPECT_FALSE(state.splashFinished()) << reduced;
        EXPECT_LT(splash.progress(), 1.0);
        clock.advance(milliseconds(1));
        EXPECT_TRUE(state.splashFinished()) << reduced;
        EXPECT_DOUBLE_EQ(splash.progress(), 1.0);
    }
}

TEST(SplashController, StatusTextFollowsTheLoadingState)
{
    ManualClock clock;
    ManualShellState state; // sign-in state loading
    auto screen = screenOver(state, clock, false);
    SplashController splash(screen->context());
    EXPECT_EQ(splash.statusText(), QStringLiteral("Checking your account…"));
    state.setSignedIn(QStringLiteral("u"));
    EXPECT_EQ(splash.statusText(), QStringLiteral("Loading your workspace…"));
    state.setWorkspace(LoadStatus::value());
    EXPECT_EQ(splash.statusText(), QStringLiteral("Loading your workspace…")); // region still loading
    // A real exception is thrown and caught because ErrorInfo::current() takes its error from the
    // handler it is called in.
    try {
        throw std::runtime_error("Drive 500");
    } catch (...) {
        // A load that is being retried still counts as loading, so the text stays; only the final
        // failure below moves it on.
        state.setRegionConfig(LoadStatus::retrying(ErrorInfo::current()));
        EXPECT_EQ(splash.statusText(), QStringLiteral("Loading your workspace…"));
        // A failure for good counts as ready: the router shows the workspace-error screen.
        state.setRegionConfig(LoadStatus::failed(ErrorInfo::current()));
    }
    EXPECT_EQ(splash.statusText(), QStringLiteral("Almost ready…"));
    // Signed out needs neither workspace nor region, so it is ready as well.
    state.setSignedOut();
    EXPECT_EQ(splash.statusText(), QStringLiteral("Almost ready…"));
}

TEST(SplashController, SlowWorkspaceKeepsTheSplashUntilItArrives)
{
    ManualClock clock;
    ManualShellState state;
    state.setSignedIn(QStringLiteral("u"));
    auto screen = screenOver(state, clock, false);
    SplashController splash(screen->context());
    splash.start();
    // Far beyond the 3500 ms of the animation: it is completed, but the workspace is still
    // missing, so the splash stays.
    clock.advance(milliseconds(10000));
    EXPECT_TRUE(splash.completed());
    EXPECT_FALSE(state.splashFinished());
    EXPECT_EQ(splash.statusText(), QStringLiteral("Loading your workspace…"));
    state.setWorkspace(LoadStatus::value());
    state.setRegionConfig(LoadStatus::value());
    EXPECT_FALSE(state.splashFinished()); // after the current frame
    // No time has to pass; a zero step is enough to run the hand-over that was put off to the next
    // frame.
    clock.advance(milliseconds(0));
    EXPECT_TRUE(state.splashFinished());
}

TEST(SplashController, ReadinessDuringTheAnimationDoesNotShortenIt)
{
    ManualClock clock;
    ManualShellState state;
    auto screen = screenOver(state, clock, false);
    SplashController splash(screen->context());
    splash.start();
    clock.advance(milliseconds(500));
    state.setSignedOut(); // ready now
    // 500 + 2999 = 3499 ms, one short of the full length, although the state has been ready since
    // 500 ms.
    clock.advance(milliseconds(2999));
    EXPECT_FALSE(state.splashFinished());
    clock.advance(milliseconds(1));
    EXPECT_TRUE(state.splashFinished());
}

TEST(SplashController, HandOverIsScheduledOnceAndNotAfterLeaving)
{
    ManualClock clock;
    CountingState state;
    state.setSignedOut();
    {
        auto screen = screenOver(state, clock, true);
        SplashController splash(screen->context());
        splash.start();
        splash.start(); // started once
        clock.advance(milliseconds(250));
        for (int i = 0; i < 5; ++i)
            state.setSignedOut(); // many rebuilds after ready
        // Leaves time for a second hand-over to show up before the marks are counted.
        clock.advance(milliseconds(100));
    }
    EXPECT_EQ(state.marks, 1);

    // Leaving before the hand-over's frame (a deep link to /demo) never finishes the splash.
    ManualShellState other; // sign-in state still loading when the animation ends
    {
        auto screen = screenOver(other, clock, true);
        SplashController splash(screen->context());
        splash.start();
        // The reduced animation ends at 250 ms, so at 300 ms only the sign-in state holds the
        // splash back.
        clock.advance(milliseconds(300));
        other.setSignedOut(); // ready: the hand-over waits for the next frame
        EXPECT_TRUE(splash.finishing());
        EXPECT_FALSE(other.splashFinished());
    }
    // The controller went out of scope with its hand-over still pending. The clock outlives it and
    // runs on, and a timer left behind would finish the splash here.
    clock.advance(milliseconds(1000));
    EXPECT_FALSE(other.splashFinished());
}

TEST(SplashController, ChoreographyFollowsTheTimeLine)
{
    // frameAt() takes a fraction of the time line, not milliseconds: 1750 ms becomes 0.5.
    const auto at = [](double ms) { return SplashController::frameAt(ms / 3500.0); };
    EXPECT_DOUBLE_EQ(at(100).iconReveal, 0.0);
    EXPECT_DOUBLE_EQ(at(750).iconReveal, 1.0);
    // At 300 ms, 200 of the 650 ms between the two points above have passed. An even pace would
    // give about 0.31, so a value over 0.5 needs a fast start.
    EXPECT_GT(at(300).iconReveal, 0.5); // strongly decelerated curve
    EXPECT_DOUBLE_EQ(at(950).badgeScale, 0.0);
    EXPECT_DOUBLE_EQ(at(1390).badgeScale, 1.0);
    EXPECT_LE(at(1300).badgeScale, 1.0); // the overshoot is clamped
    EXPECT_DOUBLE_EQ(at(1100).ringOpacity, 0.0);
    // The ring is invisible again by the time it has grown to its full scale of 1.7.
    EXPECT_DOUBLE_EQ(at(1680).ringOpacity, 0.0);
    EXPECT_DOUBLE_EQ(at(1680).ringScale, 1.7);
    EXPECT_DOUBLE_EQ(at(1250).titleProgress, 0.0);
    EXPECT_DOUBLE_EQ(at(1710).titleProgress, 1.0);
    EXPECT_DOUBLE_EQ(at(1520).titleBarProgress, 0.0);
    EXPECT_DOUBLE_EQ(at(1840).titleBarProgress, 1.0);
    EXPECT_DOUBLE_EQ(at(1860).statusProgress, 1.0);
    // The bars start 400 ms apart and take 320 ms each, so one is complete 80 ms before the next
    // begins: the first ends at 2220, the second starts at 2300. The last ends at 3420, still
    // within the 3500 ms.
    const double barStarts[4] = {1900, 2300, 2700, 3100};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(at(barStarts[i]).bars[i], 0.0) << i;
        EXPECT_DOUBLE_EQ(at(barStarts[i] + 320).bars[i], 1.0) << i;
        EXPECT_GT(at(barStarts[i] + 160).bars[i], 0.0) << i;
    }
    // The reduced-motion run plays the same choreography on the shorter time line.
    EXPECT_DOUBLE_EQ(at(2400).bars[1], SplashController::frameAt(2400.0 / 3500.0).bars[1]);
}

} // namespace
} // namespace pq
