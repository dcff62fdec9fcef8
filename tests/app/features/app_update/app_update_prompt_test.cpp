// The update flow as the home screen runs it: the question, the progress figures, and the
// fixed download page (never the manifest's address) whenever the update is not installed.
#include "features/app_update/app_update_prompt.h"

#include "base/exceptions.h"
#include "manual_clock.h"
#include "platform/oauth_loopback_flow.h"
#include "recording_log.h"
#include "screen_harness.h"
#include "services/app_update/app_update_providers.h"
#include "update_test_kit.h"
#include "wait_for.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pq {
namespace {

using namespace std::chrono_literals;

// One MB is 1048576 bytes here, so 3670016 bytes read as 3.5 MB. The cases show a decimal below
// ten, as in 9.9 MB, and none from ten up. Without a usable total there is no fraction or percent,
// only the amount received. In the last case the share is just below 49.5 percent and shows as
// 49%.
TEST(AppUpdatePrompt, ProgressFigures)
{
    const struct
    {
        qint64 received;
        std::optional<qint64> total;
        UpdateProgressView view;
    } cases[] = {
        {0, std::nullopt, {std::nullopt, {}, QStringLiteral("0.0 MB downloaded")}},
        {3670016, std::nullopt, {std::nullopt, {}, QStringLiteral("3.5 MB downloaded")}},
        {15728640, std::nullopt, {std::nullopt, {}, QStringLiteral("15 MB downloaded")}},
        {10485760, 20971520, {0.5, QStringLiteral("50%"), QStringLiteral("10 MB of 20 MB")}},
        {0, 0, {std::nullopt, {}, QStringLiteral("0.0 MB downloaded")}},      // a total below 1 is none
        {30, 20, {1.0, QStringLiteral("100%"), QStringLiteral("0.0 MB of 0.0 MB")}}, // clamped
        {10380902, 20971520, {10380902.0 / 20971520.0, QStringLiteral("49%"), QStringLiteral("9.9 MB of 20 MB")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.received);
        EXPECT_EQ(AppUpdatePrompt::progressView(c.received, c.total), c.view);
    }
    EXPECT_EQ(AppUpdatePrompt::formatMb(0), QStringLiteral("0.0 MB"));
    EXPECT_EQ(AppUpdatePrompt::formatMb(3670016), QStringLiteral("3.5 MB"));
    EXPECT_EQ(AppUpdatePrompt::formatMb(15728640), QStringLiteral("15 MB"));
}

// Notes each address instead of opening it and reports success, so tests can check which page was
// opened and how often.
class RecordingBrowser final : public BrowserLauncher
{
public:
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

// An installer that records what it was asked and fails or succeeds as told; the real one is
// tested on its own over https.
class ScriptedInstaller final : public AppUpdateInstaller
{
public:
    std::optional<QString> installRoot() const override { return root; }
    QCoro::Task<> downloadAndInstallUpdate(AppUpdateInfo update, UpdateProgress progress) override
    {
        // Recorded before the failure is raised, so a failed attempt is listed too.
        installed.append(update);
        // The only progress report: 10 of 20 MB, the source of the 50% the install test expects.
        progress(10485760, 20971520);
        if (failure)
            throw StateError(UserWords(u"%1").arg(*failure));
        // Makes this function a coroutine, so the exception above reaches the caller through the
        // awaited task and not at the call itself.
        co_return;
    }

    // Empty means there is no install that can update itself.
    std::optional<QString> root;
    // The message to fail with; while it is unset, the install succeeds.
    std::optional<QString> failure;
    QList<AppUpdateInfo> installed;
};

// Runs the prompt against a local update site, with the browser and installer replaced by
// recording ones. The environment and the overrides hold plain pointers to the members, so those
// must outlive the container. Members are destroyed in reverse order of declaration, which is why
// the harness and the prompt come last.
class AppUpdatePromptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here ends the setup and skips the test body, so no test runs against a
        // site that did not start.
        ASSERT_TRUE(site.isReady());
        installer.root = temp.filePath(QStringLiteral("opt/Plumquill.app"));
        // The published commit differs from the one the checker is given as its own, so by default
        // every test has an update on offer.
        site.publish(test::newerTestCommit, "archive");
        auto env = std::make_shared<AppEnvironment>();
        env->network = &network;
        env->clock = &clock;
        env->log = &log;
        env->browser = &browser;
        checker = std::make_shared<AppUpdateChecker>(network, clock, log, site.settings(test::ownTestCommit), site.tls());
        harness = std::make_unique<test::ScreenHarness>(
            std::vector<Override>{appEnvironmentProvider.overrideWithValue(AppEnvironmentPtr(env)),
                                  appUpdateCheckerProvider.overrideWithValue(checker),
                                  appUpdateInstallerProvider.overrideWithValue(test::unowned(installer))},
            clock);
        prompt = std::make_unique<AppUpdatePrompt>(harness->container, harness->messages);
    }

    // Waits for the flow to put up its dialog and returns a copy of the first one. The result is
    // empty if none appears in time, so callers must assert on it before using the id.
    std::optional<MessagePresenter::DialogRequest> waitForQuestion()
    {
        if (!test::waitUntil([&] { return !harness->messages.pendingDialogs().empty(); }))
            return std::nullopt;
        return harness->messages.pendingDialogs().front();
    }

    QTemporaryDir temp;
    // Takes its folder from the temporary directory, so it must be declared after it.
    test::UpdateSite site{temp.path()};
    QNetworkAccessManager network;
    test::ManualClock clock;
    test::RecordingLog log;
    RecordingBrowser browser;
    ScriptedInstaller installer;
    std::shared_ptr<AppUpdateChecker> checker;
    std::unique_ptr<test::ScreenHarness> harness;
    std::unique_ptr<AppUpdatePrompt> prompt;
};

TEST_F(AppUpdatePromptTest, AsksThenInstallsWithProgress)
{
    // The flow cannot finish before its question is answered, so the task is kept and waited for
    // only after the answer.
    auto flow = prompt->maybeShowUpdatePrompt();
    const auto question = waitForQuestion();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->data.value("title").toString(), QStringLiteral("Update available"));
    // Both commits are shortened to seven characters, the offered one first and the installed one
    // second.
    EXPECT_EQ(question->data.value("message").toString(),
              QStringLiteral("A newer build (fedcba9) is available \u2014 you have 0123456. Install it now? The app will "
                             "close and reopen once it's done."));
    // A second opening of the home screen meanwhile starts no second flow.
    AppUpdatePrompt second(harness->container, harness->messages);
    // This returns without an answer because a flow is already open. The second prompt is a new
    // object, so the check cannot rest on a member of the first.
    test::waitFor(second.maybeShowUpdatePrompt());
    EXPECT_EQ(harness->messages.pendingDialogs().size(), 1u);

