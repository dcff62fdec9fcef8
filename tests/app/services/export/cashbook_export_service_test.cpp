/*
 * Runs the cashbook export from start to end against fake Sheets and Drive back ends and checks
 * the files it leaves behind. The fixture wires a real service to a harness and a manual clock,
 * then each test seeds receipts, plants earlier exports where needed, and runs `convert` through
 * `runWithClock`. That helper moves the clock whenever the export pauses, so long waits cost no
 * real time. Results are judged from the returned value, the fakes' files and cells, and the
 * server's request journal. Rows must be seeded before `convert`, since a year without any yields
 * no spreadsheet.
 */
#include "services/export/cashbook_export_service.h"

#include "app/features/cashbook/cashbook_fixture.h"
#include "base/exceptions.h"
#include "fakes/loopback_http_server.h"
#include "services/reference_lists/reference_lists_providers.h"

namespace pq::test {
namespace {

// The export's own pauses; the HTTP client's time limits are far longer and never fire here.
bool exportPausePending(const ManualClock &clock)
{
    const std::vector<milliseconds> delays = clock.pendingDelays();
    // Only the first pending delay is tested. The 5000 ms limit lies above the 1500 ms read-back
    // pause; a longer pause would go unnoticed here and end in `WaitTimeout`.
    return !delays.empty() && delays.front() <= milliseconds(5000);
}

// Runs the task to its end, moving the manual clock past each pause the task waits in.
template<typename T>
T runWithClock(QCoro::Task<T> task, ManualClock &clock)
{
    // Shared between the running coroutine and the loop below, which learns from it when the task
    // has finished and how.
    auto state = std::make_shared<detail::WaitState<T>>();
    auto runner = detail::runInto(std::move(task), state);
    while (!state->done) {
        // Wakes on either event, so the clock is never moved while an HTTP reply is still
        // outstanding; doing that could fire the client's own time limit. The 20 seconds are real
        // time and apply to each wait, not to the whole run.
        if (!waitUntil([&] { return state->done || exportPausePending(clock); }, std::chrono::seconds(20)))
            throw WaitTimeout();
        // The wait may have ended because the task finished, in which case there is no pause of
        // its own left to skip.
        if (!state->done)
            clock.advanceToNext();
    }
    // Checked before the value is read, because a failed task has none. Rethrowing lets a test use
    // `EXPECT_THROW` on the whole call.
    if (state->error)
        std::rethrow_exception(state->error);
    return std::move(*state->value);
}

struct CashbookExportServiceTest : CashbookFixture
{
    const QString label = QStringLiteral("FY2024-25");
    std::unique_ptr<CashbookExportService> service;

    void SetUp() override
    {
        CashbookFixture::SetUp();
        region.businessName = QStringLiteral("Harbour Plumbing");
        // Has to come before the container reads below, which go through `harness`.
        makeHarness(workspace);
        std::shared_ptr<ReceiptsRepository> receipts = harness->container.read(receiptsRepositoryProvider);
        std::shared_ptr<CategoryService> categories = harness->container.read(categoryServiceProvider);
        std::shared_ptr<CategoryBusinessPercentService> percentages =
            harness->container.read(categoryBusinessPercentServiceProvider);
        keep = {receipts, categories, percentages};
        // The service gets the same `clock` that tests hand to `runWithClock`; with another one
        // its pauses would never be seen or ended.
        service = std::make_unique<CashbookExportService>(*sheetsService, *driveService, *receipts, *categories,
                                                          *percentages, log, clock,
                                                          [] { return std::optional<QString>(); });
    }

    // An empty `cashbookId` selects the workspace's own spreadsheet.
    CashbookExportRequest request(QString cashbookId = {})
    {
        CashbookExportRequest r;
        r.accentColor = QColor(0x1e, 0x5a, 0x8c);
        r.financialYearLabel = label;
        r.taxSummaryColumns = {TaxSummaryColumn::totalSales, TaxSummaryColumn::collected, TaxSummaryColumn::paid,
                               TaxSummaryColumn::net};
        r.referenceListsSpreadsheetId = workspace.referenceListsSpreadsheetId;
        r.rootFolderId = workspace.rootFolderId;
        r.spreadsheetId = cashbookId.isEmpty() ? workspace.spreadsheetId : cashbookId;
        r.region = region;
        return r;
    }

    // An export made earlier for the project (and its year), shared by link.
    QString earlierExport(const QString &cashbookId)
    {
        // Link sharing is not set up here; a test that needs it adds the permission itself.
        const QString id = sheets->addSpreadsheet(QStringLiteral("Cashbook ") + label, {}, workspace.rootFolderId);
        // The tag ties the file to a label and a cashbook together, and `findCashbookExport` looks
        // it up by that pair.
        test::waitFor(driveService->tagAsCashbookExport(label, id, cashbookId));
        return id;
    }

