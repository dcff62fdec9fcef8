/*
 * Drives ReceiptsRepository through saves, listings, duplicate checks and deletes, and judges them
 * by the cells left in the sheet, the requests in the server's journal, the log lines and the
 * error the caller gets. A typical test seeds a cashbook, arms a fault or a callback that edits
 * the sheet while a request is on its way, runs the call and compares the tab. Faults meant for a
 * later request are armed from inside a callback, so that earlier requests get through. A second
 * makeCashbook in a test starts a new spreadsheet, while journal, faults and log carry over unless
 * cleared.
 */
#include "receipts_repository_fixture.h"

#include "services/reference_lists/category_column_service.h"

#include <QRandomGenerator>

namespace pq {

// With a year starting in July, 1 August 2024 belongs to FY2024-25, which the book lacks, so one
// append has to create the tab, protect its header, hide the app's own columns and write the row.
TEST_F(ReceiptsRepositoryTest, FirstEntryOfANewYearCreatesTheTab)
{
    const auto layout = defaultLayout(QStringLiteral("GST"));
    makeCashbook({{"Invoices", {{"Invoice"}}}, {"FY2023-24", {headerOf(layout)}}, {"Notes", {{"n"}}}});

    const auto entry = entryOn(QDate(2024, 8, 1), 12.5, QStringLiteral("Shell"));
    append(entry);

    const QString tab = QStringLiteral("FY2024-25");
    // The new tab stands after the earlier year and before Invoices, not at the end of the book.
    EXPECT_EQ(sheets->tabTitles(cashbookId), (QStringList{"FY2023-24", tab, "Invoices", "Notes"}));
    const auto rows = sheets->displayedRows(cashbookId, tab);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0), headerOf(layout));
    EXPECT_EQ(rows.at(1).at(ReceiptRowMapper::rowIdColumnIndex(layout) - 1), entry.rowId);

    const auto protectedRanges = sheets->protectedRanges(cashbookId, tab);
    ASSERT_EQ(protectedRanges.size(), 1u);
    // Sheet ranges count from 0 and leave out the end, so 0 to 1 is the header row alone.
    EXPECT_EQ(protectedRanges[0]["range"]["startRowIndex"], 0);
    EXPECT_EQ(protectedRanges[0]["range"]["endRowIndex"], 1);
    EXPECT_EQ(protectedRanges[0]["warningOnly"], true);

    QList<int> expectedHidden;
    // The mapper's columns count from 1 and include the last one, whereas the hidden columns are
    // reported from 0, hence the c - 1.
    for (int c = ReceiptRowMapper::appUseSectionStartColumn(layout); c <= ReceiptRowMapper::totalColumnCount(layout); ++c)
        expectedHidden << c - 1;
    EXPECT_EQ(sheets->hiddenColumns(cashbookId, tab), expectedHidden);

    EXPECT_EQ(list(tab), QList<ReceiptEntry>{entry});
    // The second entry of the year goes under the first without touching the tab's structure.
    const auto second = entryOn(QDate(2025, 1, 2), 3, QStringLiteral("Bunnings"));
    append(second);
    EXPECT_EQ(list(tab), (QList<ReceiptEntry>{entry, second}));
    // Still one protection: an append to a finished tab must not run the tab setup again.
    EXPECT_EQ(sheets->protectedRanges(cashbookId, tab).size(), 1u);
}

// The row is written but the answer to the append is dropped. The repository must look for the row
// id in the tab instead of sending the row again, and report success when it finds it.
TEST_F(ReceiptsRepositoryTest, AppendReconcilesLostResponse)
{
    const auto layout = defaultLayout(QStringLiteral("GST"));
    makeCashbook({{"FY2023-24", {headerOf(layout)}}});
    const auto entry = entryOn(QDate(2024, 3, 3), 12.5, QStringLiteral("Shell"), QStringLiteral("row-lost"));

    // DropAfterApply carries the request out first and then drops the connection.
    cloud.server().addFault("POST", ":append", Fault{Fault::Kind::DropAfterApply});
    append(entry);

    // One POST shows that the row was found by reading. A second one would have stored the receipt
    // twice.
    EXPECT_EQ(requestCount(":append", "POST"), 1);
    EXPECT_EQ(list("FY2023-24"), QList<ReceiptEntry>{entry});
    // The number of lines is checked before at() is used, and the whole log is printed if it
    // differs.
    ASSERT_EQ(log.lines.size(), 2) << log.lines.join('\n').toStdString();
    EXPECT_TRUE(log.lines.at(0).startsWith("Append: lost response ("));
    EXPECT_TRUE(log.lines.at(0).endsWith(") — checking \"FY2023-24\" for RowId row-lost"));
    EXPECT_EQ(log.lines.at(1), "Append: RowId row-lost found at row 2 — append had actually succeeded");
}

// The counterpart to the lost answer: the request is dropped before it takes effect, so the
// look-up finds no row and the caller must get the failure. The append is still not sent a second
// time.
TEST_F(ReceiptsRepositoryTest, AppendThatNeverArrivedFailsWithItsOwnError)
{
    const auto layout = defaultLayout(QStringLiteral("GST"));
    makeCashbook({{"FY2023-24", {headerOf(layout)}}});
    const auto entry = entryOn(QDate(2024, 3, 3), 12.5, QStringLiteral("Shell"), QStringLiteral("row-gone"));

    cloud.server().addFault("POST", ":append", Fault{Fault::Kind::DropBeforeApply});
    EXPECT_ANY_THROW(append(entry));
    EXPECT_EQ(requestCount(":append", "POST"), 1);
    EXPECT_TRUE(list("FY2023-24").isEmpty());
    ASSERT_EQ(log.lines.size(), 2);
    EXPECT_EQ(log.lines.at(1), "Append: RowId row-gone not found — genuinely failed");
}

// A 503 is an answer, so the append's outcome is not treated as lost: the error goes straight to
// the caller without a look-up or a log line.
TEST_F(ReceiptsRepositoryTest, AppendRefusedByTheServerIsNotReconciled)
{
    const auto layout = defaultLayout(QStringLiteral("GST"));
    makeCashbook({{"FY2023-24", {headerOf(layout)}}});
    cloud.server().addFault("POST", ":append", Fault{Fault::Kind::Status, 503, QStringLiteral("Backend busy")});
    const int readsBefore = requestCount("/values/", "GET");
    try {
        append(entryOn(QDate(2024, 3, 3), 1, QStringLiteral("X")));
        FAIL() << "append succeeded";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.status(), 503);
    }
    EXPECT_TRUE(log.lines.isEmpty());
    // Nothing was read after the refused append: no reconciling look-up.
    const auto &journal = cloud.server().journal();
    // Splits the journal at the append. Reads before it belong to finding the tab's layout and are
    // expected, so only what follows is searched for a GET.
    const auto appendAt = std::find_if(journal.begin(), journal.end(),
                                       [](const fake::FakeRequest &r) { return r.path.contains(":append"); });
    ASSERT_NE(appendAt, journal.end());
    EXPECT_TRUE(std::none_of(appendAt, journal.end(), [](const fake::FakeRequest &r) { return r.method == "GET"; }));
    // Reads did take place during this call, so the absence of a GET after the append is a finding
    // and not just an empty journal.
    EXPECT_GT(requestCount("/values/", "GET"), readsBefore);
}

// Row ids make a save repeatable: an append whose id already stands in the tab succeeds and sends
// nothing.
TEST_F(ReceiptsRepositoryTest, AppendOfARowIdAlreadyInTheTabWritesNothing)
{
    // The earlier append of these entries landed, but its caller saw a failure and retries.
    const auto layout = defaultLayout(QStringLiteral("GST"));
    const auto first = entryOn(QDate(2024, 3, 3), 12.5, QStringLiteral("Shell"), QStringLiteral("row-1"));
    const auto second = entryOn(QDate(2024, 3, 4), 7, QStringLiteral("Ampol"), QStringLiteral("row-2"));
    makeCashbook({{"FY2023-24", {headerOf(layout), rowOf(first, layout), rowOf(second, layout)}}});

    struct Case
    {
        ReceiptEntry entry;
        std::optional<LedgerLayoutConfig> knownLayout;
        QString logLine;
    };
    // The look-up has to work both when append reads the layout itself and when the caller passes
    // one in. The entries sit in rows 2 and 3, below the header.
    const QList<Case> cases{
        {first, std::nullopt, "Append: RowId row-1 already at row 2 — not appended again"},
        {second, layout, "Append: RowId row-2 already at row 3 — not appended again"},
    };
    for (const auto &c : cases) {
        log.lines.clear();
        wait(repository->append(c.entry, referenceListsId, region, cashbookId, c.knownLayout));
        EXPECT_EQ(log.lines, QStringList{c.logLine});
    }
    // No append went out for either case, whatever its method.
    EXPECT_EQ(requestCount(":append"), 0);
    EXPECT_EQ(rowIdsIn("FY2023-24", layout), (QStringList{"row-1", "row-2"}));

    // A new row id is still appended.
    append(entryOn(QDate(2024, 3, 5), 1, QStringLiteral("X"), QStringLiteral("row-3")));
    EXPECT_EQ(rowIdsIn("FY2023-24", layout), (QStringList{"row-1", "row-2", "row-3"}));
}

