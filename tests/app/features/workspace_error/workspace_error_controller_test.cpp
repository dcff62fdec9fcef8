#include "base/exceptions.h"
#include "ui/message_presenter.h"
#include "features/auth/auth_actions.h"
#include "features/workspace_error/workspace_actions.h"
#include "features/auth/google_auth_actions.h"
#include "features/workspace_error/workspace_error_controller.h"
#include "screen_harness.h"
#include "services/shell/provider_shell_state.h"
#include "manual_clock.h"
#include "platform/clipboard.h"
#include "services/shell/shell_state.h"
#include "wait_for.h"

#include <gtest/gtest.h>

namespace pq {
namespace {

template<typename E>
ErrorInfo errorOf(E e)
{
    try {
        throw e;
    } catch (...) {
        return ErrorInfo::current();
    }
}

class ScriptedAuth final : public AuthActions
{
public:
    std::optional<ErrorInfo> failure;
    SignInFailureKind kind = SignInFailureKind::other;
    int signOuts = 0;
    QCoro::Task<> signIn() override
    {
        if (failure)
            failure->rethrow();
        co_return;
    }
    QCoro::Task<> signOut() override
    {
        ++signOuts;
        co_return;
    }
    SignInFailureKind classify(const ErrorInfo &) const override { return kind; }
};

class RecordingWorkspace final : public WorkspaceActions
{
public:
    QStringList forgotten;
    QCoro::Task<> forgetActiveRoot(QString uid) override
    {
        forgotten << uid;
        co_return;
    }
};

class WorkspaceErrorControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        state.setSplashFinished(true);
        state.setSignedIn(QStringLiteral("uid-3"));
        state.setWorkspace(LoadStatus::failed(errorOf(WorkspaceFolderMissingException(QStringLiteral("f")))));
        state.setRegionConfig(LoadStatus::none());
    }
    void settle() { test::waitUntil([] { return false; }, std::chrono::milliseconds(10)); }

    test::ManualClock clock;
    ManualShellState state;
    ScriptedAuth auth;
    RecordingWorkspace workspace;
    test::ScreenHarness screen{{shellStateProvider.overrideWithValue(test::unowned(state)),
                                authActionsProvider.overrideWithValue(test::unowned(auth)),
                                workspaceActionsProvider.overrideWithValue(test::unowned(workspace))},
                               clock};
    MessagePresenter &messages = screen.messages;
};

TEST_F(WorkspaceErrorControllerTest, ClassifiesTheFailure)
{
    WorkspaceErrorController controller(screen.context());
    EXPECT_TRUE(controller.folderMissing());
    EXPECT_EQ(controller.heading(), QStringLiteral("Couldn't find your project folder"));
    EXPECT_FALSE(controller.explanation().isEmpty());
    EXPECT_EQ(controller.shownError().message(), errorOf(WorkspaceFolderMissingException(QString())).rawText);

    // With the workspace loaded, the region configuration's failure is shown.
    state.setWorkspace(LoadStatus::value());
    state.setRegionConfig(LoadStatus::failed(errorOf(TimeoutException(QStringLiteral("t")))));
    EXPECT_FALSE(controller.folderMissing());
    EXPECT_EQ(controller.heading(), QStringLiteral("Couldn't load your workspace"));
    EXPECT_TRUE(controller.explanation().isEmpty());
    EXPECT_EQ(controller.shownError().message(),
              QStringLiteral("This is taking longer than expected — likely a slow or interrupted connection."));

    // Neither in error (both invalidated elsewhere): "Something went wrong.".
    state.setRegionConfig(LoadStatus::value());
    EXPECT_EQ(controller.shownError().message(), QStringLiteral("Something went wrong."));
    EXPECT_EQ(controller.shownError().error().typeName, QStringLiteral("StateError"));
}

TEST_F(WorkspaceErrorControllerTest, BusyWhileEitherLoads)
{
    WorkspaceErrorController controller(screen.context());
    EXPECT_FALSE(controller.busy());
    EXPECT_EQ(controller.retryLabel(), QStringLiteral("Try Again"));
    state.setRegionConfig(LoadStatus::loading());
    EXPECT_TRUE(controller.busy());
    EXPECT_EQ(controller.retryLabel(), QStringLiteral("Retrying…"));
    // A pending retry still shows the workspace's error.
    EXPECT_TRUE(controller.folderMissing());
}

TEST_F(WorkspaceErrorControllerTest, RetrySignsInAndReloads)
{
    WorkspaceErrorController controller(screen.context());
    controller.retry();
    settle();
    EXPECT_EQ(state.invalidations(), 1);
    EXPECT_FALSE(controller.retrying());
    EXPECT_TRUE(controller.busy()); // both reloading
}

TEST_F(WorkspaceErrorControllerTest, FailedRetryShowsItsErrorAndCancelKeepsTheProvidersError)
{
    WorkspaceErrorController controller(screen.context());
    auth.failure = errorOf(StateError(UserWords(u"Google refused the sign-in.")));
    auth.kind = SignInFailureKind::cancelled;
    controller.retry();
    settle();
    EXPECT_TRUE(controller.folderMissing());
    EXPECT_FALSE(controller.retrying());

    auth.kind = SignInFailureKind::backendAuth;
    controller.retry();
    settle();
    EXPECT_EQ(controller.shownError().message(), QStringLiteral("Google refused the sign-in."));
    EXPECT_FALSE(controller.folderMissing());
    EXPECT_EQ(state.invalidations(), 0);
    EXPECT_FALSE(controller.busy()); // "Try Again" enabled again at once
}

TEST_F(WorkspaceErrorControllerTest, NewProjectOnlyAfterYes)
{
    WorkspaceErrorController controller(screen.context());
    for (const bool yes : {false, true}) {
        controller.setUpNewProject();
        const auto pending = messages.pendingDialogs();
        ASSERT_EQ(pending.size(), 1u);
        EXPECT_EQ(pending.front().data.value(QStringLiteral("title")).toString(), QStringLiteral("Set up a new project?"));
        EXPECT_TRUE(pending.front().data.value(QStringLiteral("message")).toString().contains(
            QStringLiteral("try \"Try Again\" instead")));
        EXPECT_EQ(pending.front().data.value(QStringLiteral("confirmLabel")).toString(), QStringLiteral("Set Up New Project"));
        messages.answer(pending.front().id, yes);
        settle();
        EXPECT_EQ(workspace.forgotten.size(), yes ? 1 : 0);
        EXPECT_EQ(state.invalidations(), yes ? 1 : 0);
    }
    EXPECT_EQ(workspace.forgotten, QStringList({"uid-3"}));
}

TEST_F(WorkspaceErrorControllerTest, SignOutIsAlwaysAvailable)
{
    WorkspaceErrorController controller(screen.context());
    state.setWorkspace(LoadStatus::loading());
    controller.signOut();
    settle();
    EXPECT_EQ(auth.signOuts, 1);
}

} // namespace
} // namespace pq
