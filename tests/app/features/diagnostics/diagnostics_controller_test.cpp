/*
 * Exercises the diagnostics screen from button press to visible result: log view, copy, clear,
 * download, report, test error and OCR cache. Each test prepares the log file or the fake cloud,
 * opens the controller through the fixture, then waits for a snack or a dialog, since most actions
 * finish asynchronously. Outcomes are checked twice where possible, in the message the user sees
 * and in what reached the file, the Downloads folder or the fake server. Injected server faults
 * and a blocked folder bring out the failure dialogs.
 */
#include "app/features/processing/processing_fixture.h"
#include "features/diagnostics/diagnostics_controller.h"
#include "fakes/fake_error_reporting.h"
#include "platform/error_reporting_client.h"
#include "platform/file_export.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/export/export_providers.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>

namespace pq::test {
namespace {

// The screen over a real file log in a temporary folder, the real error-reporting client and the
// real Drive client against the fake cloud. The log's sharer is scripted: the platform's is the
// desktop's.
struct DiagnosticsFixture : ProcessingFixture
{
    QTemporaryDir logDir;
    QTemporaryDir desktop; // the Downloads folder of the file hand-over
    QList<QUrl> openedFolders;
    std::unique_ptr<FileDiagnosticLog> fileLog;
    ErrorReportingClient reporting;
    bool shareAnswer = true;
    QStringList sharedPaths;
    std::unique_ptr<DiagnosticsController> controller;

    void SetUp() override
    {
        // The base goes first: the lines below use its clock, network and cloud.
        ProcessingFixture::SetUp();
        const QString dir = logDir.path();
        // The sharer gets pointers to the fixture's fields rather than copies, so it reads the
        // answer at the moment it is called and the paths it was given stay visible to the test.
        bool *answer = &shareAnswer;
        QStringList *shared = &sharedPaths;
        fileLog = std::make_unique<FileDiagnosticLog>(
            [dir] { return std::optional<QString>(dir); }, clock, [answer, shared](QString path) -> QCoro::Task<bool> {
                *shared << path;
                co_return *answer;
            });
        reporting.setNetworkAccessManager(&network);
        // Points the real client at the fake cloud's address, so that envelopes go through the
        // real sending code and end up in envelopes().
        reporting.init(cloud.config().errorReportingDsn, QStringLiteral("1.0.0+2"));
    }

    void TearDown() override
    {
        // The controller's context comes from the harness, a base class member. TearDown runs
        // before any member destructor, so the controller has to be released by hand before the
        // base cleans up.
        controller.reset();
        ProcessingFixture::TearDown();
    }