// After a lost answer the reconciling read is itself retried with growing pauses, until it gets
// through or the next pause would pass the time limit. If it never gets through, the outcome stays
// unknown and the caller gets the read's error.
TEST_F(ReceiptsRepositoryTest, ReconcilingReadIsRetriedWithinItsTimeLimit)
{
    const auto layout = defaultLayout(QStringLiteral("GST"));
    makeCashbook({{"FY2023-24", {headerOf(layout)}}});
    // With the layout known in advance, the reads counted below are row look-ups and not reads of
    // the header.
    const std::optional<LedgerLayoutConfig> known = layout;

    // The append lands and its answer is lost; the look-ups that follow meet 503s.
    struct Case
    {
        QString rowId;
        int failedLookups; // -1: every look-up fails
        bool saved;
        int lookups;
    };
    // Look-ups at 0, 1, 3, 7 and 15 s: the next pause (16 s) would pass the 15 s limit.
    const QList<Case> cases{{"two-busy", 2, true, 3}, {"always-busy", -1, false, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rowId.toStdString());
        cloud.server().clearFaults();
        cloud.server().addFault("POST", ":append", Fault{Fault::Kind::DropAfterApply});
        // The busy answers are armed when the append arrives. Armed earlier, they would hit the
        // look-up that comes before the append.
        onFirstRequest(":append", [&] {
            cloud.server().addFault("GET", "/values/", Fault{Fault::Kind::Status, 503, QStringLiteral("Busy")},
                                    c.failedLookups);
        });
        const auto entry = entryOn(QDate(2024, 3, 3), 12.5, QStringLiteral("Shell"), c.rowId);
        // Baseline for the sum below: "two-busy" makes 1 + 3 + 1 = 5 reads and "always-busy" 1 + 5
        // + 0 = 6.
        const int readsBefore = requestCount("/values/", "GET");
        // Read from the manual clock, so this measures the pauses and not the test's real running
        // time.
        const milliseconds started = clock.monotonic();
        try {
            finishWithPauses(repository->append(entry, referenceListsId, region, cashbookId, known));
            EXPECT_TRUE(c.saved);
        } catch (const ApiException &e) {
            EXPECT_FALSE(c.saved);
            // The caller gets the 503 of the failed look-ups, since the append's own answer never
            // came.
            EXPECT_EQ(e.status(), 503);
        }
        // One look-up before the append, then the reconciling ones, then for a saved row the
        // check of the row under the header as stored.
        EXPECT_EQ(requestCount("/values/", "GET") - readsBefore, 1 + c.lookups + (c.saved ? 1 : 0));
        // Two busy answers cost pauses of 1 and 2 s, together 3 s. Without an end to them the
        // pauses are 1, 2, 4 and 8 s, which reaches 15 s exactly and must not go beyond.
        EXPECT_LE(clock.monotonic() - started, ReceiptsRepository::lookupTimeLimit);
    }

    // The caller's retry of the entry whose outcome stayed unknown finds it and writes nothing.
    cloud.server().clearFaults();
    const auto retried = entryOn(QDate(2024, 3, 3), 12.5, QStringLiteral("Shell"), "always-busy");
    wait(repository->append(retried, referenceListsId, region, cashbookId, known));
    EXPECT_EQ(rowIdsIn("FY2023-24", layout), (QStringList{"two-busy", "always-busy"}));
    // One append for each of the two cases; the retry found its row and added none.
    EXPECT_EQ(requestCount(":append", "POST"), 2);
}

// These three titles do not make up a header the mapper can read, so there is no telling which
// column a value belongs in. The save is refused before anything is written.
TEST_F(ReceiptsRepositoryTest, AppendRefusesATabWithoutARecognisableHeader)
{
    makeCashbook({{"FY2023-24", {{"Date", "Merchant", "Amount"}, {"01/01/2024", "x", "3"}}}});
    try {
        append(entryOn(QDate(2024, 3, 3), 1, QStringLiteral("X")));
        FAIL() << "append succeeded";
    } catch (const StateError &e) {
        // The message has to name the tab, so the user knows where to look.
        EXPECT_TRUE(e.message().contains("\"FY2023-24\"")) << e.message().toStdString();
    }
    EXPECT_EQ(requestCount(":append"), 0);
    EXPECT_EQ(sheets->displayedRows(cashbookId, "FY2023-24").size(), 2);
}

