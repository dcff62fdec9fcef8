// The update flow in the real shell: opening home checks the https update site, asks, and shows
// the progress dialog with the download's figures until the installer ends.
#include "cloud_shell_fixture.h"
#include "screen_checks.h"

#include "base/exceptions.h"
#include "features/diagnostics/diagnostics_routes.h"
#include "services/app_update/app_update_providers.h"
#include "update_test_kit.h"

#include <QFuture>
#include <QPromise>
#include <QTemporaryDir>

namespace pq::test {
namespace {

// Reports half of the download, then holds until the test lets it fail.
class HoldingInstaller final : public AppUpdateInstaller
{
public:
    std::optional<QString> installRoot() const override { return root; }
    QCoro::Task<> downloadAndInstallUpdate(AppUpdateInfo, UpdateProgress progress) override
    {
        progress(0, std::nullopt);
        progress(10485760, 20971520);
        QFuture<void> released = release.future();
        co_await released;
        throw StateError(UserWords(u"The download of the update stalled: nothing arrived for 20 seconds."));
    }

    std::optional<QString> root;
    QPromise<void> release;
};

class UpdatePromptGuiTest : public CloudShellFixture
{
protected:
    // Shown and done fading in: the item and everything holding it fully opaque.
    bool settledIn(const QString &name)
    {
        return waitUntil([&] {
            QQuickItem *item = find(name);
            if (!item || !item->isVisible())
                return false;
            for (QQuickItem *p = item; p; p = p->parentItem()) {
                if (p->opacity() < 1.0)
                    return false;
            }
            return true;
        });
    }

    QTemporaryDir temp;
    UpdateSite site{temp.path()};
    HoldingInstaller installer;
};

} // namespace

TEST_F(UpdatePromptGuiTest, HomeAsksAndShowsTheDownloadProgress)
{
    ASSERT_TRUE(site.isReady());
    site.publish(newerTestCommit, "archive");
    installer.root = temp.filePath(QStringLiteral("opt/Plumquill.app"));
    installer.release.start();
    auto checker = std::make_shared<AppUpdateChecker>(network, clock, log, site.settings(ownTestCommit), site.tls());
    seedProject();
    goHome({appUpdateCheckerProvider.overrideWithValue(checker),
            appUpdateInstallerProvider.overrideWithValue(std::shared_ptr<AppUpdateInstaller>(&installer, [](AppUpdateInstaller *) {}))});
    resize(1000, 820);

    ASSERT_TRUE(waitUntil([&] { return !messages().pendingDialogs().empty(); }));
    const MessagePresenter::DialogRequest question = messages().pendingDialogs().front();
    EXPECT_EQ(question.data.value("title").toString(), QStringLiteral("Update available"));
    ASSERT_TRUE(settledIn(QStringLiteral("dialogTitle")));
    screenshot(QStringLiteral("update-prompt"));
    expectTextsFitAtBothWidths(*this, QStringLiteral("update_prompt"));
    EXPECT_EQ(text(QStringLiteral("cancelButton")), QStringLiteral("Later"));
    EXPECT_EQ(text(QStringLiteral("confirmButton")), QStringLiteral("Update Now"));
    click(QStringLiteral("confirmButton"));

    ASSERT_TRUE(waitForGone(QStringLiteral("confirmDialog")));
    ASSERT_TRUE(settledIn(QStringLiteral("updateProgressDialog")));
    ASSERT_TRUE(shown(QStringLiteral("updateProgressBar")));
    EXPECT_EQ(text(QStringLiteral("updatePercent")), QStringLiteral("50%"));
    EXPECT_EQ(text(QStringLiteral("updateSizes")), QStringLiteral("10 MB of 20 MB"));
    screenshot(QStringLiteral("update-progress"));
    expectTextsFitAtBothWidths(*this, QStringLiteral("update_progress"));

    installer.release.finish();
    ASSERT_TRUE(waitForGone(QStringLiteral("updateProgressDialog")));

    // The diagnostics screen, where a failed update's log lines are read.
    ASSERT_TRUE(popupsGone());
    router().pushRoute(routes::diagnostics);
    ASSERT_TRUE(shown(QStringLiteral("diagnosticsScreen")));
    ASSERT_TRUE(shown(QStringLiteral("consentToggle")));
    ASSERT_TRUE(waitForGone(QStringLiteral("logLoading")));
    screenshot(QStringLiteral("diagnostics"));
    expectTextsFitAtBothWidths(*this, QStringLiteral("diagnostics"));
    // At the narrowest window the texts wrap taller than the window: the log's actions and the
    // log itself are a scroll away, not cut off below it.
    resize(window->minimumWidth(), 640);
    ASSERT_TRUE(nextFrameDrawn());
    QQuickItem *log = find(QStringLiteral("logArea"));
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(scrolledToEndShows(find(QStringLiteral("diagnosticsScroller")), log));
    QQuickItem *clearLog = find(QStringLiteral("clearLogButton"));
    const QRectF clearLogBox = sceneRect(clearLog);
    EXPECT_TRUE(clearLogBox.top() >= 56 && clearLogBox.bottom() <= window->height()) << clearLogBox.top();
    screenshot(QStringLiteral("narrow_diagnostics_log"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

} // namespace pq::test