    // Replaces the file's whole content behind the log's back, which gives the tests exact bytes
    // without time stamps from the clock. The file is flushed and closed when the local QFile goes
    // out of scope.
    void writeLog(const QByteArray &text)
    {
        QFile file(*fileLog->filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // A file that cannot be opened reads as empty, so a cleared log passes whether the file was
    // truncated or removed.
    QByteArray logFile()
    {
        QFile file(*fileLog->filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Builds harness and controller anew and returns once the first load is over, so a test can
    // read the log view at once. The file must be written before this call to be part of that
    // first load. Passing std::nullopt opens the screen without a workspace.
    DiagnosticsController &openScreen(std::optional<AppWorkspace> ws)
    {
        std::vector<Override> list = overrides(std::move(ws));
        auto env = std::make_shared<AppEnvironment>();
        env->config = cloud.config();
        env->network = &network;
        env->clock = &clock;
        env->log = fileLog.get();
        env->errorReporting = &reporting;
        // Replaces the first override by position, so this depends on the order in which
        // overrides() builds its list. The new environment carries the file log and the reporting
        // client.
        list[0] = appEnvironmentProvider.overrideWithValue(AppEnvironmentPtr(env));
        DesktopFileExportHooks hooks;
        hooks.downloadsFolder = desktop.filePath(QStringLiteral("Downloads"));
        hooks.handOverFolder = desktop.filePath(QStringLiteral("hand-over"));
        // These hooks keep the test off the real desktop: no program is found or started, no
        // folder is picked, and opened addresses are just recorded.
        hooks.findProgram = [](const QString &) { return QString(); };
        hooks.startProgram = [](const QString &, const QStringList &) { return false; };
        hooks.openUrl = [this](const QUrl &url) {
            openedFolders << url;
            return true;
        };
        hooks.pickFolder = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        list.push_back(fileExportProvider.overrideWithValue(std::make_shared<DesktopFileExport>(hooks)));
        // Must come before the harness is replaced; otherwise a controller from an earlier call
        // would be left with the context of a destroyed harness.
        controller.reset();
        harness = std::make_unique<ScreenHarness>(std::move(list), clock);
        controller = std::make_unique<DiagnosticsController>(harness->context());
        EXPECT_TRUE(waitUntil([&] { return !controller->loading(); }));
        return *controller;
    }
    DiagnosticsController &openScreen() { return openScreen(workspace); }

    // Answers the oldest open dialog and returns what it asked.
    std::optional<MessagePresenter::DialogRequest> answerDialog(bool value)
    {
        std::optional<MessagePresenter::DialogRequest> dialog = waitForDialog();
        if (dialog)
            answer(*dialog, value);
        return dialog;
    }
    // Reports text just while a snack is on display, so an empty string means that nothing is
    // showing.
    QString snack() const { return harness->messages.snackShowing() ? harness->messages.snackText() : QString(); }
    bool waitForSnack(const QString &text)
    {
        return waitUntil([&] { return snack() == text; });
    }
    const QList<fake::ReceivedEnvelope> &envelopes() { return cloud.errorReporting().envelopes(); }
};

TEST_F(DiagnosticsFixture, ShowsTheLogNewestFirstAndCopiesItAsRead)
{
    // The blank line and the final newline are there to tell the two outputs apart: the view drops
    // empty lines and reverses the rest, while the copy keeps the text exactly as it was read.
    const QByteArray text = "2025-03-07T09:15:02.417 first\n\n2025-03-07T09:15:03.000 third\n";
    writeLog(text);
    DiagnosticsController &screen = openScreen();
    EXPECT_EQ(screen.logView(), QStringLiteral("2025-03-07T09:15:03.000 third\n2025-03-07T09:15:02.417 first"));
    EXPECT_FALSE(screen.logEmpty());

    screen.copyLog();
    EXPECT_EQ(harness->clipboard.text(), QString::fromUtf8(text));
    EXPECT_EQ(snack(), QStringLiteral("Diagnostic log copied."));

    // Lines logged meanwhile appear on refresh only.
    fileLog->log(QStringLiteral("later line"));
    EXPECT_FALSE(screen.logView().contains(QStringLiteral("later line")));
    screen.refresh();
    // The logged line gets a time stamp in front, so the check looks at how the first line begins
    // and ends instead of at its full text.
    EXPECT_TRUE(waitUntil([&] { return screen.logView().startsWith(QStringLiteral("20")) && screen.logView().split('\n').first().endsWith(QStringLiteral("later line")); }));
}

TEST_F(DiagnosticsFixture, ClearAsksThenEmptiesTheLog)
{
    writeLog("one\ntwo\n");
    DiagnosticsController &screen = openScreen();

    screen.clearLog();
    // Declining must leave the file byte for byte as it was.
    std::optional<MessagePresenter::DialogRequest> dialog = answerDialog(false);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->data.value("title").toString(), QStringLiteral("Clear diagnostic log?"));
    EXPECT_EQ(logFile(), QByteArray("one\ntwo\n"));

    screen.clearLog();
    ASSERT_TRUE(answerDialog(true));
    EXPECT_TRUE(waitForSnack(QStringLiteral("Diagnostic log cleared.")));
    EXPECT_TRUE(logFile().isEmpty());
    // The view empties along with the file; no refresh() is needed after clearing.
    EXPECT_TRUE(screen.logEmpty());
    EXPECT_TRUE(screen.logView().isEmpty());
}

TEST_F(DiagnosticsFixture, DownloadSavesTheLogIntoDownloadsOrSaysItFailed)
{
    writeLog("one\n");
    DiagnosticsController &screen = openScreen();
    screen.downloadLog();
    EXPECT_TRUE(waitForSnack(QStringLiteral("Diagnostic log ready to share.")));
    QFile saved(desktop.filePath(QStringLiteral("Downloads/diagnostic_log.txt")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), logFile());
    EXPECT_EQ(harness->messages.snackActionLabel(), QStringLiteral("Show in folder"));
    harness->messages.triggerSnackAction();
    // The snack's action opens the folder that holds the file, not the file itself.
    EXPECT_EQ(openedFolders, QList<QUrl>{QUrl::fromLocalFile(desktop.filePath(QStringLiteral("Downloads")))});
    EXPECT_TRUE(sharedPaths.isEmpty()); // the screen uses the file hand-over, not the log's own sharer

    // Downloads cannot be written (a file stands where the folder should be).
    QDir(desktop.filePath(QStringLiteral("Downloads"))).removeRecursively();
    QFile blocker(desktop.filePath(QStringLiteral("Downloads")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    screen.downloadLog();
    std::optional<MessagePresenter::DialogRequest> dialog = answerDialog(true);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->data.value("title").toString(), QStringLiteral("Share failed"));
    EXPECT_EQ(dialog->data.value("message").toString(), QStringLiteral("Couldn't share the log \u2014 try Copy instead."));
}

TEST_F(DiagnosticsFixture, SendsTheLogOnlyWhenThereIsOne)
{
    // Empty, or only blank lines: nothing is sent, and no connection error is blamed.
    writeLog("\n  \n");
    // The file is not empty in bytes, so this case shows that the decision rests on the text left
    // after trimming, not on the file's size.
    DiagnosticsController &screen = openScreen();
    screen.sendReport();
    EXPECT_TRUE(waitForSnack(QString::fromUtf8("The log is empty \u2014 nothing to send.")));
    EXPECT_TRUE(harness->messages.pendingDialogs().empty());
    EXPECT_TRUE(envelopes().isEmpty());
    EXPECT_FALSE(screen.sendingReport());

    // Written without a refresh: the view still holds the blank log, yet the attachment below has
    // this line. The report therefore reads the file when it is sent.
    writeLog("2025-03-07T09:15:02.417 saved receipt\n");
    screen.sendReport();
    // The request needs the event loop to finish, so the busy flag can be seen right after the
    // call. It must be down again by the time the snack shows.
    EXPECT_TRUE(screen.sendingReport());
    EXPECT_TRUE(waitForSnack(QStringLiteral("Diagnostic report sent.")));
    EXPECT_FALSE(screen.sendingReport());
    ASSERT_EQ(envelopes().size(), 1);
    EXPECT_EQ(envelopes()[0].message, QStringLiteral("Diagnostic report (manual)"));
    ASSERT_EQ(envelopes()[0].attachments.size(), 1);
    EXPECT_EQ(envelopes()[0].attachments[0].data, QByteArray("2025-03-07T09:15:02.417 saved receipt\n"));

    // The endpoint refusing it is a send failure.
    cloud.server().addFault("POST", QStringLiteral("/envelope/"), fake::Fault{fake::Fault::Kind::Status, 503});
    screen.sendReport();
    std::optional<MessagePresenter::DialogRequest> dialog = answerDialog(true);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->data.value("title").toString(), QStringLiteral("Send failed"));
    EXPECT_EQ(dialog->data.value("message").toString(),
              QStringLiteral("Couldn't send the report \u2014 check your connection and try again."));
    // Still the one envelope from the successful send; the refused one is not counted as received.
    EXPECT_EQ(envelopes().size(), 1);
    EXPECT_FALSE(screen.sendingReport());
}

TEST_F(DiagnosticsFixture, TestErrorIsSentAsAnExceptionAndAFailureIsSaid)
{
    DiagnosticsController &screen = openScreen();
    screen.sendTestError();
    EXPECT_TRUE(waitForSnack(QStringLiteral("Test error sent to Sentry.")));
    ASSERT_EQ(envelopes().size(), 1);
    const auto &event = envelopes()[0].event;
    // The event is read as JSON: the error must arrive as a typed exception with its own message
    // and a stack, not as a plain text message like the manual report.
    EXPECT_EQ(event["level"], "error");
    EXPECT_EQ(event["exception"]["values"][0]["value"], "Test error from Diagnostics screen");
    EXPECT_EQ(event["exception"]["values"][0]["type"], "StateError");
    EXPECT_FALSE(event["extra"]["stack"].get<std::string>().empty());

    cloud.server().addFault("POST", QStringLiteral("/envelope/"), fake::Fault{fake::Fault::Kind::Status, 503});
    screen.sendTestError();
    std::optional<MessagePresenter::DialogRequest> dialog = answerDialog(true);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->data.value("title").toString(), QStringLiteral("Send failed"));
    EXPECT_FALSE(screen.sendingTestError());
}

TEST_F(DiagnosticsFixture, ClearingTheOcrCacheCountsWhatDriveTrashed)
{
    // Three files, so that the count in the snack can be matched with what disappears from the
    // folder.
    for (const char *name : {"a.json", "b.json", "c.json"})
        drive->addFile(name, ocrCacheFolder, "application/json", "{}");
    DiagnosticsController &screen = openScreen();

    // Cancel changes nothing.
    screen.clearOcrCache();
    std::optional<MessagePresenter::DialogRequest> question = answerDialog(false);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->data.value("title").toString(), QStringLiteral("Clear OCR cache?"));
    EXPECT_EQ(drive->childIds(ocrCacheFolder).size(), 3);

    screen.clearOcrCache();
    ASSERT_TRUE(answerDialog(true));
    EXPECT_TRUE(waitForSnack(QStringLiteral("OCR cache cleared (3 cached receipts).")));
    EXPECT_FALSE(screen.clearingCache());
    EXPECT_TRUE(drive->childIds(ocrCacheFolder).isEmpty());

    // A folder that cannot be listed is a failure, not an empty cache.
    cloud.server().addFault("GET", QStringLiteral("/drive/v3/files"), fake::Fault{fake::Fault::Kind::Status, 503}, -1);
    screen.clearOcrCache();
    ASSERT_TRUE(answerDialog(true));
    // Two dialogs come in a row here: the first answer confirms the question, this one closes the
    // failure notice.
    std::optional<MessagePresenter::DialogRequest> failed = answerDialog(true);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->data.value("title").toString(), QStringLiteral("Clear failed"));
    EXPECT_EQ(failed->data.value("message").toString(),
              QStringLiteral("Couldn't clear the OCR cache — check your connection and try again."));
    EXPECT_FALSE(screen.clearingCache());
    // An empty cache would give exactly this text. The snack of the successful clearing may still
    // be up, so the check is against this wording and not for an empty snack.
    EXPECT_NE(snack(), QStringLiteral("OCR cache cleared."));
}

TEST_F(DiagnosticsFixture, ClearingTheOcrCacheWithoutAWorkspaceSaysSo)
{
    DiagnosticsController &screen = openScreen(std::nullopt);
    screen.clearOcrCache();
    // The question is asked even without a workspace; the missing workspace is reported after the
    // user confirms, with its own text instead of the connection advice.
    ASSERT_TRUE(answerDialog(true));
    std::optional<MessagePresenter::DialogRequest> failed = answerDialog(true);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->data.value("title").toString(), QStringLiteral("Clear failed"));
    EXPECT_EQ(failed->data.value("message").toString(),
              QStringLiteral("Couldn't find your workspace \u2014 try signing in again."));
    EXPECT_FALSE(screen.clearingCache());
}

TEST_F(DiagnosticsFixture, ASendFinishingAfterTheScreenClosedShowsNothing)
{
    writeLog("one\n");
    bool answered = false;
    QObject::connect(&network, &QNetworkAccessManager::finished, [&answered] { answered = true; });
    openScreen().sendReport();
    // Closes the screen while the request is under way. The harness stays alive, so a late message
    // would be visible in it.
    controller.reset();
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    // One more round of the event loop gives code waiting for the reply its chance to run before
    // the checks. The report still arrives: closing the screen does not call it back.
    QCoreApplication::processEvents();
    EXPECT_EQ(envelopes().size(), 1);
    EXPECT_TRUE(snack().isEmpty());
    EXPECT_TRUE(harness->messages.pendingDialogs().empty());
}

TEST(DiagnosticsTexts, CacheClearedMessage)
{
    // The count is left out for zero, and the noun is singular for one.
    EXPECT_EQ(DiagnosticsController::cacheClearedMessage(0), QStringLiteral("OCR cache cleared."));
    EXPECT_EQ(DiagnosticsController::cacheClearedMessage(1), QStringLiteral("OCR cache cleared (1 cached receipt)."));
    EXPECT_EQ(DiagnosticsController::cacheClearedMessage(3), QStringLiteral("OCR cache cleared (3 cached receipts)."));
    EXPECT_EQ(DiagnosticsController::newestFirst(QStringLiteral("a\n\nc\n")), QStringLiteral("c\na"));
    EXPECT_EQ(DiagnosticsController::newestFirst(QString()), QString());
}

} // namespace
} // namespace pq::test