// Creating a year tab takes several requests, and a save can break off after any of them. The next
// save must take up the half-made tab and complete header, protection, hidden columns and position
// instead of refusing it or adding a second one.
TEST_F(ReceiptsRepositoryTest, AYearTabLeftUnfinishedIsFinishedByTheNextSave)
{
    const auto layout = defaultLayout(QStringLiteral("GST"));
    const QString tab = QStringLiteral("FY2024-25");
    // Expected hidden columns counted from 0, the same conversion as for a tab made in one go.
    QList<int> appColumns;
    for (int c = ReceiptRowMapper::appUseSectionStartColumn(layout); c <= ReceiptRowMapper::totalColumnCount(layout); ++c)
        appColumns << c - 1;

    // How the first save of the year failed after it had begun the tab.
    struct Case
    {
        const char *name;
        QByteArray method;
        QString path;
        Fault fault;
        int skip; // matching requests let through before the fault
    };
    const QList<Case> cases{
        {"answer to adding the tab lost", "POST", ":batchUpdate", Fault{Fault::Kind::DropAfterApply}, 0},
        {"header protection refused", "POST", ":batchUpdate", Fault{Fault::Kind::Status, 503}, 1},
        {"header row refused", "PUT", "/values/", Fault{Fault::Kind::Status, 503}, 0},
        {"answer to the header row lost", "PUT", "/values/", Fault{Fault::Kind::DropAfterApply}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new book whose FY2024-25 tab does not exist yet.
        makeCashbook({{"FY2023-24", {headerOf(layout)}}, {"Invoices", {{"Invoice"}}}});
        cloud.server().clearFaults();
        // Counts this case's matching requests. It is shared because the connection below stays in
        // place after the loop has moved on.
        auto seen = std::make_shared<int>(0);
        QObject::connect(&cloud.server(), &fake::LoopbackHttpServer::requestReceived, &cloud.server(),
                         [this, seen, c](const fake::FakeRequest &request) {
                             // The count goes up only for requests that match method and path.
                             // With skip 1 the first :batchUpdate passes and the second, which
                             // protects the header, is hit. Raising the counter to 1000 after the
                             // failed save keeps this handler from arming the fault again.
                             if (request.method == c.method && request.path.contains(c.path) && (*seen)++ == c.skip)
                                 cloud.server().addFault(c.method, c.path, c.fault);
                         });
        const auto entry = entryOn(QDate(2024, 8, 1), 12.5, QStringLiteral("Shell"));
        // The failing save may pause between its own attempts, so the clock has to be moved for
        // it.
        EXPECT_ANY_THROW(finishWithPauses(repository->append(entry, referenceListsId, region, cashbookId)));
        *seen = 1000;
        // The failed save must have left the tab behind, or the retry would just be making a new
        // one.
        ASSERT_EQ(sheets->tabTitles(cashbookId).count(tab), 1);

        // The retry of the same entry finishes the tab and saves it once.
        append(entry);
        const auto rows = sheets->displayedRows(cashbookId, tab);
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(rows.at(0), headerOf(layout));
        EXPECT_EQ(list(tab), QList<ReceiptEntry>{entry});
        const auto protectedRanges = sheets->protectedRanges(cashbookId, tab);
        // A retry may protect the header a second time, so more than one protection is accepted as
        // long as each covers row 1 alone.
        EXPECT_GE(protectedRanges.size(), 1u);
        for (const auto &range : protectedRanges) {
            EXPECT_EQ(range["range"]["startRowIndex"], 0);
            EXPECT_EQ(range["range"]["endRowIndex"], 1);
        }
        EXPECT_EQ(sheets->hiddenColumns(cashbookId, tab), appColumns);
        // The retry also has to leave the tab in its place between the earlier year and Invoices.
        EXPECT_EQ(sheets->tabTitles(cashbookId), (QStringList{"FY2023-24", tab, "Invoices"}));
    }
}

// Sets the limit to finishing a half-made tab: one that already holds rows of somebody's data is
// never given a header.
TEST_F(ReceiptsRepositoryTest, AYearTabWithRowsButNoReadableHeaderIsStillRefused)
{
    struct Case
    {
        const char *name;
        QList<QStringList> rows;
    };
    // Twenty-four empty rows and then one with content put that content in row 25. A check of the
    // first twenty rows alone would take this tab for an empty, unfinished one and write a header
    // into it.
    QList<QStringList> farDown(24);
    farDown << QStringList{"01/01/2024", "x", "3"};
    const QList<Case> cases{
        {"rows under an unknown header", {{"Date", "Merchant", "Amount"}, {"01/01/2024", "x", "3"}}},
        {"a row below the first twenty", farDown},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        makeCashbook({{"FY2023-24", c.rows}});
        const auto before = sheets->displayedRows(cashbookId, "FY2023-24");
        // 3 March 2024 lies before July, so it belongs to FY2023-24, the tab seeded here.
        EXPECT_THROW(append(entryOn(QDate(2024, 3, 3), 1, QStringLiteral("X"))), StateError);
        // The refusal has to come before any change, so both the cells and the protections are
        // compared.
        EXPECT_EQ(sheets->displayedRows(cashbookId, "FY2023-24"), before);
        EXPECT_TRUE(sheets->protectedRanges(cashbookId, "FY2023-24").empty());
    }
}

// Follows one lost read step by step on the manual clock: stall, timeout, a pause of exactly two
// seconds, second read. Another stall then shows that there is no third attempt.
TEST_F(ReceiptsRepositoryTest, LayoutReadIsRetriedOnceAfterTwoSeconds)
{
    const auto layout = defaultLayout(QStringLiteral("GST"));
    makeCashbook({{"FY2023-24", {headerOf(layout)}}});
    const QDateTime date(QDate(2024, 3, 3), QTime(0, 0));

    // The answer to the first read of the header rows stalls until the transport gives up.
    cloud.server().addFault("GET", "/values/", Fault{Fault::Kind::StallAfterHeaders});
    const int readsBefore = requestCount("/values/", "GET");
    // The outer optional tells whether the call has finished, the inner one is its result, which
    // may itself be empty when there is no layout.
    std::optional<std::optional<LedgerLayoutConfig>> result;
    // The lambda captures nothing and takes the task and the target as parameters. Parameters are
    // kept in the coroutine frame, whereas captures would be gone with the temporary lambda at the
    // first suspension.
    auto runner = [](QCoro::Task<std::optional<LedgerLayoutConfig>> t,
                     std::optional<std::optional<LedgerLayoutConfig>> *out) -> QCoro::Task<> {
        out->emplace(co_await std::move(t));
    }(repository->resolveLayoutForDate(date, referenceListsId, region, cashbookId), &result);

    // The clock may move only once this read's own idle timer runs; otherwise the advance would
    // time out an earlier request or nothing at all.
    ASSERT_TRUE(waitForStalledValuesRead(readsBefore + 1));
    clock.advance(HttpResponse::defaultIdleLimit);
    ASSERT_TRUE(waitForPendingDelay(milliseconds(2000)));
    // The loss is logged before the pause begins, so the line is there while the second read is
    // still to come.
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines.at(0).startsWith("Resolve layout: lost response (TimeoutException: "));
    EXPECT_TRUE(log.lines.at(0).endsWith(") — retrying once"));
    // Gives a retry that came too early real time to show itself, since the manual clock alone
    // would not reveal it.
    test::processEventsFor(milliseconds(50));
    EXPECT_FALSE(result); // nothing is read again before the two seconds have passed
    // One millisecond short of the pause: 1999 must not set off the read, and the 1 added below
    // makes it 2000.
    clock.advance(milliseconds(1999));
    test::processEventsFor(milliseconds(50));
    EXPECT_FALSE(result);
    clock.advance(milliseconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, layout);

    // When the second read is lost too, its failure is the result.
    cloud.server().addFault("GET", "/values/", Fault{Fault::Kind::StallAfterHeaders}, 2);
    // The first half's reads are in the journal too, so the count starts afresh from here.
    const int readsBeforeSecond = requestCount("/values/", "GET");
    std::exception_ptr failure;
    auto failing = [](QCoro::Task<std::optional<LedgerLayoutConfig>> t, std::exception_ptr *out) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            *out = std::current_exception();
        }
    }(repository->resolveLayoutForDate(date, referenceListsId, region, cashbookId), &failure);
    // The same sequence as above, but the two faults cover the first read and its repeat, so the
    // call has to end in the second failure.
    ASSERT_TRUE(waitForStalledValuesRead(readsBeforeSecond + 1));
    clock.advance(HttpResponse::defaultIdleLimit);
    ASSERT_TRUE(waitForPendingDelay(milliseconds(2000)));
    clock.advance(milliseconds(2000));
    ASSERT_TRUE(waitForStalledValuesRead(readsBeforeSecond + 2));
    clock.advance(HttpResponse::defaultIdleLimit);
    ASSERT_TRUE(test::waitUntil([&] { return failure != nullptr; }));
    // The caller can still tell from the exception that the answer was lost and not refused.
    EXPECT_TRUE(isLostResponse(failure));
    // One line from each half: the final failure goes to the caller and is not logged as another
    // retry.
    EXPECT_EQ(log.lines.size(), 2);
}

// The duplicate check repeats a lost read in the same way as the layout read, with its own wording
// in the log.
TEST_F(ReceiptsRepositoryTest, DuplicateCheckReadIsRetriedOnce)
{
    const auto layout = defaultLayout(QStringLiteral("GST"));
    const auto row = entryOn(QDate(2024, 3, 3), 12.5, QStringLiteral("Shell"), "r");
    makeCashbook({{"FY2023-24", {headerOf(layout), rowOf(row, layout)}}});
    // Matches the stored row by day and amount although the merchant differs.
    const QList<DuplicateCandidate> candidates{{12.5, row.date, QStringLiteral("Other")}};

    // With a known layout the only read is the data read.
    cloud.server().addFault("GET", "/values/", Fault{Fault::Kind::StallAfterHeaders});
    const int readsBefore = requestCount("/values/", "GET");
    std::optional<QList<QList<ReceiptEntry>>> result;
    // Written without captures for the same reason as in the layout test: the coroutine outlives
    // the lambda object.
    auto runner = [](QCoro::Task<QList<QList<ReceiptEntry>>> t, std::optional<QList<QList<ReceiptEntry>>> *out)
        -> QCoro::Task<> { out->emplace(co_await std::move(t)); }(
            repository->findDuplicatesForCandidates(candidates, std::optional<QString>(), std::optional(layout),
                                                    referenceListsId, region, cashbookId),
            &result);
    ASSERT_TRUE(waitForStalledValuesRead(readsBefore + 1));
    clock.advance(HttpResponse::defaultIdleLimit);
    ASSERT_TRUE(waitForPendingDelay(milliseconds(2000)));
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines.at(0).startsWith("Duplicate check: lost response (TimeoutException: "));
    clock.advance(milliseconds(2000));
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    // The outer list has one element per candidate, here one, and its inner list holds the stored
    // row.
    EXPECT_EQ(*result, QList<QList<ReceiptEntry>>{QList<ReceiptEntry>{row}});
}

