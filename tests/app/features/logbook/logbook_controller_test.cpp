// The logbook screen and the trip form as controllers, over the fake cloud.
#include "app/features/logbook/logbook_fixture.h"

#include <QAbstractItemModelTester>
#include <QFile>

namespace pq::test {
namespace {

using fake::Fault;

// Common start of the screen tests. The ASSERTs in the helper leave only the helper, so after a
// failed wait the test body still runs on.
struct LogbookScreenTest : LogbookFixture
{
    // Opens the logbook, answers the first unit prompt with kilometres and waits for the list.
    void openWithUnit(const QString &unit = QStringLiteral("kilometres"))
    {
        // The unit prompt appears only while the logbook has no stored unit, so a test calls this
        // once and uses open() or reopen() afterwards. The wait on busy() lets the saving of the
        // unit end before the list state is looked at.
        open();
        ASSERT_TRUE(waitUntil([&] { return screen->unitPromptVisible(); }));
        screen->setUnitPromptChoice(unit);
        screen->confirmUnitPrompt();
        ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
        ASSERT_TRUE(settled());
    }
};

TEST_F(LogbookScreenTest, SummaryCardsAndUnitPrompt)
{
    // Miles rather than the helper's default, so the labels checked below can only come from the
    // choice made here.
    openWithUnit(QStringLiteral("miles"));
    const QString id = logbookId();
    // The choice is kept in two places: as a property of the Drive file, and in the label of the
    // total in the sheet.
    EXPECT_EQ(drive->file(id)->appProperties.at(QStringLiteral("pqrpLogbookUnit")), QStringLiteral("miles"));
    EXPECT_EQ(sheets->displayed(id, LogbookTrip::tabTitle, QStringLiteral("A12")), QStringLiteral("Total Business Distance (mi)"));
    EXPECT_EQ(screen->listState(), QStringLiteral("empty"));
    // With no trips the total distance is zero, and the share still has to read 0% instead of
    // dividing by it.
    EXPECT_EQ(screen->businessShare(), QStringLiteral("0%"));

    // These trips go in through the service, behind the screen's back, so they show only after the
    // reopen() below. t1 is 30 business and t2 is 10 personal.
    auto tracking = harness->container.read(logbookTrackingServiceProvider);
    test::waitFor(tracking->addTrip(id, trip(QStringLiteral("t1"), 1000, 1030)));
    test::waitFor(tracking->addTrip(id, trip(QStringLiteral("t2"), 1030, 1040, TripType::personal)));
    // A row typed into the sheet whose start reading does not read.
    sheets->insertRows(id, LogbookTrip::tabTitle, 11, {{"2025-03-05", "x", "1060", "", "business", "Typed", "1", "t3"}});
    // Written to the queue alone. It begins at 1060, where t3 finishes, and its 10 personal bring
    // the personal total to 20.
    queue->add(id, trip(QStringLiteral("q1"), 1060, 1070, TripType::personal));
    cloud.server().addFault("POST", ":append", Fault{Fault::Kind::Status, 503}, -1); // the opening flush fails
    reopen();
    // Three rows from the sheet and one from the queue. Waiting for the count as well as the state
    // keeps a half-filled list from passing.
    ASSERT_TRUE(waitUntil([&] { return screen->listState() == QLatin1String("list") && screen->rows().size() == 4; }));
    // The tester stays attached to the end of the test and aborts on a breach of the model
    // contract, so it also watches the row removed by the delete below.
    QAbstractItemModelTester tester(screen->trips(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Newest first: the queued trip, then the sheet from the bottom up.
    QStringList order;
    for (const LogbookTripRow &row : screen->rows())
        order << row.id;
    EXPECT_EQ(order, (QStringList{"q1", "t3", "t2", "t1"}));
    const LogbookTripRow &queued = screen->rows().front();
    EXPECT_TRUE(queued.pending);
    EXPECT_FALSE(queued.editable);
    EXPECT_EQ(queued.editTooltip, QStringLiteral("Can't edit until this trip has synced"));
    // t3 has "x" as its start reading. The row is still listed, so the user can see it, but it is
    // marked and cannot be edited.
    EXPECT_TRUE(screen->rows().at(1).unreadable);
    EXPECT_FALSE(screen->rows().at(1).editable);
    // The last row is t1, the oldest. The sheet keeps its date as 2025-03-04 and the screen shows
    // the day first.
    EXPECT_EQ(screen->rows().back().dateText, QStringLiteral("04/03/2025"));
    EXPECT_EQ(screen->rows().back().readingsText, QStringLiteral("1000.0 → 1030.0 mi (30.0 mi)"));
    // 30 business against 10 + 10 personal; the unreadable row counts for nothing.
    EXPECT_EQ(screen->businessDistance(), QStringLiteral("30.0 mi"));
    EXPECT_EQ(screen->businessShare(), QStringLiteral("60%"));
    EXPECT_EQ(screen->personalDistance(), QStringLiteral("20.0 mi"));
    EXPECT_EQ(screen->personalShare(), QStringLiteral("40%"));

    // Add Trip starts from the last queued trip's finish.
    screen->addTrip();
    // The form is not built here: the fixture's callback only records what the screen asked for,
    // as a trip to edit, if any, and a start reading.
    ASSERT_EQ(formsOpened.size(), 1);
    EXPECT_EQ(formsOpened.last().second, 1070.0);
    screen->editTrip(QStringLiteral("q1"));
    screen->editTrip(QStringLiteral("t3"));
    EXPECT_EQ(formsOpened.size(), 1) << "neither a queued nor an unreadable trip opens for editing";
    screen->editTrip(QStringLiteral("t1"));
    ASSERT_EQ(formsOpened.size(), 2);
    EXPECT_EQ(formsOpened.last().first->id, QStringLiteral("t1"));

    // Deleting the queued trip changes only the queue.
    screen->deleteTrip(QStringLiteral("q1"));
    // Confirms the question that deleteTrip() raises; until then nothing is deleted.
    answer(true);
    ASSERT_TRUE(waitUntil([&] { return screen->rows().size() == 3; }));
    EXPECT_TRUE(queue->readAll(id).trips.isEmpty());
    // The append fault is still in force, so q1 cannot have slipped into the sheet: it has to be
    // gone from both places.
    EXPECT_EQ(sheetIds(id), (QStringList{"t1", "t2", "t3"}));
}

// Trips that cannot be read say why in the banners' words, not the server's; the server's text
// is in the report, and Retry reads them again.
TEST_F(LogbookScreenTest, TripsThatCannotBeReadSayWhyAndRetryReadsAgain)
{
    openWithUnit();
    // Each case pairs what the server answers with the line the user should read. Both the status
    // and the server's message are set, so that the test can tell which of the two the screen
    // shows.
    const struct
    {
        const char *what;
        Fault fault;
        QString line;
    } cases[] = {
        {"signed out", Fault{Fault::Kind::Status, 401, QStringLiteral("Request had invalid authentication credentials.")},
         QStringLiteral("Couldn't load trips: Your sign-in has expired \u2014 sign out and sign in again.")},
        {"unavailable", Fault{Fault::Kind::Status, 503, QStringLiteral("The service is currently unavailable.")},
         QStringLiteral("Couldn't load trips: The service is unavailable right now \u2014 try again later.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The fault covers the reading of cell values only, so the logbook is still found and just
        // its trips fail to load. The -1 keeps it in force over repeated attempts until
        // clearFaults().
        cloud.server().addFault("GET", "/values", c.fault, -1);
        reopen();
        ASSERT_TRUE(waitUntil([&] { return screen->listState() == QLatin1String("error"); }));
        EXPECT_EQ(screen->listMessage(), c.line);
        // The server's wording must stay out of the banner but be present in the report, which is
        // where support details belong.
        EXPECT_FALSE(screen->listMessage().contains(c.fault.message));
        EXPECT_TRUE(screen->loadErrorDetail().report(QStringLiteral("Load trips")).contains(c.fault.message));

        cloud.server().clearFaults();
        // Counts the value reads in the server's journal, to prove that Retry goes back to the
        // server and does not just clear the error.
        const auto reads = [&] {
            int n = 0;
            for (const auto &r : journal())
                n += r.method == "GET" && r.path.contains(QLatin1String("/values"));
            return n;
        };
        // Taken after the failed load, so that only reads made by the retry can raise the count.
        const int before = reads();
        screen->retryLoad();
        // No trip was ever added, so a successful read ends in the empty state, and the old error
        // detail has to go with it.
        ASSERT_TRUE(waitUntil([&] { return screen->listState() == QLatin1String("empty"); }));
        EXPECT_GT(reads(), before);
        EXPECT_FALSE(screen->loadErrorDetail().present());
    }
}

// The shares are parts of the whole distance: 30 of 30 + 10 is 75%, and 10 of 40 is 25%. The first
// trip starts at 0, which has to count as a reading and not as a missing one.
TEST_F(LogbookScreenTest, ThirtyBusinessAndTenPersonal)
{
    openWithUnit();
    const QString id = logbookId();
    auto tracking = harness->container.read(logbookTrackingServiceProvider);
    test::waitFor(tracking->addTrip(id, trip(QStringLiteral("t1"), 0, 30)));
    test::waitFor(tracking->addTrip(id, trip(QStringLiteral("t2"), 30, 40, TripType::personal)));
    reopen();
    ASSERT_TRUE(waitUntil([&] { return screen->rows().size() == 2; }));
    EXPECT_EQ(screen->businessDistance(), QStringLiteral("30.0 km"));
    EXPECT_EQ(screen->businessShare(), QStringLiteral("75%"));
    EXPECT_EQ(screen->personalDistance(), QStringLiteral("10.0 km"));
    EXPECT_EQ(screen->personalShare(), QStringLiteral("25%"));
}

// Goes through the answers to the export question in turn: cancel, a sync that fails, and a sync
// that works. The append fault decides which way a sync goes, and q1 stays queued until the fault
// is cleared.
TEST_F(LogbookScreenTest, ExportAsksAboutQueuedTripsAndSyncNowRetries)
{
    openWithUnit();
    const QString id = logbookId();
    queue->add(id, trip(QStringLiteral("q1"), 10, 20));
    cloud.server().addFault("POST", ":append", Fault{Fault::Kind::Status, 503}, -1);
    reopen();
    // The single row is q1, still queued because the opening flush was refused; without it the
    // export would have nothing to ask about.
    ASSERT_TRUE(waitUntil([&] { return screen->rows().size() == 1; }));

    screen->download();
    ASSERT_TRUE(waitUntil([&] { return screen->pendingPromptVisible(); }));
    EXPECT_EQ(screen->pendingPromptTitle(), QStringLiteral("1 trip not yet synced"));
    EXPECT_TRUE(screen->pendingPromptText().endsWith(QStringLiteral("what you download until they sync.")));
    screen->answerPendingPrompt(QStringLiteral("cancel"));
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    // Cancelling must leave no file behind, and this also keeps the plain name free for the later
    // download.
    EXPECT_FALSE(QFile::exists(local.filePath(QStringLiteral("Downloads/Vehicle Logbook.xlsx"))));

    // Still offline: the progress closes, the message shows and the question comes back.
    screen->download();
    ASSERT_TRUE(waitUntil([&] { return screen->pendingPromptVisible(); }));
    screen->answerPendingPrompt(QStringLiteral("sync"));
    ASSERT_TRUE(waitUntil([&] { return screen->pendingPromptVisible(); }));
    // An empty progress text means the progress has closed, so it does not cover the question that
    // came back.
    EXPECT_EQ(screen->progressText(), QString());
    EXPECT_EQ(harness->messages.snackText(),
              QStringLiteral("Still couldn't reach the spreadsheet — check your connection and try again."));

    // Back online: the sync sends the trip and the export goes ahead without asking again.
    cloud.server().clearFaults();
    screen->answerPendingPrompt(QStringLiteral("sync"));
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    EXPECT_FALSE(screen->pendingPromptVisible());
    EXPECT_EQ(harness->messages.snackText(), QStringLiteral("Saved to Downloads."));
    QFile saved(local.filePath(QStringLiteral("Downloads/Vehicle Logbook.xlsx")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // An .xlsx file is a ZIP archive, and those begin with the letters PK. This tells a real
    // workbook from an error page or an empty file saved under its name.
    EXPECT_TRUE(saved.readAll().startsWith("PK")) << "the workbook as the spreadsheet exported it";
    // The trip reached the sheet exactly once and left the queue, although its append was tried
    // several times.
    EXPECT_EQ(sheetIds(id), QStringList{"q1"});
    EXPECT_TRUE(queue->readAll(id).trips.isEmpty());
    EXPECT_FALSE(screen->hasError());

    // A failed export is shown, not only logged.
    cloud.server().addFault("GET", "/export", Fault{Fault::Kind::Status, 500}, -1);
    screen->email();
    ASSERT_TRUE(waitUntil([&] { return screen->hasError(); }));
    // Neither the downloads above nor the failed e-mail may start a program.
    EXPECT_TRUE(started.isEmpty());
}

// "Email" tells where the file went: without a mail program it was only saved.
TEST_F(LogbookScreenTest, EmailSaysWhereTheFileWent)
{
    // The order of the cases matters. Both save into the same Downloads folder, so the second
    // finds the first one's file there and has to take the name "Vehicle Logbook (2).xlsx".
    const struct
    {
        const char *name;
        bool mailProgram;
        const char *notice;
    } cases[] = {
        {"no mail program", false, "No e-mail program was found. Saved \u201CVehicle Logbook.xlsx\u201D to Downloads."},
        {"a mail program", true,
         "Opened a new e-mail. If \u201CVehicle Logbook (2).xlsx\u201D isn't attached, attach it from your Downloads "
         "folder."},
    };
    bool first = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool mail = c.mailProgram;
        // Replaces the export made in SetUp(), which finds every program, with one that finds
        // programs only in the second case. An empty path is the answer for a program that is not
        // installed.
        DesktopFileExportHooks hooks;
        hooks.downloadsFolder = local.filePath(QStringLiteral("Downloads"));
        hooks.handOverFolder = local.filePath(QStringLiteral("hand-over"));
        hooks.findProgram = [mail](const QString &program) { return mail ? QStringLiteral("/usr/bin/") + program : QString(); };
        hooks.startProgram = [this](const QString &program, const QStringList &arguments) {
            started.append(QStringList{program} + arguments);
            return true;
        };
        hooks.openUrl = [](const QUrl &) { return true; };
        // Has to be set before the logbook is opened: open() puts the pointer held at that moment
        // into the provider overrides, and a later change would not reach the screen.
        files = std::make_shared<DesktopFileExport>(hooks);
        // std::exchange gives true on the first pass only. The unit chosen then stays stored with
        // the logbook in the fake Drive, so the second pass gets no prompt to answer.
        if (std::exchange(first, false)) {
            openWithUnit();
        } else {
            open();
            ASSERT_TRUE(settled());
        }
        // Forgets programs started in an earlier pass, so the count below belongs to this one.
        started.clear();
        screen->email();
        ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
        EXPECT_FALSE(screen->hasError());
        EXPECT_EQ(harness->messages.snackText(), QString::fromUtf8(c.notice));
        EXPECT_EQ(harness->messages.snackActionLabel(), QStringLiteral("Show in folder"));
        // With a mail program there is one start; without one, the notice must not follow a failed
        // attempt to start something.
        EXPECT_EQ(started.size(), mail ? 1 : 0);
    }
    EXPECT_TRUE(QFile::exists(local.filePath(QStringLiteral("Downloads/Vehicle Logbook.xlsx"))));
    EXPECT_TRUE(QFile::exists(local.filePath(QStringLiteral("Downloads/Vehicle Logbook (2).xlsx"))));
}

// Puts a trip in each place a reset has to clear, the sheet and the queue, and one in another
// project's queue that it must leave alone.
TEST_F(LogbookScreenTest, ResetEmptiesQueueSheetAndUnitThenAsksForTheUnit)
{
    openWithUnit();
    const QString id = logbookId();
    auto tracking = harness->container.read(logbookTrackingServiceProvider);
    test::waitFor(tracking->addTrip(id, trip(QStringLiteral("t1"), 0, 30)));
    queue->add(id, trip(QStringLiteral("q1"), 30, 40));
    queue->add(QStringLiteral("other-project"), trip(QStringLiteral("o1"), 1, 2));

    screen->resetLogbook();
    answer(true);
    // The prompt returning shows that the stored unit is gone, as a logbook with a unit opens
    // without asking.
    ASSERT_TRUE(waitUntil([&] { return screen->unitPromptVisible(); }));
    EXPECT_TRUE(sheetIds(id).isEmpty());
    EXPECT_TRUE(queue->readAll(id).trips.isEmpty());
    EXPECT_EQ(queue->readAll(QStringLiteral("other-project")).trips.size(), 1);
    // The property is removed altogether, not set to an empty text, and the label in the sheet
    // loses its unit in brackets.
    EXPECT_EQ(drive->file(id)->appProperties.count(QStringLiteral("pqrpLogbookUnit")), 0u);
    EXPECT_EQ(sheets->displayed(id, LogbookTrip::tabTitle, QStringLiteral("A12")), QStringLiteral("Total Business Distance"));
    ASSERT_TRUE(waitUntil([&] { return screen->listState() == QLatin1String("empty"); }));

    // A failed unit save is shown.
    cloud.server().addFault("PATCH", "/drive/v3/files/" + id, Fault{Fault::Kind::Status, 403}, -1);
    // Confirms the choice the prompt already holds. The PATCH that would store it on the Drive
    // file is refused, and that has to reach the user.
    screen->confirmUnitPrompt();
    ASSERT_TRUE(waitUntil([&] { return screen->hasError(); }));
}

// The opening flush is half-way (its first append has landed, the answer is on its way) when
// the user deletes a trip or resets the logbook: nothing deleted comes back.
TEST_F(LogbookScreenTest, DeleteAndResetDuringAFlushStayDone)
{
    // q1 is the trip whose append is held and q2 the one waiting behind it. inSheet is in sheet
    // order, oldest first, while shown is in screen order, newest first. Deleting q1, for example,
    // leaves t1 and q2 in the sheet and lists q2 above t1.
    const struct
    {
        const char *name;
        bool reset;
        QString deleted; // the trip deleted, for a delete
        QStringList inSheet;
        QStringList shown;
    } cases[] = {
        {"delete the trip being sent", false, QStringLiteral("q1"), {"t1", "q2"}, {"q2", "t1"}},
        {"delete a trip still queued", false, QStringLiteral("q2"), {"t1", "q1"}, {"q1", "t1"}},
        {"reset", true, QString(), {}, {}},
    };
    bool first = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (std::exchange(first, false)) {
            openWithUnit();
        } else {
            open(); // the unit is stored by now
            ASSERT_TRUE(settled());
        }
        const QString id = logbookId();
        auto tracking = harness->container.read(logbookTrackingServiceProvider);
        // The fake cloud lives through all the cases, so the trips left by the one before are
        // removed first. sheetIds() returns its own list, which the deletes do not disturb.
        for (const QString &each : sheetIds(id))
            test::waitFor(tracking->deleteTrip(id, each));
        test::waitFor(tracking->addTrip(id, trip(QStringLiteral("t1"), 0, 10)));
        queue->add(id, trip(QStringLiteral("q1"), 10, 20));
        queue->add(id, trip(QStringLiteral("q2"), 20, 30));
        // Set without a repeat count, unlike the other faults: the append of q1 is held, and that
        // of q2 can go through once the flush moves on.
        cloud.server().addFault("POST", ":append", Fault{Fault::Kind::Held});
        reopen();
        // Only when the server holds the request is the flush known to be half-way. Acting sooner
        // could hit the time before it, and the test would prove nothing.
        ASSERT_TRUE(waitUntil([&] { return cloud.server().heldCount() == 1; }));

        if (c.reset)
            screen->resetLogbook();
        else
            screen->deleteTrip(c.deleted);
        // The user's confirmation comes before the release, so the delete or reset is asked for
        // while the flush is still waiting for its answer.
        answer(true);
        cloud.server().releaseHeld();
        // The flush ends, then the delete or reset does its part.
        std::shared_ptr<LogbookSync> sync = harness->container.read(logbookSyncServiceProvider);
        test::waitFor(sync->settle(id));
        // Both are needed: an empty queue alone could hide a deleted trip that had been sent to
        // the sheet after all.
        ASSERT_TRUE(waitUntil([&] { return sheetIds(id) == c.inSheet && queue->readAll(id).trips.isEmpty(); }))
            << sheetIds(id).join(',').toStdString();
        if (c.reset)
            ASSERT_TRUE(waitUntil([&] { return screen->listState() == QLatin1String("empty"); }));
        // A reset expects no rows, which a list that is still loading could match too, so the
        // state is checked along with the rows.
        ASSERT_TRUE(waitUntil([&] {
            QStringList rows;
            for (const LogbookTripRow &row : screen->rows())
                rows << row.id;
            return rows == c.shown && screen->listState() != QLatin1String("loading");
        }));
        // The trips now come from the sheet; a row still marked as pending would be left over from
        // the queue.
        for (const LogbookTripRow &row : screen->rows())
            EXPECT_FALSE(row.pending) << row.id.toStdString();
        // The screen goes before the harness whose context it was given. Clearing both ends this
        // case's providers before the next one sets up its data.
        screen.reset();
        harness.reset();
    }
}

// Some trips are gone when the reset fails: the screen shows what is left, not the old list.
TEST_F(LogbookScreenTest, AFailedResetShowsWhatIsLeft)
{
    openWithUnit();
    const QString id = logbookId();
    auto tracking = harness->container.read(logbookTrackingServiceProvider);
    test::waitFor(tracking->addTrip(id, trip(QStringLiteral("t1"), 0, 30)));
    queue->add(id, trip(QStringLiteral("q1"), 30, 40));
    cloud.server().addFault("POST", ":append", Fault{Fault::Kind::Status, 503}, -1); // q1 stays queued
    reopen();
    ASSERT_TRUE(waitUntil([&] { return screen->rows().size() == 2; }));

    // Refuses the clearing of the sheet. The queue is emptied all the same, so the reset ends half
    // done: q1 is gone and t1 remains.
    cloud.server().addFault("POST", ":clear", Fault{Fault::Kind::Status, 400}, -1);
    screen->resetLogbook();
    answer(true);
    // The confirmation has been answered, so the dialog waited for here is the one that reports
    // the failure.
    const auto failed = waitForDialog();
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->data.value(QStringLiteral("title")).toString(), QStringLiteral("Reset failed"));
    EXPECT_EQ(failed->data.value(QStringLiteral("message")).toString(),
              QStringLiteral("Couldn't reset the logbook: Something went wrong."));
    // The fault carries no message of its own, so the fake server's general text is looked for. It
    // belongs in the report, while the dialog's message stays general.
    EXPECT_TRUE(failed->data.value(QStringLiteral("error")).value<ErrorDetail>().report(QStringLiteral("Reset logbook"))
                    .contains(QStringLiteral("Injected failure")));
    EXPECT_TRUE(queue->readAll(id).trips.isEmpty());
    EXPECT_EQ(sheetIds(id), QStringList{"t1"});
    // The screen has to read its trips again after the failure: from two rows down to t1, which
    // comes from the sheet and so is not pending.
    ASSERT_TRUE(waitUntil([&] {
        return screen->rows().size() == 1 && screen->rows().front().id == QLatin1String("t1")
               && !screen->rows().front().pending;
    }));
}

// The cashbook's old logbook tab could not be copied in full: the logbook says so until a
// later opening has finished the copy.
TEST_F(LogbookScreenTest, AnUnfinishedCopyOfTheOldTabIsSaidUntilItIsDone)
{
    // The old tab as it would stand in the cashbook: the header row, then one trip of 500 to 530
    // with the id old-1, by which the copy is recognised later.
    QList<QStringList> oldRows{LogbookTrip::headers()};
    oldRows << QStringList{"2024-11-02", "500", "530", "30", "business", "Old trip", "1730000000000", "old-1"};
    // Swaps the project's cashbook for one that has an old logbook tab. This must come before the
    // first opening, as open() copies the workspace into the overrides.
    workspace.spreadsheetId = sheets->addSpreadsheet(QStringLiteral("Plumquill"),
                                                     {{QStringLiteral("FY 2024-25"), {{"Date"}}}, {LogbookTrip::tabTitle, oldRows}},
                                                     workspace.rootFolderId);
    // The copy appends to the new logbook, so refusing appends stops it while everything else
    // about the opening works.
    cloud.server().addFault("POST", ":append", Fault{Fault::Kind::Status, 400}, -1);
    openWithUnit();
    QString note = LogbookSpreadsheetResolver::oldTabUnfinishedText;
    // The screen shows the resolver's text without its last character, so the expected text is cut
    // in the same way.
    note.chop(1);
    ASSERT_TRUE(waitUntil([&] { return screen->queueNote() == note; }));
    EXPECT_TRUE(sheetIds(logbookId()).isEmpty());

    cloud.server().clearFaults();
    // Builds a new harness and with it new providers, so the copy is tried again from the start;
    // reopen() would keep the same container.
    open(); // the app opened again
    ASSERT_TRUE(settled());
    ASSERT_TRUE(waitUntil([&] { return screen->rows().size() == 1; }));
    EXPECT_EQ(screen->queueNote(), QString());
    EXPECT_EQ(sheetIds(logbookId()), QStringList{"old-1"});
    // After a full copy the old tab is kept in the cashbook under another title, still in last
    // place, so the user's data is not removed.
    EXPECT_EQ(sheets->tabTitles(workspace.spreadsheetId).last(), LogbookSpreadsheetResolver::oldTabTitle);
}

// An outage fails the copy of the old tab and the taking back of its marks: the next run copies
// the trip again and the logbook names it.
TEST_F(LogbookScreenTest, ATripOfTheOldTabCopiedAgainIsNamed)
{
    QList<QStringList> oldRows{LogbookTrip::headers()};
    oldRows << QStringList{"2024-11-02", "500", "530", "30", "business", "Old trip", "1730000000000", "old-1"};
    workspace.spreadsheetId = sheets->addSpreadsheet(QStringLiteral("Plumquill"),
                                                     {{QStringLiteral("FY 2024-25"), {{"Date"}}}, {LogbookTrip::tabTitle, oldRows}},
                                                     workspace.rootFolderId);
    cloud.server().addFault("POST", ":append", Fault{Fault::Kind::Status, 503}, -1);
    // The append named in the match aims this fault at the batch update that goes with the failed
    // copy, the one that takes the marks back. The marks stay in the old tab, and the next run
    // cannot tell whether the trip was copied.
    cloud.server().addFault(fake::FaultMatch{"POST", workspace.spreadsheetId + "/values:batchUpdate", {},
                                             std::pair{QByteArray("POST"), QString(":append")}},
                            Fault{Fault::Kind::Status, 503}, -1);
    openWithUnit();
    QString note = LogbookSpreadsheetResolver::oldTabUnfinishedText;
    note.chop(1);
    ASSERT_TRUE(waitUntil([&] { return screen->queueNote() == note; }));
    EXPECT_TRUE(sheetIds(logbookId()).isEmpty());

    cloud.server().clearFaults();
    open(); // the app opened again
    ASSERT_TRUE(settled());
    ASSERT_TRUE(waitUntil([&] { return screen->rows().size() == 1; }));
    // Names the trip as the user knows it: 2024-11-02 with the day first, its description, and its
    // readings with one decimal.
    note = LogbookSpreadsheetResolver::oldTabCopiedAgainText({QStringLiteral("02/11/2024 Old trip (500.0 → 530.0)")});
    note.chop(1);
    EXPECT_EQ(screen->queueNote(), note);
    // The trip is in the sheet once only, as the first append never landed. The note is still
    // right to name it, because the marks alone cannot show that.
    EXPECT_EQ(sheetIds(logbookId()), QStringList{"old-1"});
    EXPECT_EQ(sheets->tabTitles(workspace.spreadsheetId).last(), LogbookSpreadsheetResolver::oldTabTitle);
}

// Runs the form over an open logbook. The unit prompt is left unanswered here, and the form then
// works in kilometres.
struct TripFormTest : LogbookFixture
{
    void SetUp() override
    {
        LogbookFixture::SetUp();
        open(); // the logbook keeps the providers the form reads alive
        // Called for its wait: the logbook's spreadsheet has to be found before a form can save to
        // it.
        logbookId();
    }
    // The save ended: the form closed (its page popped) or it shows an error.
    bool saveEnded(size_t pagesBefore)
    {
        // Take pagesBefore after openForm() and before save(), or the comparison is with the wrong
        // stack. A false result means that neither end came in time.
        return waitUntil([&] { return harness->router.pages().size() < pagesBefore || !form->errorText().isEmpty(); });
    }
    void fill(const QString &start, const QString &end, const QString &description)
    {
        // Hands over the texts as a user would type them; checking and parsing are left to save().
        form->setStartText(start);
        form->setEndText(end);
        form->setDescription(description);
    }
};

TEST_F(TripFormTest, ValidationComesBeforeTheQuestion)
{
    // A new trip with 1000 as the last finish: the form fills in the start reading with one
    // decimal and shows the hint that it did so.
    openForm(std::nullopt, 1000);
    EXPECT_EQ(form->title(), QStringLiteral("Add Trip"));
    EXPECT_EQ(form->startText(), QStringLiteral("1000.0"));
    EXPECT_TRUE(form->showPrefillHint());
    EXPECT_EQ(form->startLabel(), QStringLiteral("Start (km) *"));
    struct Case
    {
        const char *start, *end, *description, *error;
    };
    // The cases also fix the order of the checks. "abc" with no finish is reported as not a
    // number, so what was typed is checked before what is missing. Thousands separators and
    // exponents are refused, and a description of spaces counts as none.
    const Case cases[] = {
        {"", "1200", "Meeting", "Enter both odometer readings."},
        {"1000.5", "999", "Meeting", "Finish odometer must be the same or higher than start."},
        {"1000", "1,200", "Meeting", "Finish odometer must be a number, such as 12345 or 12345.6."},
        {"1e3", "2000", "Meeting", "Start odometer must be a number, such as 12345 or 12345.6."},
        {"abc", "", "Meeting", "Start odometer must be a number, such as 12345 or 12345.6."},
        {"1000", "", "Meeting", "Enter both odometer readings."},
        {"1000", "1200", "   ", "Add a short description of the trip."},
    };
    // One form serves all the cases, so each save has to replace the error left by the one before.
    for (const Case &c : cases) {
        fill(QString::fromUtf8(c.start), QString::fromUtf8(c.end), QString::fromUtf8(c.description));
        form->save();
        EXPECT_EQ(form->errorText(), QString::fromUtf8(c.error)) << c.start << " " << c.end;
        EXPECT_TRUE(harness->messages.pendingDialogs().empty());
    }

    // Spaces around a reading are ignored, and a finish equal to the start is allowed: 1000 to
    // 1000 gives the 0.0 km in the question.
    fill(QStringLiteral(" 1000 "), QStringLiteral("1000"), QStringLiteral("Meeting"));
    form->save();
    const auto question = waitForDialog();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->data.value(QStringLiteral("title")).toString(), QStringLiteral("Confirm trip"));
    EXPECT_EQ(question->data.value(QStringLiteral("message")).toString(),
              QStringLiteral("You traveled 0.0 km for Business. Is this correct?"));
    harness->messages.answer(question->id, false);
    // Nothing is expected to happen after a "no", so there is no condition to wait for. The short
    // run of the event loop gives a save started by mistake the time to show itself.
    processEventsFor(milliseconds(20));
    EXPECT_EQ(form->errorText(), QString());
    EXPECT_FALSE(form->saving());
    EXPECT_TRUE(sheetIds(logbookId()).isEmpty());
}

TEST_F(TripFormTest, ANewTripGoesToTheSheetOrTheQueueButOtherFailuresAreShown)
{
    const QString id = logbookId();
    struct Case
    {
        const char *name;
        std::optional<Fault> fault;
        bool inSheet, queued, formOpen;
    };
    // Failures that may pass, such as 503, 429 or a lost connection, put the trip in the queue and
    // close the form. A 400 would fail again on every retry, so it is not queued and the form
    // stays open with the error.
    const Case cases[] = {
        {"online", std::nullopt, true, false, false},
        {"server busy", Fault{Fault::Kind::Status, 503}, false, true, false},
        {"rate limited", Fault{Fault::Kind::Status, 429}, false, true, false},
        {"connection dropped", Fault{Fault::Kind::DropBeforeApply}, false, true, false},
        {"refused", Fault{Fault::Kind::Status, 400, QStringLiteral("Invalid data")}, false, false, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        cloud.server().clearFaults();
        if (c.fault)
            cloud.server().addFault("POST", ":append", *c.fault, -1);
        openForm();
        const size_t before = harness->router.pages().size();
        // A new description for each case, because the sheet and the queue keep the trips of
        // earlier ones and the searches below go by description.
        const QString description = QStringLiteral("Trip %1").arg(++n);
        fill(QStringLiteral("100"), QStringLiteral("110"), description);
        form->pickDate(QDate(2025, 3, 4).startOfDay());
        form->save();
        answer(true);
        ASSERT_TRUE(saveEnded(before)) << c.name;
        const bool open = harness->router.pages().size() == before;
        EXPECT_EQ(open, c.formOpen) << c.name;
        if (open) {
            // The server's text only in the report.
            EXPECT_EQ(form->errorText(), QStringLiteral("Couldn't save this trip: Something went wrong.")) << c.name;
            EXPECT_TRUE(form->errorDetail().report(QStringLiteral("Save trip")).contains(c.fault->message)) << c.name;
            EXPECT_FALSE(form->saving());
            // The refused form is still on the stack; taking its page off leaves the stack as a
            // closed form would.
            harness->router.pop();
        } else if (c.queued) {
            EXPECT_EQ(harness->messages.snackText(), TripFormController::savedOnDeviceMessage) << c.name;
        }
        bool found = false;
        for (const LogbookTrip &t : queue->readAll(id).trips)
            found = found || t.description == description;
        EXPECT_EQ(found, c.queued) << c.name;
        // Looks through every row of the tab, summary rows included; value() gives an empty text
        // where a row is short. Column 5 is the description and column 0 the date picked above.
        const QList<QStringList> rows = sheets->displayedRows(id, LogbookTrip::tabTitle);
        bool inSheet = false;
        for (const QStringList &row : rows)
            inSheet = inSheet || (row.value(5) == description && row.value(0) == QStringLiteral("2025-03-04"));
        EXPECT_EQ(inSheet, c.inSheet) << c.name;
    }
}

TEST_F(TripFormTest, AQueueThatCannotBeWrittenIsAnErrorNotASave)
{
    // The queue's folder would have to be made inside a plain file (no permission check
    // stops root, so a read-only folder would not do).
    QFile blocker(local.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Works although the store was made in SetUp(), since the store asks for the folder through a
    // callback that reads this field.
    queueFolder = local.filePath(QStringLiteral("blocker/data"));
    // Keeps the trip out of the sheet, so the form has to fall back on the queue, which cannot be
    // written either.
    cloud.server().addFault("POST", ":append", Fault{Fault::Kind::Status, 503}, -1);
    openForm();
    const size_t before = harness->router.pages().size();
    fill(QStringLiteral("100"), QStringLiteral("110"), QStringLiteral("Meeting"));
    form->save();
    answer(true);
    ASSERT_TRUE(saveEnded(before));
    EXPECT_FALSE(form->saving());
    EXPECT_TRUE(form->errorText().startsWith(QStringLiteral("Couldn't save this trip: Couldn't save the trip on this device")));
    // The user must not be told that the trip is saved on the device when it is in neither place.
    EXPECT_NE(harness->messages.snackText(), TripFormController::savedOnDeviceMessage);
    EXPECT_EQ(harness->router.pages().size(), before);
}

TEST_F(TripFormTest, AnEditOfAChangedRowKeepsTheFormOpen)
{
    const QString id = logbookId();
    auto tracking = harness->container.read(logbookTrackingServiceProvider);
    test::waitFor(tracking->addTrip(id, trip(QStringLiteral("t1"), 100, 130)));
    // Read back from the sheet, so the form holds the trip as the sheet has it, which is what a
    // later change is compared with.
    const LogbookTrip opened = test::waitFor(tracking->listTrips(id)).first();
    openForm(opened);
    const size_t before = harness->router.pages().size();
    EXPECT_EQ(form->title(), QStringLiteral("Edit Trip"));
    EXPECT_EQ(form->endText(), QStringLiteral("130.0"));
    EXPECT_FALSE(form->showPrefillHint());
    // F9 is the description of the first trip, since trips start at row 9. The user edits the
    // finish, so a change to another cell of the same row is enough to stop the save.
    sheets->setCells(id, LogbookTrip::tabTitle, QStringLiteral("F9"), {{"Changed elsewhere"}});
    form->setEndText(QStringLiteral("140"));
    form->save();
    answer(true);
    ASSERT_TRUE(saveEnded(before));
    EXPECT_FALSE(form->saving());
    EXPECT_EQ(form->errorText(), QStringLiteral("Couldn't save this trip: This trip was changed elsewhere since it was "
                                                "opened. Close this without saving, reload it, and try your change again."));
    // The typed finish stays in the form, so the user does not lose it.
    EXPECT_EQ(form->endText(), QStringLiteral("140"));
    EXPECT_TRUE(queue->readAll(id).trips.isEmpty()) << "edits are never queued";
    // C9 is the finish reading: still 130, so the refused edit wrote nothing over the other
    // change.
    EXPECT_EQ(sheets->displayed(id, LogbookTrip::tabTitle, QStringLiteral("C9")), QStringLiteral("130"));
}

} // namespace
} // namespace pq::test