    // Each row has a purpose: r1 looks like a formula, r2 carries both kinds of quotes, r3 would
    // lose its zeros if read as a number and has an unlisted category, and r4 is income. Their
    // dates put them on the August, September and October tabs.
    void seedYear()
    {
        appendRows({row("r1", QDate(2024, 8, 10), QStringLiteral("=IMPORTXML(\"http://x.example\",\"//a\")"), 12.5,
                        QStringLiteral("Fuel")),
                    row("r2", QDate(2024, 9, 1), QStringLiteral("Bob's \"Best\""), 40, QStringLiteral("Supplies")),
                    row("r3", QDate(2024, 9, 2), QStringLiteral("007"), 3, QStringLiteral("Gadgets")),
                    row("r4", QDate(2024, 10, 1), QStringLiteral("Client A"), 500, QStringLiteral("Income"),
                        ReceiptType::income)});
    }

    // Keeps shared ownership of the three objects after the local pointers in `SetUp` are gone, as
    // the service is given only dereferenced objects.
    std::vector<std::shared_ptr<void>> keep;
};

TEST_F(CashbookExportServiceTest, ExportsThirteenStyledTabsAndReplacesOnlyThisProjectsPreviousExport)
{
    seedYear();
    const QString otherProject = sheets->addSpreadsheet(QStringLiteral("Other cashbook"));
    const QString previous = earlierExport(workspace.spreadsheetId);
    drive->addPermission(previous, QStringLiteral("anyone"), QStringLiteral("reader"));
    // Same label but another cashbook, so a lookup by year alone would be caught.
    const QString otherProjects = earlierExport(otherProject);
    // Drops the requests made during setup, so the search below sees only those of the export.
    cloud.server().clearJournal();

    const CashbookExportResult result = runWithClock(service->convert(request()), clock);
    ASSERT_TRUE(result.spreadsheetId);
    const QString id = *result.spreadsheetId;
    EXPECT_FALSE(result.notice);

    EXPECT_EQ(drive->file(id)->name, QStringLiteral("Cashbook FY2024-25"));
    EXPECT_EQ(drive->file(id)->parents, QStringList{workspace.rootFolderId});
    EXPECT_EQ(sheets->tabTitles(id),
              (QStringList{"July", "August", "September", "October", "November", "December", "January", "February",
                           "March", "April", "May", "June", "Summary"}));
    for (const QString &tab : sheets->tabTitles(id))
        EXPECT_EQ(sheets->displayed(id, tab, "A1"), "Plumquill") << tab.toStdString();
    EXPECT_FALSE(sheets->formattingRequests(id).empty());

    // Outside text comes back as typed: no formula ran, no number was made of it.
    const QList<QStringList> august = sheets->displayedRows(id, "August");
    const QList<QStringList> september = sheets->displayedRows(id, "September");
    // Matches a whole cell anywhere in the tab, so the layout may change, yet a cell showing 7
    // does not pass for "007".
    auto holds = [](const QList<QStringList> &rows, const QString &text) {
        for (const QStringList &r : rows)
            if (r.contains(text))
                return true;
        return false;
    };
    EXPECT_TRUE(holds(august, "=IMPORTXML(\"http://x.example\",\"//a\")"));
    EXPECT_TRUE(holds(september, "Bob's \"Best\""));
    EXPECT_TRUE(holds(september, "007"));
    // An expense category not in the list is exported as "Uncategorised".
    EXPECT_TRUE(holds(sheets->displayedRows(id, "Summary"), "Uncategorised"));

    // The previous export was looked up before the new spreadsheet existed, its link turned
    // off, then trashed; the other project's export of the same year is untouched.
    int lookUp = -1, create = -1;
    const QList<fake::FakeRequest> &requests = cloud.server().journal();
    for (int i = 0; i < requests.size(); ++i) {
        // The `< 0` guards keep the first match of each kind.
        if (lookUp < 0 && requests[i].method == "GET" && requests[i].queryValue("q").contains("pqrpCashbookExport"))
            lookUp = i;
        if (create < 0 && requests[i].method == "POST" && requests[i].path == "/v4/spreadsheets")
            create = i;
    }
    // Without these two checks, a lookup that never happened would leave -1 and still pass as
    // earlier than the creation.
    ASSERT_GE(lookUp, 0);
    ASSERT_GE(create, 0);
    EXPECT_LT(lookUp, create);
    EXPECT_TRUE(drive->file(previous)->trashed);
    EXPECT_EQ(drive->file(previous)->permissions.size(), 1) << "only the owner is left";
    EXPECT_FALSE(drive->file(otherProjects)->trashed);
    EXPECT_EQ(test::waitFor(driveService->findCashbookExport(label, workspace.spreadsheetId)), id);
    EXPECT_EQ(test::waitFor(driveService->findCashbookExport(label, otherProject)), otherProjects);
    EXPECT_EQ(test::waitFor(service->listExistingExports(workspace.spreadsheetId)),
              (QList<CashbookExportInfo>{{label, id}}));
}

TEST_F(CashbookExportServiceTest, FailedTabWriteLeavesAnIncompleteUntaggedSpreadsheetAndThePreviousExport)
{
    seedYear();
    const QString previous = earlierExport(workspace.spreadsheetId);
    // Fails the write for a single month, when the new spreadsheet already exists.
    cloud.server().addFault("PUT", QStringLiteral("March"), fake::Fault{fake::Fault::Kind::Status, 500});

    EXPECT_THROW(runWithClock(service->convert(request()), clock), ApiException);

    // The call threw and gave no id, so the leftover file is found by its name.
    const QStringList incomplete =
        drive->idsNamed(QStringLiteral("Cashbook FY2024-25 (INCOMPLETE \u2014 please delete and retry)"));
    ASSERT_EQ(incomplete.size(), 1);
    const QString made = incomplete.front();
    // Having no tags, the partial file cannot be taken for a finished export by a later lookup.
    EXPECT_TRUE(drive->file(made)->appProperties.empty());
    EXPECT_FALSE(drive->file(previous)->trashed);
    EXPECT_EQ(test::waitFor(driveService->findCashbookExport(label, workspace.spreadsheetId)), previous);
}

TEST_F(CashbookExportServiceTest, ReadBackThatNeverSettlesWaitsSevenTimesThenGoesOn)
{
    seedYear();
    // The year's rows as the cashbook view hands them over, read before the lag starts.
    std::shared_ptr<CategoryService> categories = harness->container.read(categoryServiceProvider);
    CashbookExportRequest lagging = request();
    // With rows and categories supplied in the request, the lag affects the read-back rather than
    // the export's input.
    lagging.prefetched = CashbookExportPrefetched{
        rowsOf(label), test::waitFor(categories->listCategories(workspace.referenceListsSpreadsheetId)),
        test::waitFor(categories->listCanonicalColumnOrder(workspace.referenceListsSpreadsheetId)), {}};
    sheets->setReadsLag(true);
    const CashbookExportResult result = runWithClock(service->convert(std::move(lagging)), clock);
    ASSERT_TRUE(result.spreadsheetId);
    // Every tab is read eight times, with a pause of 1500 ms after each of the first seven.
    QMap<QString, int> reads;
    // Picks the tab name out of the path: for `/v4/spreadsheets/ID/values/July!A1`, the part from
    // index 5 is `July!A1`, and cutting at `!` leaves `July`.
    for (const fake::FakeRequest &r : cloud.server().journal())
        if (r.method == "GET" && r.path.startsWith("/v4/spreadsheets/" + *result.spreadsheetId + "/values/"))
            ++reads[r.path.section('/', 5).section('!', 0, 0)];
    // Makes sure the loop below really covers the twelve months and the summary.
    EXPECT_EQ(reads.size(), 13);
    for (auto it = reads.cbegin(); it != reads.cend(); ++it)
        EXPECT_EQ(it.value(), CashbookExportService::readBackAttempts) << it.key().toStdString();
    EXPECT_TRUE(exportPausePending(clock) == false) << "no pause is left behind";
    EXPECT_EQ(log.count("Cashbook export: styling failed"), 0);
}

TEST_F(CashbookExportServiceTest, EmptyYearMakesNothingAndSharedPreviousThatCannotBeUnsharedIsReported)
{
    const QString previous = earlierExport(workspace.spreadsheetId);
    // Comparing file counts shows that nothing was created, which a missing id alone would not
    // prove.
    const int filesBefore = int(drive->allIds().size());
    EXPECT_FALSE(runWithClock(service->convert(request()), clock).spreadsheetId);
    EXPECT_EQ(int(drive->allIds().size()), filesBefore);

    seedYear();
    drive->addPermission(previous, QStringLiteral("anyone"), QStringLiteral("reader"));
    // Makes removal of the link permission fail while other requests still work.
    cloud.server().addFault("DELETE", QStringLiteral("/permissions/"), fake::Fault{fake::Fault::Kind::Status, 500});
    const CashbookExportResult result = runWithClock(service->convert(request()), clock);
    ASSERT_TRUE(result.spreadsheetId);
    ASSERT_TRUE(result.notice);
    EXPECT_TRUE(result.notice->contains(label));
    // The failed unsharing is reported in the notice but does not stop the old file from being
    // trashed.
    EXPECT_TRUE(drive->file(previous)->trashed);
}

} // namespace
} // namespace pq::test