// An entry is a duplicate when it falls on the candidate's day and either its amount agrees to the
// cent or its merchant is the same apart from case and surrounding blanks.
TEST_F(ReceiptsRepositoryTest, DuplicateCheck)
{
    const auto layout = defaultLayout(QStringLiteral("GST"));
    const QDate third(2024, 3, 3);
    // 12.504 and 12.50 are the same number of cents, so this one matches by amount although the
    // merchant is another.
    const auto centMatch = entryOn(third, 12.504, QStringLiteral("Caltex"), "cent");
    // The amount is far off, but "  sHELL " without its blanks and case is Shell.
    const auto sameMerchant = entryOn(third, 99.00, QStringLiteral("  sHELL "), "merchant");
    // Amount and merchant both agree with the first candidate, yet the day does not, which rules
    // it out.
    const auto nextDay = entryOn(third.addDays(1), 12.50, QStringLiteral("Shell"), "next-day");
    // Would match in every respect and is left out because its row id is passed as the one to
    // exclude, as when an entry is compared with the others while being edited.
    const auto excluded = entryOn(third, 12.50, QStringLiteral("Shell"), "excluded");
    const auto other = entryOn(third, 40, QStringLiteral("Ampol"), "other");
    // Rows are read back as the spreadsheet shows them, so 12.504 is written as 12.50.
    auto centMatchAsRead = centMatch;
    centMatchAsRead.amount = 12.5;
    const auto laterYear = entryOn(QDate(2024, 9, 9), 5, QStringLiteral("Shell"), "later-year");
    makeCashbook({{"FY2023-24",
                   {headerOf(layout), rowOf(centMatch, layout), rowOf(sameMerchant, layout), rowOf(nextDay, layout),
                    rowOf(excluded, layout), rowOf(other, layout)}},
                  {"FY2024-25", {headerOf(layout), rowOf(laterYear, layout)}}});

    // The second candidate's date leads to the FY2024-25 tab, where its 5.0 meets the stored 5.
    // The third falls on the day of "next-day" but shares neither its amount nor its merchant.
    const QList<DuplicateCandidate> candidates{
        {12.50, QDateTime(third, QTime(0, 0)), QStringLiteral("Shell")},
        {5.0, QDateTime(QDate(2024, 9, 9), QTime(0, 0)), QStringLiteral("Coles")},
        {1.0, QDateTime(QDate(2024, 3, 4), QTime(0, 0)), QStringLiteral("Nobody")},
    };
    // Coroutine arguments are named values of the exact parameter types (g++ 12).
    std::optional<QString> excludeRowId = QStringLiteral("excluded");
    std::optional<LedgerLayoutConfig> noLayout;
    const auto duplicates = wait(repository->findDuplicatesForCandidates(candidates, excludeRowId, noLayout,
                                                                         referenceListsId, region, cashbookId));
    // There is one list per candidate in the order given, so a candidate without duplicates still
    // has its empty list.
    ASSERT_EQ(duplicates.size(), 3);
    EXPECT_EQ(duplicates.at(0), (QList<ReceiptEntry>{centMatchAsRead, sameMerchant}));
    // Each candidate is looked up in the tab of its own financial year.
    EXPECT_EQ(duplicates.at(1), QList<ReceiptEntry>{laterYear});
    EXPECT_TRUE(duplicates.at(2).isEmpty());

    QList<DuplicateCandidate> none;
    // Without candidates the result is an empty list, not a list holding an empty one.
    EXPECT_TRUE(
        wait(repository->findDuplicatesForCandidates(none, excludeRowId, noLayout, referenceListsId, region, cashbookId))
            .isEmpty());
}

// A save's duplicate check reads the year tab once, header and rows together, and passes the
// layout on; its first append of a new row id then looks nothing up before writing.
TEST_F(ReceiptsRepositoryTest, DuplicateCheckReadsTheTabOnceAndAFirstAppendLooksNothingUp)
{
    // The stored tab already has this layout, so the check can return it for the append to use.
    const auto layout = defaultLayout(QStringLiteral("GST"));
    auto stored = entryOn(QDate(2024, 3, 3), 12.5, QStringLiteral("Shell"), QStringLiteral("stored"));
    stored.sourceFileId = QStringLiteral("file-1");
    makeCashbook({{"FY2023-24", {headerOf(layout), rowOf(stored, layout)}}});

    const int readsBefore = requestCount("/values/", "GET");
    // The amount and day match, so the single read below has to yield the layout, the duplicate
    // and the rows of the source file together.
    QList<DuplicateCandidate> candidates{{12.5, stored.date, QStringLiteral("Other")}};
    std::optional<QString> noExclusion;
    std::optional<LedgerLayoutConfig> noLayout;
    QString file = QStringLiteral("file-1");
    const DuplicateCheck check = wait(repository->checkForDuplicates(candidates, noExclusion, noLayout, file,
                                                                     referenceListsId, region, cashbookId));
    EXPECT_EQ(requestCount("/values/", "GET"), readsBefore + 1);
    EXPECT_EQ(check.layout, std::optional<LedgerLayoutConfig>(layout));
    EXPECT_EQ(check.duplicates, QList<QList<ReceiptEntry>>{QList<ReceiptEntry>{stored}});
    // The stored row is also reported because it came from the same source file, which is a
    // separate question from day, amount and merchant.
    EXPECT_EQ(check.rowsOfSourceFile, QList<ReceiptEntry>{stored});

    const auto entry = entryOn(QDate(2024, 3, 4), 3, QStringLiteral("Ampol"), QStringLiteral("new"));
    ReceiptEntry written = entry;
    std::optional<LedgerLayoutConfig> known = check.layout;
    // The -1 cannot equal the expected count, so an append that never arrived fails the check.
    int readsBeforeAppend = -1;
    onFirstRequest(":append", [&] { readsBeforeAppend = requestCount("/values/", "GET"); });
    // The last argument says this is the first append of a new row id, which lets the repository
    // leave out the look-up for an earlier copy. A retry must not claim this.
    wait(repository->append(written, referenceListsId, region, cashbookId, known, true));
    // The count taken when the append arrived still equals the one after the duplicate check, so
    // nothing was read in between.
    EXPECT_EQ(readsBeforeAppend, readsBefore + 1);
    // Once written, the row is checked under the header as stored: one read.
    EXPECT_EQ(requestCount("/values/", "GET"), readsBefore + 2);
    EXPECT_EQ(list("FY2023-24"), (QList<ReceiptEntry>{stored, entry}));

    // A missing tab has no layout to pass on.
    QList<DuplicateCandidate> nextYear{{1.0, QDateTime(QDate(2024, 9, 1), QTime(0, 0)), QStringLiteral("A")}};
    const DuplicateCheck none = wait(repository->checkForDuplicates(nextYear, noExclusion, noLayout, file,
                                                                    referenceListsId, region, cashbookId));
    EXPECT_EQ(none.layout, std::nullopt);
    // The candidate still gets its own, empty list.
    EXPECT_EQ(none.duplicates, QList<QList<ReceiptEntry>>{QList<ReceiptEntry>{}});
}

// Users may put title rows above the header. The header is then found further down, and the
// listing starts below it and passes over rows that are not entries.
TEST_F(ReceiptsRepositoryTest, ListingReadsBelowAHeaderFurtherDown)
{
    // A header in row 3, without a tax column and without the divider before the app's own
    // columns, differs from the default in everything the reader has to detect.
    auto layout = defaultLayout(std::nullopt);
    layout.hasAppUseDivider = false;
    layout.headerRow = 3;
    // A year that starts in January is named by a single number, so the tab is "2024" and not
    // "FY2023-24".
    setRegion(regionWith(1, QString()));
    const auto first = entryOn(QDate(2024, 5, 1), 7, QStringLiteral("A"));
    const auto second = entryOn(QDate(2024, 6, 1), 8, QStringLiteral("B"));
    makeCashbook({{"2024",
                   {{"Acme Plumbing cashbook"}, {"2024"}, headerOf(layout), rowOf(first, layout), {}, rowOf(second, layout),
                    {"not", "an", "entry"}}}});
    // The empty row between the entries does not end the listing, and the row of three loose words
    // is left out.
    EXPECT_EQ(list("2024"), (QList<ReceiptEntry>{first, second}));
    // A year without a tab is an empty list, not an error.
    EXPECT_TRUE(list("2023").isEmpty());

    const auto layoutRead = wait(repository->resolveLayoutForDate(QDateTime(QDate(2024, 1, 1), QTime(0, 0)),
                                                                  referenceListsId, region, cashbookId));
    // The layout read back includes the header's row number, on which later reads and writes
    // depend.
    EXPECT_EQ(layoutRead, layout);
}

// An income entry and the expenses carried with it share a group id, and looking them up returns
// the others of the group.
TEST_F(ReceiptsRepositoryTest, LinkedEntriesShareTheGroupId)
{
    const auto layout = defaultLayout(QStringLiteral("GST"));
    auto income = entryOn(QDate(2024, 3, 3), 100, QStringLiteral("Client"), "income");
    income.type = ReceiptType::income;
    income.category.clear();
    income.linkedReceiptGroupId = QStringLiteral("group-1");
    auto carried = entryOn(QDate(2024, 3, 3), 20, QStringLiteral("Client"), "carried");
    carried.linkedReceiptGroupId = QStringLiteral("group-1");
    auto unrelated = entryOn(QDate(2024, 3, 3), 20, QStringLiteral("Client"), "unrelated");
    unrelated.linkedReceiptGroupId = QStringLiteral("group-2");
    makeCashbook({{"FY2023-24", {headerOf(layout), rowOf(income, layout), rowOf(unrelated, layout), rowOf(carried, layout)}}});

    QString rowId = QStringLiteral("income");
    QString groupId = QStringLiteral("group-1");
    // The entry's own row id is passed so that it is left out of its group; "unrelated" stays out
    // because its group id differs.
    const auto linked = wait(repository->findLinkedEntries(income.date, rowId, groupId, referenceListsId, region,
                                                           cashbookId));
    EXPECT_EQ(linked, QList<ReceiptEntry>{carried});
}