    harness->messages.answer(question->id, true);
    test::waitFor(std::move(flow));
    ASSERT_EQ(installer.installed.size(), 1);
    EXPECT_EQ(installer.installed[0].buildCommit, test::newerTestCommit);
    EXPECT_TRUE(prompt->downloading()); // stays up until the app quits
    EXPECT_EQ(prompt->percentText(), QStringLiteral("50%"));
    EXPECT_EQ(prompt->sizeText(), QStringLiteral("10 MB of 20 MB"));
    EXPECT_TRUE(browser.opened.isEmpty());
}

TEST_F(AppUpdatePromptTest, LaterDoesNothingAndAFailureOpensTheFixedPage)
{
    auto flow = prompt->maybeShowUpdatePrompt();
    auto question = waitForQuestion();
    ASSERT_TRUE(question);
    // False stands for putting the update off: nothing is installed and no page opens.
    harness->messages.answer(question->id, false);
    test::waitFor(std::move(flow));
    EXPECT_TRUE(installer.installed.isEmpty());
    EXPECT_TRUE(browser.opened.isEmpty());

    installer.failure = QStringLiteral("The update is not signed with the app's update key.");
    // Putting it off is not remembered: the same prompt asks again when called a second time.
    flow = prompt->maybeShowUpdatePrompt();
    question = waitForQuestion();
    ASSERT_TRUE(question);
    harness->messages.answer(question->id, true);
    test::waitFor(std::move(flow));
    // Unlike after a successful install, the progress display goes away, since the app keeps
    // running.
    EXPECT_FALSE(prompt->downloading());
    // Comparing the whole list also proves that the page was opened just once.
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl(QStringLiteral("https://plumquill.app/download"))});
    EXPECT_EQ(log.lines.last(), QStringLiteral("Update failed: The update is not signed with the app's update key."));
}

TEST_F(AppUpdatePromptTest, WithoutASelfUpdatableInstallUpdateNowOpensTheDownloadPage)
{
    // The root is cleared before the flow starts. The question still appears, but accepting it
    // goes to the download page without calling the installer.
    installer.root.reset();
    auto flow = prompt->maybeShowUpdatePrompt();
    const auto question = waitForQuestion();
    ASSERT_TRUE(question);
    harness->messages.answer(question->id, true);
    test::waitFor(std::move(flow));
    EXPECT_TRUE(installer.installed.isEmpty());
    EXPECT_FALSE(prompt->downloading());
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl(QStringLiteral("https://plumquill.app/download"))});
}

TEST_F(AppUpdatePromptTest, NoOfferShowsNothing)
{
    // Replaces the newer build published during setup with the app's own commit, so there is
    // nothing to offer. The flow then ends without a question and can be waited for directly.
    site.publish(test::ownTestCommit, "archive");
    test::waitFor(prompt->maybeShowUpdatePrompt());
    EXPECT_TRUE(harness->messages.pendingDialogs().empty());
    EXPECT_TRUE(browser.opened.isEmpty());
}

} // namespace
} // namespace pq
