/*
 * Runs the year-clearing controller against a fake cloud server and checks what a user would see.
 * Each test seeds the drive or a server fault, then calls open(), which builds the harness and the
 * controller and waits for the list of years. From there confirmAndClear() brings up the
 * confirmation, and answerConfirm(true) starts the run. A run ends either in a message dialog
 * queued in the harness or in a failure held by the controller. Progress signals are recorded
 * along the way, so the tests can check steps that are over by the time they look.
 */
#include "features/clear_spreadsheet/clear_spreadsheet_controller.h"
#include "failure_words.h"

#include "app/features/invoices/invoice_fixture.h"

#include <QAbstractItemModelTester>

namespace pq::test {
namespace {

struct ClearSpreadsheetScreenTest : InvoiceFixture
{
    std::unique_ptr<ClearSpreadsheetController> screen;
    // Distinct progress snapshots in order; a snapshot equal to the one before it is not added,
    // while `lines` takes an entry for each signal.
    QList<ClearProgress> seen;
    // The progress dialog's lines at every change: a step can pass between two looks.
    QStringList lines;

    void open()
    {
        // The harness comes first because the controller is built on its context.
        harness = std::make_unique<ScreenHarness>(overrides(workspace), clock);
        screen = std::make_unique<ClearSpreadsheetController>(harness->context());
        // The lambda touches fixture members; the connection ends with the controller, which
        // TearDown() destroys first.
        QObject::connect(screen.get(), &ClearSpreadsheetController::progressChanged, [this] {
            if (screen->progress() && (seen.isEmpty() || !(seen.back() == *screen->progress())))
                seen << *screen->progress();
            lines << screen->progressYearLine() + QStringLiteral(" | ") + screen->progressCountLine()
                         + (screen->progressDeterminate() ? QStringLiteral(" | determinate") : QString());
        });
        // "error" also ends this wait, so a test with a failing list can use open() too.
        ASSERT_TRUE(waitUntil([&] { return screen->listState() != "loading"; }));
    }
    void TearDown() override
    {
        // The controller rests on the harness's context, so it goes before the base fixture takes
        // its own things down.
        screen.reset();
        InvoiceFixture::TearDown();
    }
    std::optional<MessagePresenter::DialogRequest> dialog()
    {
        // A timeout comes back as nullopt for the test to assert on. The dialog is left pending,
        // so the test must answer it by id to close it.
        if (!waitUntilPausing([&] { return !harness->messages.pendingDialogs().empty(); }))
            return std::nullopt;
        return harness->messages.pendingDialogs().front();
    }
    void addYearFiles(const QString &year, int count, const QString &failing = {})
    {
        // The folder is named after the year and sits under the processed folder; files are named
        // r1.jpg, r2.jpg and so on, so `failing` has to be one of those names.
        const QString folder = drive->addFolder(year, processedFolder);
        for (int i = 1; i <= count; ++i) {
            const QString id = drive->addFile(QStringLiteral("r%1.jpg").arg(i), folder, "image/jpeg", "jpeg");
            // The fault is bound to this one file's id, so moves of the other files still go
            // through.
            if (QStringLiteral("r%1.jpg").arg(i) == failing)
                cloud.server().addFault("PATCH", "/drive/v3/files/" + id, fake::Fault{fake::Fault::Kind::Status, 500}, 3);
        }
    }
};

TEST_F(ClearSpreadsheetScreenTest, ClearingAYearShowsProgressThenTheMessageThenAFreshList)
{
    addYearFiles("2024", 5);
    open();
    // Stays attached through selection changes and the later reload, and aborts the test if the
    // model breaks Qt's rules for item models.
    QAbstractItemModelTester tester(screen->years(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(screen->listState(), "list");
    // The spreadsheet also has an "Invoices" tab, but just the two years become rows, newest
    // first.
    ASSERT_EQ(screen->rows().size(), 2u);
    EXPECT_EQ(screen->rows().front().label, "2025");
    EXPECT_FALSE(screen->buttonEnabled());
    screen->setSelected("2024", true);
    EXPECT_EQ(screen->buttonLabel(), "Delete this financial year");
    screen->setAllSelected(true);
    EXPECT_TRUE(screen->allSelected());
    EXPECT_EQ(screen->buttonLabel(), "Delete 2 financial years");
    // Leaves 2024 as the one year to clear, so 2025 must survive as the single row at the end.
    screen->setSelected("2025", false);
    EXPECT_FALSE(screen->allSelected());

    screen->confirmAndClear();
    ASSERT_TRUE(screen->confirming());
    EXPECT_EQ(screen->confirmTitle(), "Delete data for 2024?");
    EXPECT_EQ(screen->confirmText(),
              "Choose what to permanently delete for the \"2024\" financial year \u2014 this cannot be undone.");
    EXPECT_EQ(screen->receiptsSubtitle(),
              "Deletes the tab and everything in it, and moves every processed receipt file to Rubbish.");
    EXPECT_TRUE(screen->includeReceipts());
    EXPECT_FALSE(screen->includeInvoices());
    // Neither tick: "Delete" does nothing.
    screen->setIncludeReceipts(false);
    screen->answerConfirm(true);
    EXPECT_TRUE(screen->confirming());
    screen->setIncludeReceipts(true);
    screen->answerConfirm(true);
    EXPECT_TRUE(screen->busy());
    EXPECT_TRUE(screen->progressOpen());

    const auto finished = dialog();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->data.value("title").toString(), "Clear finished");
    EXPECT_EQ(finished->data.value("message").toString(), "Cleared 2024 \u2014 moved 5 receipt files to Rubbish.");
    // The progress dialog stays under the message until it is closed.
    EXPECT_TRUE(screen->progressOpen());
    QStringList phases;
    // Many snapshots share a phase, one for each count of files moved for instance; folding
    // neighbours leaves the order of the phases.
    for (const ClearProgress &p : seen)
        if (phases.isEmpty() || phases.back() != clearPhaseLabel(p.phase))
            phases << clearPhaseLabel(p.phase);
    EXPECT_EQ(phases, (QStringList{"Looking for files", "Moving files", "Updating the spreadsheet"}));
    harness->messages.answer(finished->id, true);
    // "list" alone could still be the old list with two rows; the row count shows that the reload
    // after the answer has finished.
    ASSERT_TRUE(waitUntil([&] { return screen->listState() == "list" && screen->rows().size() == 1; }));
    EXPECT_FALSE(screen->progressOpen());
    EXPECT_FALSE(screen->busy());
    EXPECT_TRUE(screen->selection().isEmpty());
}

TEST_F(ClearSpreadsheetScreenTest, ProgressLinesCountFilesAndYears)
{
    addYearFiles("2025", 2);
    addYearFiles("2024", 1);
    open();
    screen->setAllSelected(true);
    screen->confirmAndClear();
    // With more than one year the title gives a count, and the text below names the years in list
    // order.
    EXPECT_EQ(screen->confirmTitle(), "Delete data for 2 financial years?");
    EXPECT_EQ(screen->confirmText(),
              "Choose what to permanently delete for the 2025, 2024 financial years \u2014 this cannot be undone.");
    screen->setDestination("inbox");
    EXPECT_EQ(screen->receiptsSubtitle(), "Deletes the tabs and everything in them, and moves every processed receipt "
                                          "file to \"Receipts To Be Processed\".");
    screen->answerConfirm(true);
    // The run has been accepted but has not reported a first step yet.
    EXPECT_FALSE(screen->progressStarted());
    const auto finished = dialog();
    ASSERT_TRUE(finished);
    // Counts are per year: 2025 has two files, so its line passes through "1 of 2" although three
    // files move in total.
    EXPECT_TRUE(lines.contains("\"2025\" (1 of 2) | 1 of 2 files moved | determinate")) << lines.join('\n').toStdString();
    EXPECT_EQ(finished->data.value("message").toString(),
              "Cleared 2 financial years \u2014 moved 3 receipt files to \"Receipts To Be Processed\".");
    // Two files from 2025 and one from 2024 arrive in the folder chosen as destination.
    EXPECT_EQ(drive->childIds(inboxFolder).size(), 3);
}

// A list that cannot be read says why in the banners' words, not the server's, keeps the
// server's answer for "Copy full details", and Retry reads it again.
TEST_F(ClearSpreadsheetScreenTest, AListThatCannotBeReadSaysWhyAndRetryReadsAgain)
{
    // Set before open(), because that is where the first read happens.
    cloud.server().addFault("GET", workspace.spreadsheetId, fake::Fault{.status = 403, .message = "No access"});
    open();
    EXPECT_EQ(screen->listState(), "error");
    expectSaidInWords(screen->listFailure(), "Couldn't load financial years: Your account isn't allowed to do this.",
                      "No access");
    EXPECT_EQ(screen->listMessage(), screen->listFailure().text());

    // Baseline for the check below: the count must grow, which shows that Retry sent a new request
    // and did not just change the state.
    const qsizetype reads = cloud.server().requestsTo(workspace.spreadsheetId, "GET").size();
    screen->retryLoad();
    ASSERT_TRUE(waitUntil([&] { return screen->listState() != "loading"; }));
    EXPECT_GT(cloud.server().requestsTo(workspace.spreadsheetId, "GET").size(), reads);
    EXPECT_NE(screen->listState(), "error");
    EXPECT_FALSE(screen->listFailure().present());
}

TEST_F(ClearSpreadsheetScreenTest, AFailedRunKeepsTheSelectionAndOffersRetry)
{
    addYearFiles("2024", 12, "r4.jpg");
    open();
    screen->setSelected("2024", true);
    screen->confirmAndClear();
    screen->answerConfirm(true);
    ASSERT_TRUE(waitUntilPausing([&] { return screen->hasFailure(); }));
    // The failure can appear while the run is still winding down, so the busy flag is waited for
    // separately.
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    // A failed run reports on the screen itself and queues no message dialog.
    EXPECT_TRUE(harness->messages.pendingDialogs().empty());
    ASSERT_TRUE(screen->hasFailure());
    EXPECT_EQ(screen->failure().message(),
              "1 of 12 files couldn't be moved for \"2024\" (\"r4.jpg\") \u2014 it was left in place, and nothing "
              "after it was touched, so nothing is lost. Try again.");
    EXPECT_EQ(screen->buttonLabel(), "Retry");
    EXPECT_EQ(screen->selection(), QStringList{"2024"});
    EXPECT_FALSE(screen->progressOpen());
    // The 2024 tab is still there: with one of its files unmoved, the year was not removed from
    // the spreadsheet, and a retry can pick it up.
    EXPECT_EQ(sheets->tabTitles(workspace.spreadsheetId), (QStringList{"2025", "2024", "Invoices"}));
    EXPECT_EQ(namesIn(rubbishFolder).size(), 11);

    // Retry finds only the file left and finishes the year.
    screen->confirmAndClear();
    // Retry passes through the same confirmation. Eleven files have already left the year's
    // folder, so the message counts one.
    screen->answerConfirm(true);
    const auto finished = dialog();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->data.value("message").toString(), "Cleared 2024 \u2014 moved 1 receipt file to Rubbish.");
}

} // namespace
} // namespace pq::test