// Rows are deleted by row id. An unknown id and an unknown tab each give their own message and
// change nothing.
TEST_F(ReceiptsRepositoryTest, DeleteRemovesOnlyThatRow)
{
    const auto layout = defaultLayout(QStringLiteral("GST"));
    const auto a = entryOn(QDate(2024, 3, 3), 1, QStringLiteral("A"), "a");
    const auto b = entryOn(QDate(2024, 3, 3), 2, QStringLiteral("B"), "b");
    const auto c = entryOn(QDate(2024, 3, 3), 3, QStringLiteral("C"), "c");
    makeCashbook({{"FY2023-24", {headerOf(layout), rowOf(a, layout), rowOf(b, layout), rowOf(c, layout)}}});

    deleteRow("b", "FY2023-24");
    EXPECT_EQ(list("FY2023-24"), (QList<ReceiptEntry>{a, c}));

    try {
        deleteRow("zzz", "FY2023-24");
        FAIL() << "delete succeeded";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), "No row with RowId \"zzz\" found in tab \"FY2023-24\".");
    }
    try {
        deleteRow("a", "FY1999-00");
        FAIL() << "delete succeeded";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), "Tab \"FY1999-00\" not found.");
    }
    EXPECT_EQ(list("FY2023-24"), (QList<ReceiptEntry>{a, c}));
}

// The row number must come from a read made right before the delete. One remembered from earlier
// would point at whatever another device has put there since.
TEST_F(ReceiptsRepositoryTest, DeleteRechecksTheRowRightBeforeDeleting)
{
    const auto layout = defaultLayout(QStringLiteral("GST"));
    const auto a = entryOn(QDate(2024, 3, 3), 1, QStringLiteral("A"), "a");
    const auto b = entryOn(QDate(2024, 3, 3), 2, QStringLiteral("B"), "b");
    const auto inserted = entryOn(QDate(2024, 3, 3), 9, QStringLiteral("Elsewhere"), "inserted");
    makeCashbook({{"FY2023-24", {headerOf(layout), rowOf(a, layout), rowOf(b, layout)}}});

    // Right before the rows are read for the delete (the tab read whole, with its header),
    // another device puts a row above "b".
    bool moved = false;
    QObject::connect(&cloud.server(), &fake::LoopbackHttpServer::requestReceived, &cloud.server(),
                     [&](const fake::FakeRequest &request) {
                         // The flag makes the edit happen on the first read alone. "b" stands in
                         // row 3 at first; writing from A3 puts the other device's row there and
                         // "b" into row 4.
                         if (!moved && request.method == "GET" && request.path.contains(QStringLiteral("/values/"))) {
                             moved = true;
                             sheets->setCells(cashbookId, "FY2023-24", "A3",
                                              {rowOf(inserted, layout), rowOf(b, layout)});
                         }
                     });
    deleteRow("b", "FY2023-24");
    // Without the edit having run, the comparison below would prove nothing.
    EXPECT_TRUE(moved);
    EXPECT_EQ(list("FY2023-24"), (QList<ReceiptEntry>{a, inserted}));
}

// Sheets deletes by row number, so a row that moves while the request is on its way can make the
// delete hit a neighbour. The repository has to notice this from what it reads afterwards, restore
// the wrong row and still remove the right one.
TEST_F(ReceiptsRepositoryTest, DeleteChecksItselfWhileAnotherDeviceMovesRows)
{
    const auto layout = defaultLayout(QStringLiteral("GST"));
    const auto a = entryOn(QDate(2024, 3, 3), 1, QStringLiteral("A"), "a");
    const auto b = entryOn(QDate(2024, 3, 3), 2, QStringLiteral("B"), "b");
    // A merchant that looks like a formula: put back carelessly, it would be calculated instead of
    // kept as text.
    const auto c = entryOn(QDate(2024, 3, 3), 3, QStringLiteral("=C+1"), "c");
    const auto d = entryOn(QDate(2024, 3, 3), 4, QStringLiteral("D"), "d");
    const auto x = entryOn(QDate(2024, 3, 3), 9, QStringLiteral("X"), "x");
    const QString tab = QStringLiteral("FY2023-24");

    // What the other device does the moment the delete request arrives, before it applies.
    struct Case
    {
        const char *name;
        std::function<void()> edit;
        QStringList expected; // row ids afterwards, in sheet order
    };
    const QList<Case> cases{
        {"nothing moves", [] {}, {"a", "c", "d"}},
        // The delete lands on "c", which moved up: it is put back (after the table) and "b"
        // is deleted again.
        {"row above deleted", [&] { sheets->deleteRows(cashbookId, tab, 2); }, {"d", "c"}},
        // The other device deletes "a" and "b" itself; this delete lands on "d", put back.
        {"row above and the target deleted",
         [&] {
             // Deleting row 2 twice takes out "a" and then "b". "c" is now in row 2 and "d" in row
             // 3, the row this delete was aimed at.
             sheets->deleteRows(cashbookId, tab, 2);
             sheets->deleteRows(cashbookId, tab, 2);
         },
         {"c", "d"}},
    };
    for (const auto &c_ : cases) {
        SCOPED_TRACE(c_.name);
        makeCashbook({{tab, {headerOf(layout), rowOf(a, layout), rowOf(b, layout), rowOf(c, layout), rowOf(d, layout)}}});
        onFirstRequest(":batchUpdate", c_.edit);
        // In the second case the request names row 3, where "b" stood. With "a" gone "b" is in row
        // 2 and "c" in row 3, so "c" is lost, restored below "d", and "b" removed by a second
        // delete, which leaves "d", "c".
        deleteRow("b", tab);
        EXPECT_EQ(rowIdsIn(tab, layout), c_.expected);
        // A row put back reads as it was, its merchant text still a text.
        const QList<ReceiptEntry> all{a, c, d, x};
        for (const auto &entry : list(tab))
            EXPECT_EQ(entry, all.at(QStringList({"a", "c", "d", "x"}).indexOf(entry.rowId)));
    }
}

// A delete whose outcome could not be learned fails for the caller even though the row is gone.
// Repeating it must then count as success, while the same request without such a history must
// report the missing row.
TEST_F(ReceiptsRepositoryTest, DeleteWhoseOutcomeWasUnknownIsDoneWhenTheRowIsGone)
{
    const auto layout = defaultLayout(QStringLiteral("GST"));
    const auto a = entryOn(QDate(2024, 3, 3), 1, QStringLiteral("A"), "a");
    const auto b = entryOn(QDate(2024, 3, 3), 2, QStringLiteral("B"), "b");
    const QString tab = QStringLiteral("FY2023-24");
    makeCashbook({{tab, {headerOf(layout), rowOf(a, layout), rowOf(b, layout)}}});

    // The delete lands, its answer is lost, and the check reads meet 503s until the time limit.
    cloud.server().addFault("POST", ":batchUpdate", Fault{Fault::Kind::DropAfterApply});
    // The reads are made to fail only once the delete has arrived, because the row has to be found
    // first. The count of -1 keeps them failing.
    onFirstRequest(":batchUpdate", [&] {
        cloud.server().addFault("GET", "/values/", Fault{Fault::Kind::Status, 503, QStringLiteral("Busy")}, -1);
    });
    const QString target = QStringLiteral("b");
    EXPECT_ANY_THROW(finishWithPauses(repository->deleteReceipt(referenceListsId, target, cashbookId, tab)));
    // The row really is gone, although the call above ended in an error.
    EXPECT_EQ(rowIdsIn(tab, layout), QStringList{"a"});

    // The retry finds no row "b": the first delete had worked.
    cloud.server().clearFaults();
    // Does not throw: the repository remembers that a delete of this row was left open. This
    // success settles it, so the repeat below is an ordinary delete of an unknown id.
    deleteRow("b", tab);
    EXPECT_EQ(rowIdsIn(tab, layout), QStringList{"a"});
    // A delete of a row id never seen still reports it missing.
    EXPECT_THROW(deleteRow("b", tab), StateError);

    // A lost answer within one call: the check read shows the row gone, so it is done.
    makeCashbook({{tab, {headerOf(layout), rowOf(a, layout), rowOf(b, layout)}}});
    cloud.server().addFault("POST", ":batchUpdate", Fault{Fault::Kind::DropAfterApply});
    // With the reads working again the lost answer is cleared up inside the call, and the caller
    // sees no error.
    deleteRow("b", tab);
    EXPECT_EQ(rowIdsIn(tab, layout), QStringList{"a"});
}

// Both ways of naming a year tab count as years, and tabs such as Invoices and Notes are left out.
TEST_F(ReceiptsRepositoryTest, YearLabelsNewestFirst)
{
    makeCashbook({{"2023", {}}, {"FY2024-25", {}}, {"Invoices", {}}, {"Notes", {}}});
    // Sorted by year and not by text or tab position: 2024-25 comes before 2023, although the book
    // has them the other way round.
    EXPECT_EQ(wait(repository->listFinancialYearLabels(cashbookId)), (QStringList{"FY2024-25", "2023"}));
}

// Year tabs go first, oldest to newest, then Invoices, then the remaining tabs in the order they
// had among themselves.
TEST_F(ReceiptsRepositoryTest, ReorderingPlacesYearTabsBeforeInvoicesWithOtherTabsBetween)
{
    makeCashbook({{"Notes", {}}, {"FY2025-26", {}}, {"Invoices", {}}, {"Summary", {}}, {"FY2023-24", {}},
                  {"Archive", {}}, {"FY2024-25", {}}});
    wait(repository->reorderFinancialYearTabs(cashbookId));
    EXPECT_EQ(sheets->tabTitles(cashbookId),
              (QStringList{"FY2023-24", "FY2024-25", "FY2025-26", "Invoices", "Notes", "Summary", "Archive"}));

    // Already in order: nothing is sent.
    const int before = requestCount(":batchUpdate");
    wait(repository->reorderFinancialYearTabs(cashbookId));
    // The tab order is compared before anything is sent, so a second run costs no write.
    EXPECT_EQ(requestCount(":batchUpdate"), before);

    // Failures are only logged.
    cloud.server().addFault("GET", "", Fault{Fault::Kind::Status, 500, QStringLiteral("Boom")});
    wait(repository->reorderFinancialYearTabs(cashbookId));
    // The two runs before this one logged nothing, and the failed one logs a line and does not
    // throw, since the order of tabs must not make a caller's work fail.
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines.at(0).startsWith("Tab order: failed for " + cashbookId + " — "));
    EXPECT_TRUE(log.lines.at(0).endsWith(" (tab order unaffected)"));
}

// Appends forty entries with random fields and expects each to read back equal, with texts chosen
// to look like formulas, numbers, dates or percentages to a spreadsheet.
TEST_F(ReceiptsRepositoryTest, RandomEntriesRoundTripThroughTheSpreadsheet)
{
    // With the year starting in January all dates below fall into the single tab "2024", which the
    // first append creates.
    setRegion(regionWith(1, QStringLiteral("VAT")));
    makeCashbook({{"Invoices", {}}});
    const QStringList texts{
        "Shell", "Café Zürich ☕", "=SUM(A1:A3)", "+44 20 7946", "-5", "@home", "'quoted", "007", "TRUE", "1/2",
        "7-11", "10%", "$12.50", "日本の店", "a, b", "Ünïcödé 🍕", "  padded  ", "=HYPERLINK(\"http://x\")", "",
        "line\nbreak"};
    auto *random = QRandomGenerator::global();
    auto pick = [&] { return texts.at(int(random->bounded(texts.size()))); };
    // Whole cents below max: cents(5000) draws from 0 to 499999 and gives 0.00 to 4999.99. More
    // decimals would not survive, as amounts are read back the way the sheet shows them.
    auto cents = [&](int max) { return double(random->bounded(max * 100)) / 100.0; };

    QList<ReceiptEntry> written;
    for (int i = 0; i < 40; ++i) {
        // 2024 is a leap year, so an offset of 0 to 365 covers 1 January to 31 December.
        ReceiptEntry e = entryOn(QDate(2024, 1, 1).addDays(int(random->bounded(366))), cents(5000), pick());
        e.type = random->bounded(4) == 0 ? ReceiptType::income : ReceiptType::expense;
        e.category = e.type == ReceiptType::income ? QString() : pick();
        // About a third of the expenses are split over categories. The single category is cleared
        // then, because the splits take its place.
        if (e.type == ReceiptType::expense && random->bounded(3) == 0) {
            e.category.clear();
            // Split and deduction values are not rounded to cents, unlike the amounts in visible
            // money columns, so these are drawn with all their decimals.
            e.categorySplits = {CategorySplit{"Fuel", random->generateDouble() * 100},
                                CategorySplit{pick(), 10.0}};
        }
        for (int k = int(random->bounded(4)); k > 0; --k)
            e.items << pick();
        if (random->bounded(2))
            e.deductions = {DeductionLine{pick(), random->generateDouble() * 10}, DeductionLine{"Whole", 3.0}};
        if (random->bounded(2)) {
            // A leading minus sign could make the sheet take the file id for a formula or number.
            e.sourceFileId = "-file_" + QString::number(i);
            e.processedFileId = e.sourceFileId;
        }
        if (random->bounded(2))
            e.linkedReceiptGroupId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        e.notes = pick();
        e.quantity = pick();
        e.taxAmount = cents(100);
        // The random part is in whole seconds, and adding i gives each entry its own milliseconds.
        // The cast comes before the multiplication because up to 100000000 times 1000 does not fit
        // into an int.
        e.createdAt = QDateTime::fromMSecsSinceEpoch(1700000000000 + qint64(random->bounded(100000000)) * 1000 + i)
                          .toLocalTime();
        append(e);
        written << e;
    }
    const auto read = list("2024");
    ASSERT_EQ(read.size(), written.size());
    // Rows are appended one after the other and listed in sheet order, so entries can be compared
    // by position.
    for (qsizetype i = 0; i < read.size(); ++i)
        EXPECT_EQ(read.at(i), written.at(i)) << read.at(i).toString().toStdString() << "\n"
                                             << written.at(i).toString().toStdString();
}

// Tax turned off while a new year's tab is made, then on again; two computers then save a
// receipt with a tax into that year, each reading the tab before either writes. One of them
// gives the tab its tax column, the other uses it, and every row reads back.
TEST_F(ReceiptsRepositoryTest, TwoDevicesGivingATabItsTaxColumnAtOnceAddOneColumn)
{
    const QString tab = QStringLiteral("FY2024-25");
    makeCashbook({{"FY2023-24", {headerOf(defaultLayout(QStringLiteral("GST")))}}, {"Invoices", {{"Invoice"}}}});
    // An empty tax name makes the first save of the year create its tab without a tax column.
    setRegion(regionWith(7, QString()));
    const auto off = entryOn(QDate(2024, 8, 1), 30, QStringLiteral("Servo"));
    append(off);
    // Makes sure the tab really starts without the tax column, or neither device would have one to
    // add.
    ASSERT_EQ(sheets->displayedRows(cashbookId, tab).value(0), headerOf(defaultLayout(std::nullopt)));

    setRegion(regionWith(7, QStringLiteral("GST")));
    auto mine = entryOn(QDate(2024, 8, 2), 16.5, QStringLiteral("Corner Store"));
    mine.taxAmount = 1.5;
    auto theirs = entryOn(QDate(2024, 8, 3), 44, QStringLiteral("Hardware Barn"));
    theirs.taxAmount = 4;
    // The second device has its own clients and repository, so the two share no memory and can
    // agree only through the spreadsheet.
    const auto other = otherDevice();

    // Each save's read of the tab is answered once both have asked: both find no tax column.
    cloud.server().addFault(fake::FaultMatch{"GET", "/" + cashbookId + "/values/", {}, {}}, Fault{Fault::Kind::Held}, 2);
    // Both saves have to be under way together, so they are started with a state each instead of
    // being waited for in turn.
    auto first = std::make_shared<test::detail::WaitState<LedgerLayoutConfig>>();
    auto second = std::make_shared<test::detail::WaitState<LedgerLayoutConfig>>();
    auto runFirst = test::detail::runInto(repository->append(mine, referenceListsId, region, cashbookId), first);
    auto runSecond =
        test::detail::runInto(other->repository->append(theirs, referenceListsId, region, cashbookId), second);
    // Two held reads mean both saves have asked for the tab and neither has seen it, so neither
    // can have added the column yet.
    ASSERT_TRUE(test::waitUntil([&] { return cloud.server().heldCount() == 2; }));
    EXPECT_FALSE(first->done || second->done);
    cloud.server().releaseHeld();
    ASSERT_TRUE(test::waitUntil([&] { return first->done && second->done; }));
    // An exception inside a save is stored in its state; rethrowing it makes the test fail with
    // the real reason.
    for (const auto &state : {first, second})
        if (state->error)
            std::rethrow_exception(state->error);

    const auto rows = sheets->displayedRows(cashbookId, tab);
    EXPECT_EQ(rows.value(0), headerOf(defaultLayout(QStringLiteral("GST")))) << rows.value(0).join(" | ").toStdString();
    // Header plus three entries: a row written for the narrower header and left behind would be a
    // fifth line or a wrong one.
    EXPECT_EQ(rows.size(), 4) << "no row stands under a header it was not written for";
    // Which device writes first is open, so the entries are compared by merchant and not by
    // position.
    QMap<QString, ReceiptEntry> read;
    for (const auto &entry : list(tab))
        read.insert(entry.merchant, entry);
    EXPECT_EQ(read, (QMap<QString, ReceiptEntry>{{off.merchant, off}, {mine.merchant, mine}, {theirs.merchant, theirs}}));
    const QStringList lines = log.lines + other->log.lines;
    // Exactly one of the two lost the race, and since it may be either, both logs are searched
    // together.
    EXPECT_EQ(lines.filter("was just given its tax column elsewhere — using it").size(), 1) << lines.join('\n').toStdString();
}

// A device that adds the tax column without claiming it (an older version) does so at the same
// time: the empty one of the two goes, and the row stands under the header that is left.
TEST_F(ReceiptsRepositoryTest, ATaxColumnAddedTwiceAtOnceIsKeptOnce)
{
    const QString tab = QStringLiteral("FY2024-25");
    makeCashbook({{"Invoices", {{"Invoice"}}}});
    setRegion(regionWith(7, QString()));
    const auto off = entryOn(QDate(2024, 8, 1), 30, QStringLiteral("Servo"));
    // Creates the tab without a tax column, so the next save has to add one.
    append(off);

    setRegion(regionWith(7, QStringLiteral("GST")));
    auto entry = entryOn(QDate(2024, 8, 2), 16.5, QStringLiteral("Corner Store"));
    entry.taxAmount = 1.5;
    // Where the tab's tax column goes: after Date and the seven visible columns.
    onFirstRequest(":batchUpdate", [&] { sheets->insertColumn(cashbookId, tab, 9, 1, QStringLiteral("GST")); });
    // The other device's column goes in when this save's own insert arrives, so for a moment the
    // tab has two columns titled GST.
    append(entry);

    EXPECT_EQ(sheets->displayedRows(cashbookId, tab).value(0), headerOf(defaultLayout(QStringLiteral("GST"))));
    // Both rows have to read back whole, including the one written before there was a tax column.
    EXPECT_EQ(list(tab), (QList<ReceiptEntry>{off, entry}));
    EXPECT_EQ(sheets->displayedRows(cashbookId, tab).size(), 3);
    // The clean-up runs once and names the number of extra columns. It takes out empty ones, so no
    // tax amount can be lost.
    EXPECT_EQ(log.lines.filter("has 1 more \"GST\" column(s) — removing the empty ones").size(), 1)
        << log.lines.join('\n').toStdString();
}

// A category column added from another view between a save's read of the tab and its write: the
// row, written for the header it read, is written again under the header as it is now.
TEST_F(ReceiptsRepositoryTest, ARowWrittenForAHeaderChangedMeanwhileStandsUnderTheNewOne)
{
    const QString tab = QStringLiteral("FY2023-24");
    const auto layout = defaultLayout(QStringLiteral("GST"));
    const auto stored = entryOn(QDate(2024, 3, 1), 7, QStringLiteral("Ampol"));
    auto entry = entryOn(QDate(2024, 3, 3), 12.5, QStringLiteral("Shell"));
    entry.taxAmount = 1.14;
    entry.notes = QStringLiteral("Trip to the yard");
    const auto other = otherDevice();
    // The category is added through the other device's clients, so this repository learns of it
    // only by reading the sheet.
    CategoryService categories(*other->sheets);
    CategoryColumnService columns(*other->sheets, categories, *other->repository);

    struct Case
    {
        const char *name;
        bool layoutReadBefore; // the save passes the layout its duplicate check read
        bool addedFromSettings;
    };
    const QList<Case> cases{
        {"added from the settings after the save's duplicate check", true, true},
        {"added while the append was on its way", true, false},
        {"added while the append was on its way after reading the tab itself", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        makeCashbook({{tab, {headerOf(layout), rowOf(stored, layout)}}});
        log.lines.clear();
        std::optional<LedgerLayoutConfig> known;
        if (c.layoutReadBefore) {
            // This layout is out of date by the time of the append, because the new column is
            // added after it was read.
            known = wait(repository->resolveLayoutForDate(entry.date, referenceListsId, region, cashbookId));
            ASSERT_EQ(known, layout);
        }
        // The index gives each case its own title, "Parking 0" to "Parking 2". The Reference Lists
        // file is shared by the cases, so a repeated name would already be there.
        const QString name = QStringLiteral("Parking ") + QString::number(&c - cases.data());
        if (c.addedFromSettings) {
            // Here the column is in place before the append starts; in the other two cases it goes
            // in when the append request arrives.
            ASSERT_TRUE(wait(columns.addCategory(name, referenceListsId, cashbookId)));
        } else {
            // Right after Tools, where adding a category puts it.
            onFirstRequest(":append", [&, name] { sheets->insertColumn(cashbookId, tab, 6, 1, name); });
        }
        // In the third case known is empty, so the append reads the layout itself and is overtaken
        // all the same. The true at the end marks a first append, so the check after the write is
        // what catches the change.
        wait(repository->append(entry, referenceListsId, region, cashbookId, known, true));

        const auto rows = sheets->displayedRows(cashbookId, tab);
        // Header, stored row and new row. A fourth would be the copy written for the old header.
        ASSERT_EQ(rows.size(), 3) << "no row stands under a header it was not written for";
        const QStringList header = rows.at(0);
        // Index 0 is Date, so the six titles from index 1 show the new column between Tools and
        // Income.
        EXPECT_EQ(header.mid(1, 6), (QStringList{"Merchant", "Items", "Fuel", "Tools", name, "Income"}));
        EXPECT_EQ(list(tab), (QList<ReceiptEntry>{stored, entry}));
        // The visible part as the user sees it: the amount under Fuel, the tax under GST.
        const QStringList row = rows.at(2);
        EXPECT_EQ(row.value(header.indexOf("Fuel")), "12.5");
        // The new category's cell must be empty: a row still laid out for the old header would
        // have its later values shifted by one from here on.
        EXPECT_EQ(row.value(header.indexOf(name)), "");
        EXPECT_EQ(row.value(header.indexOf("GST")), "1.14");
        EXPECT_EQ(row.value(header.indexOf("Notes")), "Trip to the yard");
        EXPECT_EQ(log.lines.filter("does not stand under the header of \"FY2023-24\" as it is now").size(), 1)
            << log.lines.join('\n').toStdString();
    }
}

// A write that fails once it has landed, under a header changed meanwhile: the save is not told
// it is saved until its row reads back under the header as it is, and it stands there once.
TEST_F(ReceiptsRepositoryTest, AFailedWriteUnderAChangedHeaderIsSavedOnlyOnceItReadsBack)
{
    const QString tab = QStringLiteral("FY2023-24");
    const auto layout = defaultLayout(QStringLiteral("GST"));
    struct Case
    {
        const char *name;
        Fault fault;
        bool firstCallSaves; // else the caller's retry does
    };
    const QList<Case> cases{
        {"answer lost", Fault{Fault::Kind::DropAfterApply}, true},
        {"error status after the row landed", Fault{Fault::Kind::StatusAfterApply, 503}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        makeCashbook({{tab, {headerOf(layout)}}});
        cloud.server().clearFaults();
        auto entry = entryOn(QDate(2024, 3, 3), 12.5, QStringLiteral("Shell"));
        entry.taxAmount = 1.14;
        // The column goes in at position 6, before Income, as the append arrives, so the row lands
        // laid out for a header that no longer holds.
        onFirstRequest(":append", [&] { sheets->insertColumn(cashbookId, tab, 6, 1, QStringLiteral("Parking")); });
        cloud.server().addFault("POST", ":append", c.fault);
        const std::optional<LedgerLayoutConfig> known = layout;
        if (c.firstCallSaves) {
            // A lost answer makes the repository look for the row. It finds it under the wrong
            // columns and has to write it again before it may report success.
            finishWithPauses(repository->append(entry, referenceListsId, region, cashbookId, known, true));
        } else {
            // The 503 is an answer, so this call fails at once, although the row landed and now
            // stands under the wrong columns.
            EXPECT_ANY_THROW(finishWithPauses(repository->append(entry, referenceListsId, region, cashbookId, known, true)));
            // The retry passes false because its row id may already be in the tab. The look-up
            // this brings finds the misplaced copy, which is replaced and not taken for a finished
            // save.
            finishWithPauses(repository->append(entry, referenceListsId, region, cashbookId, known, false));
        }
        EXPECT_EQ(list(tab), QList<ReceiptEntry>{entry});
        EXPECT_EQ(sheets->displayedRows(cashbookId, tab).size(), 2) << "the row stands once";
        EXPECT_EQ(requestCount(":append", "POST"), 2) << "the row written for the old header and again";
        // The count above is per case, so the journal must not carry over into the next one.
        cloud.server().clearJournal();
    }
}

// When the rounds run out, the user is told the receipt was not saved: no row of that save is
// left in the tab, and the words say what happened. "The columns kept changing" only when they
// did; a row that keeps reading back otherwise under an unchanged header says so.
TEST_F(ReceiptsRepositoryTest, ASaveWhoseRoundsRunOutLeavesNoRowOfItBehind)
{
    const QString tab = QStringLiteral("FY2023-24");
    const auto layout = defaultLayout(QStringLiteral("GST"));
    const auto stored = entryOn(QDate(2024, 3, 1), 7, QStringLiteral("Ampol"));
    struct Case
    {
        const char *name;
        bool headerMoves; // else a cell of the row is changed after every write
        QString words;
    };
    const QList<Case> cases{
        {"the header keeps changing", true,
         "The columns of tab \"FY2023-24\" kept changing while saving, so the receipt was not saved. Try again."},
        {"the row keeps reading back otherwise", false,
         "The receipt did not read back from tab \"FY2023-24\" as it was written, so it was not saved. Try again."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        makeCashbook({{tab, {headerOf(layout), rowOf(stored, layout)}}});
        auto entry = entryOn(QDate(2024, 3, 3), 12.5, QStringLiteral("Shell"));
        entry.taxAmount = 1.14;
        // Numbers the inserted columns, so that each gets a title of its own.
        int moves = 0;
        // The connection is kept so that it can be ended before the checks, which read the tab
        // themselves.
        const auto connection = QObject::connect(
            &cloud.server(), &fake::LoopbackHttpServer::requestReceived, &cloud.server(),
            [&](const fake::FakeRequest &request) {
                // Requests for the Reference Lists file are left alone; the interference is meant
                // for the cashbook.
                if (!request.path.contains(cashbookId))
                    return;
                // One more column goes in with each append, so every row lands under a header
                // newer than the one it was written for.
                if (c.headerMoves && request.method == "POST" && request.path.contains(":append")) {
                    sheets->insertColumn(cashbookId, tab, 6, 1, QStringLiteral("Parking ") + QString::number(++moves));
                } else if (!c.headerMoves && request.method == "GET" && request.path.contains("/values/")) {
                    const auto rows = sheets->displayedRows(cashbookId, tab);
                    for (qsizetype r = 0; r < rows.size(); ++r)
                        if (rows.at(r).contains(entry.rowId))
                            sheets->setCells(cashbookId, tab, "I" + QString::number(r + 1), {{"9.99"}});
                }
            });
        const std::optional<LedgerLayoutConfig> known = layout;
        try {
            finishWithPauses(repository->append(entry, referenceListsId, region, cashbookId, known, true));
            ADD_FAILURE() << "told saved";
        } catch (const AppException &e) {
            EXPECT_EQ(e.message(), c.words);
        }
        // The listing below is a read as well and would set off another edit if the handler were
        // still connected.
        QObject::disconnect(connection);
        // The row id is searched in all cells, because after columns have moved it need not be in
        // the id column.
        for (const auto &row : sheets->displayedRows(cashbookId, tab))
            EXPECT_FALSE(row.contains(entry.rowId)) << row.join(" | ").toStdString();
        EXPECT_EQ(list(tab).size(), 1) << "the stored row stays";
        // There are three rounds, each with one append, before the save gives up and takes its row
        // out.
        EXPECT_EQ(requestCount(":append", "POST"), 3);
        cloud.server().clearJournal();
    }
}

// A save takes out only the copies of its own row: a row another device deletes while the save
// takes its misplaced copy out stays deleted.
TEST_F(ReceiptsRepositoryTest, ASaveTakingItsRowOutNeverWritesBackAnotherDevicesDeletion)
{
    const QString tab = QStringLiteral("FY2023-24");
    const auto layout = defaultLayout(QStringLiteral("GST"));
    const auto deletedElsewhere = entryOn(QDate(2024, 3, 1), 7, QStringLiteral("Ampol"));
    const auto kept = entryOn(QDate(2024, 3, 2), 8, QStringLiteral("BP"));
    auto entry = entryOn(QDate(2024, 3, 3), 12.5, QStringLiteral("Shell"));
    entry.taxAmount = 1.14;
    // The other device's row is in row 2 and "kept" in row 3, so the misplaced copy of the entry
    // lands in row 4.
    makeCashbook({{tab, {headerOf(layout), rowOf(deletedElsewhere, layout), rowOf(kept, layout)}}});
    // The row lands one column off; the other device deletes its row the moment the save's
    // delete of that copy arrives.
    onFirstRequest(":append", [&] { sheets->insertColumn(cashbookId, tab, 6, 1, QStringLiteral("Parking")); });
    // Deleting row 2 moves "kept" and the misplaced copy up by one while the save's own delete is
    // on its way.
    onFirstRequest(":batchUpdate", [&] { sheets->deleteRows(cashbookId, tab, 2); });
    const std::optional<LedgerLayoutConfig> known = layout;
    finishWithPauses(repository->append(entry, referenceListsId, region, cashbookId, known, true));

    EXPECT_EQ(list(tab), (QList<ReceiptEntry>{kept, entry}));
    // deleteReceipt restores a neighbour it has hit, but a save must not: from the tab alone, a
    // row deleted elsewhere looks the same as one it removed itself.
    EXPECT_EQ(log.lines.filter("putting it back").size(), 0) << log.lines.join('\n').toStdString();
}

// A category column added on another device while the tax column's clean-up reads the tab: the
// clean-up deletes the empty extra tax column, never the column that moved into its place.
TEST_F(ReceiptsRepositoryTest, TheExtraTaxColumnsCleanUpFollowsAColumnMovedMeanwhile)
{
    const QString tab = QStringLiteral("FY2024-25");
    makeCashbook({{"Invoices", {{"Invoice"}}}});
    setRegion(regionWith(7, QString()));
    auto off = entryOn(QDate(2024, 8, 1), 30, QStringLiteral("Servo"));
    // A note in this row makes the Notes column non-empty, so deleting that column by mistake
    // would show in the listing.
    off.notes = QStringLiteral("Fleet card");
    append(off);

    setRegion(regionWith(7, QStringLiteral("GST")));
    auto entry = entryOn(QDate(2024, 8, 2), 16.5, QStringLiteral("Corner Store"));
    entry.taxAmount = 1.5;
    // An older device adds the tax column unclaimed as this one adds it; the read after this
    // one's insert is answered only once a "Parking" column went in before Income.
    onFirstRequest(":batchUpdate", [&] { sheets->insertColumn(cashbookId, tab, 9, 1, QStringLiteral("GST")); });
    // The last part of the match ties the fault to a :batchUpdate seen before, so the save's
    // opening read passes and the read after its insert is held.
    cloud.server().addFault(fake::FaultMatch{"GET", "/" + cashbookId + "/values/", {}, {{"POST", ":batchUpdate"}}},
                            Fault{Fault::Kind::Held}, 1);
    auto state = std::make_shared<test::detail::WaitState<LedgerLayoutConfig>>();
    // Started without waiting, because the sheet has to be edited while the save hangs on the held
    // read.
    auto run = test::detail::runInto(repository->append(entry, referenceListsId, region, cashbookId), state);
    ASSERT_TRUE(test::waitUntil([&] { return cloud.server().heldCount() == 1; }));
    // The new column moves Notes from position 8 to 9 and the two tax columns from 9 and 10 to 10
    // and 11. A clean-up that deleted position 9 as remembered would now take Notes.
    sheets->insertColumn(cashbookId, tab, 6, 1, QStringLiteral("Parking"));
    cloud.server().releaseHeld();
    ASSERT_TRUE(test::waitUntil([&] { return state->done; }));
    if (state->error)
        std::rethrow_exception(state->error);

    LedgerLayoutConfig expected = defaultLayout(QStringLiteral("GST"));
    // visibleColumns does not include Date, so index 4, after Merchant, Items, Fuel and Tools, is
    // the sheet's column 6.
    expected.visibleColumns.insert(4, CategoryColumnEntry{QStringLiteral("Parking")});
    EXPECT_EQ(sheets->displayedRows(cashbookId, tab).value(0), headerOf(expected));
    // Both entries reading back whole, the note and the tax included, shows that just the empty
    // tax column was removed.
    EXPECT_EQ(list(tab), (QList<ReceiptEntry>{off, entry}));
}

} // namespace pq
