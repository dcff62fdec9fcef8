// The on-screen cashbook over the fake cloud: the year list and choice, the tables' wiring,
// re-editing from a month, the options and the share flow with its failures.
#include "cashbook_fixture.h"
#include "features/cashbook/cashbook_view_controller.h"
#include "failure_words.h"
#include "platform/state/provider_retry.h"

#include <QSignalSpy>

namespace pq::test {
namespace {

using namespace std::chrono_literals;

class CashbookViewTest : public CashbookFixture
{
protected:
    void TearDown() override
    {
        view.reset();
        CashbookFixture::TearDown();
    }

    CashbookViewController &open(std::optional<AppWorkspace> ws)
    {
        if (!harness)
            makeHarness(ws);
        view = std::make_unique<CashbookViewController>(harness->context(), [this](ReceiptEntry entry, QString label) {
            opened.append({entry, label});
            editorClosed = std::make_shared<QPromise<QVariant>>();
            editorClosed->start();
            return editorClosed->future();
        });
        return *view;
    }
    bool readyWaitScheduled() const
    {
        const auto delays = clock.pendingDelays();
        return std::find(delays.begin(), delays.end(), CashbookViewController::readyDelay) != delays.end();
    }
    bool waitLoaded()
    {
        return waitUntil([&] { return view->pageState() == "ready" && view->yearState() == "loaded"; });
    }
    // The fixture's year: a July expense with a category the Categories tab no longer lists.
    void seedYear()
    {
        ReceiptEntry gone = row("r-gone", {2024, 7, 15}, "Old Supplier", 40, "Gone");
        gone.taxAmount = 4;
        ReceiptEntry sale = row("r-sale", {2024, 7, 10}, "Client A", 100, "Sales", ReceiptType::income);
        sale.taxAmount = 10;
        appendRows({sale, gone, row("r-fuel", {2024, 8, 2}, "Servo", 30, "Fuel")});
    }

    std::unique_ptr<CashbookViewController> view;
    QList<std::pair<ReceiptEntry, QString>> opened;
    std::shared_ptr<QPromise<QVariant>> editorClosed;
};

TEST_F(CashbookViewTest, YearsKeepTheRepositoryOrderAndChoosingOneResetsTheTab)
{
    // Mixed label forms: "2025" sorts before the FY labels by text but is the newest year.
    workspace.spreadsheetId = sheets->addSpreadsheet(
        "Plumquill", {{"Invoices", {{"Invoice"}}}, {"FY2023-24", {{"x"}}}, {"2025", {{"x"}}}});
    makeHarness(workspace);
    seedYear();
    CashbookViewController &screen = open(workspace);
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(screen.years(), QStringList({"2025", "FY2024-25", "FY2023-24"}));
    // Today (March 2025) is in FY2024-25.
    EXPECT_EQ(screen.effectiveYear(), "FY2024-25");
    EXPECT_EQ(screen.tabs().first(), "July");
    EXPECT_EQ(screen.tabs().last(), "Summary");
    EXPECT_TRUE(screen.canShare());

    // The Summary shows the year as the table builders make it.
    const QVariantMap summary = screen.summary();
    EXPECT_EQ(summary["income"].toMap()["totals"].toStringList().mid(0, 3), QStringList({"Total", "$100.00", "\u2013"}));
    EXPECT_TRUE(summary["expenses"].toMap()["headers"].toStringList().contains("Uncategorised"));

    screen.selectTab("July");
    EXPECT_FALSE(screen.showingSummary());
    EXPECT_FALSE(screen.month()["empty"].toBool());

    QSignalSpy years(&screen, &CashbookViewController::yearsChanged);
    screen.selectYear("FY2023-24");
    EXPECT_EQ(screen.selectedTab(), "Summary");
    EXPECT_EQ(screen.effectiveYear(), "FY2023-24");
    EXPECT_EQ(years.count(), 1);
    ASSERT_TRUE(waitLoaded());
    EXPECT_TRUE(screen.yearData()->entries.isEmpty());
    EXPECT_FALSE(screen.canShare());
    // A choice outside the list changes nothing.
    screen.selectYear("Invoices");
    EXPECT_EQ(screen.effectiveYear(), "FY2023-24");
}

TEST_F(CashbookViewTest, NoWorkspaceOffersTodaysYearWithEmptyMonths)
{
    CashbookViewController &screen = open(std::nullopt);
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(screen.years(), QStringList({"FY2024-25"}));
    EXPECT_FALSE(screen.canShare());
    // The empty year has no months: only the Summary, with zero totals.
    EXPECT_EQ(screen.tabs(), QStringList({"Summary"}));
    EXPECT_EQ(screen.summary()["netProfit"].toString(), "$0.00");
    EXPECT_TRUE(screen.summary()["netProfitNonNegative"].toBool());
    EXPECT_EQ(*screen.workingOptions(), CashbookConversionSettings());
}

TEST_F(CashbookViewTest, MonthLinkHandsOverTheStoredRowAndReadsTheYearAfterwards)
{
    makeHarness(workspace);
    seedYear();
    CashbookViewController &screen = open(workspace);
    ASSERT_TRUE(waitLoaded());
    screen.selectTab("July");
    const QVariantMap expenses = screen.month()["expenses"].toMap();
    ASSERT_EQ(expenses["rows"].toList().size(), 1);
    // The table shows the display copy...
    EXPECT_EQ(expenses["tappableColumn"].toInt(), 1);
    screen.openMonthRow(false, 0);
    ASSERT_EQ(opened.size(), 1);
    // ...but the editor gets the stored row, its category as saved.
    EXPECT_EQ(opened[0].first.rowId, "r-gone");
    EXPECT_EQ(opened[0].first.category, "Gone");
    EXPECT_EQ(opened[0].second, "FY2024-25");

    // Another row lands while the editor is open; closing it without an answer reloads.
    appendRows({row("r-new", {2024, 7, 20}, "Later", 5, "Fuel")});
    editorClosed->addResult(QVariant());
    editorClosed->finish();
    ASSERT_TRUE(waitUntil([&] { return screen.yearData() && screen.yearData()->entries.size() == 4; }));
    EXPECT_EQ(screen.selectedTab(), "July");
}

TEST_F(CashbookViewTest, AFailedReloadKeepsTheChosenMonth)
{
    makeHarness(workspace);
    seedYear();
    CashbookViewController &screen = open(workspace);
    ASSERT_TRUE(waitLoaded());
    screen.selectTab("August");
    screen.openMonthRow(false, 0);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].first.rowId, "r-fuel");

    // The read after the editor closes fails once: the error shows, the month stays chosen...
    cloud.server().addFault("GET", "FY2024-25", fake::Fault{.status = 403, .message = "No access"});
    editorClosed->addResult(QVariant());
    editorClosed->finish();
    ASSERT_TRUE(waitUntil([&] { return screen.yearState() == "error"; }));
    EXPECT_FALSE(screen.yearData());
    EXPECT_TRUE(screen.yearError().startsWith("Could not load FY2024-25: ")) << screen.yearError().toStdString();
    EXPECT_EQ(screen.selectedTab(), "August");
    EXPECT_EQ(screen.shownYear(), "FY2024-25");

    // ...and the next read that succeeds shows that month again.
    appendRows({row("r-later", {2024, 8, 20}, "Later", 5, "Fuel")});
    screen.reloadYear();
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(screen.selectedTab(), "August");
    EXPECT_FALSE(screen.showingSummary());
    EXPECT_EQ(screen.month()["expenses"].toMap()["rows"].toList().size(), 2);
}

// A refused read is said after the screen's own prefix in the banners' words, the raw text stays
// in the report, and reading again recovers: for the year's rows and for the list of years.
TEST_F(CashbookViewTest, ARefusedLoadSaysWhyAndReadsAgain)
{
    const struct
    {
        const char *what;
        bool yearList;
        int status;
        const char *line;
    } cases[] = {
        {"year, ended sign-in", false, 401,
         "Could not load FY2024-25: Your sign-in has expired \u2014 sign out and sign in again."},
        {"year, refused", false, 403, "Could not load FY2024-25: Your account isn't allowed to do this."},
        {"years, service down", true, 503, "Could not load: The service is unavailable right now \u2014 try again later."},
    };
    makeHarness(workspace);
    seedYear();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        view.reset();
        if (c.yearList)
            cloud.server().addFault("GET", "/v4/spreadsheets/" + workspace.spreadsheetId,
                                    fake::Fault{.status = c.status, .message = "Refused here"});
        else
            cloud.server().addFault("GET", "FY2024-25", fake::Fault{.status = c.status, .message = "Refused here"});
        CashbookViewController &screen = open(workspace);
        if (c.yearList) {
            ASSERT_TRUE(waitUntil([&] { return screen.pageState() == "labelsError"; }));
            EXPECT_EQ(screen.pageError(), QString::fromUtf8(c.line));
            EXPECT_TRUE(screen.pageErrorDetail().report("Cashbook years").contains("Refused here"));
            screen.reloadYears();
        } else {
            ASSERT_TRUE(waitUntil([&] { return screen.yearState() == "error"; }));
            EXPECT_EQ(screen.yearError(), QString::fromUtf8(c.line));
            EXPECT_TRUE(screen.yearErrorDetail().report("Cashbook year").contains("Refused here"));
            screen.reloadYear();
        }
        ASSERT_TRUE(waitLoaded());
        EXPECT_EQ(screen.yearData()->entries.size(), 3);
    }
}

// Under the app's retry rule, on the manual clock: a busy service is asked again with the
// backoff the providers' reads (the invoices list's) get, for the year and the list of years;
// a refusal that asking again cannot mend is said at once.
TEST_F(CashbookViewTest, ABusyServiceIsAskedAgainWithTheProvidersBackoff)
{
    harness = std::make_unique<ScreenHarness>(cashbookOverrides(workspace), clock, false, providerRetry);
    seedYear();
    const auto pendingPause = [&](milliseconds delay) {
        return waitUntil([&] {
            const auto pending = clock.pendingDelays();
            return std::find(pending.begin(), pending.end(), delay) != pending.end();
        });
    };
    const auto yearReads = [&] { return cloud.server().requestsTo("FY2024-25", "GET").size(); };
    // The list of years, rate limited once.
    cloud.server().addFault("GET", "/v4/spreadsheets/" + workspace.spreadsheetId,
                            fake::Fault{.status = 429, .message = "Quota exceeded"});
    // The year, rate limited twice.
    cloud.server().addFault("GET", "FY2024-25", fake::Fault{.status = 429, .message = "Quota exceeded"}, 2);
    CashbookViewController &screen = open(workspace);
    ASSERT_TRUE(pendingPause(200ms));
    EXPECT_NE(screen.pageState(), "labelsError");
    clock.advance(200ms);
    ASSERT_TRUE(pendingPause(200ms));
    EXPECT_EQ(screen.yearState(), "loading");
    clock.advance(200ms);
    ASSERT_TRUE(pendingPause(400ms));
    EXPECT_EQ(screen.yearState(), "loading");
    clock.advance(400ms);
    ASSERT_TRUE(waitLoaded());
    EXPECT_GE(yearReads(), 3);
    EXPECT_EQ(screen.yearData()->entries.size(), 3);

    // Forbidden: said at once, the clock not moved.
    const milliseconds before = clock.monotonic();
    cloud.server().addFault("GET", "FY2024-25", fake::Fault{.status = 403, .message = "No access", .reason = "forbidden"}, -1);
    screen.reloadYear();
    ASSERT_TRUE(waitUntil([&] { return screen.yearState() == "error"; }));
    EXPECT_EQ(clock.monotonic(), before);
    EXPECT_EQ(screen.yearError(), "Could not load FY2024-25: Your account isn't allowed to do this.");
}

// A year read that a busy service holds up is asked again only while it is still wanted: not
// after another year was chosen, nor after the screen closed.
TEST_F(CashbookViewTest, ARetriedReadStopsWhenAnotherYearIsChosenOrTheScreenCloses)
{
    workspace.spreadsheetId = sheets->addSpreadsheet(
        "Plumquill", {{"Invoices", {{"Invoice"}}}, {"FY2023-24", {{"x"}}}});
    harness = std::make_unique<ScreenHarness>(cashbookOverrides(workspace), clock, false, providerRetry);
    seedYear();
    const auto pendingPauses = [&](milliseconds delay, qsizetype count) {
        return waitUntil([&] {
            const auto pending = clock.pendingDelays();
            return std::count(pending.begin(), pending.end(), delay) == count;
        });
    };
    const auto reads = [&](const QString &year) { return cloud.server().requestsTo(year, "GET").size(); };
    const fake::Fault busy{.status = 429, .message = "Quota exceeded"};
    cloud.server().addFault("GET", "FY2024-25", busy, -1);
    cloud.server().addFault("GET", "FY2023-24", busy, -1);

    CashbookViewController &screen = open(workspace);
    ASSERT_TRUE(pendingPauses(200ms, 1));
    const qsizetype first = reads("FY2024-25");
    screen.selectYear("FY2023-24");
    ASSERT_TRUE(pendingPauses(200ms, 2)); // the year left and the year chosen, each before its next read
    clock.advance(200ms);
    ASSERT_TRUE(pendingPauses(400ms, 1)); // the year chosen, read again and still refused
    EXPECT_EQ(reads("FY2024-25"), first) << "the year no longer chosen was read again";

    const qsizetype shown = reads("FY2023-24");
    view.reset();
    clock.advance(400ms);
    test::processEventsFor(50ms);
    EXPECT_EQ(reads("FY2023-24"), shown) << "the year was read again after the screen closed";
}

TEST_F(CashbookViewTest, OptionsChangeTheTablesAndKeepOneTaxColumn)
{
    makeHarness(workspace);
    seedYear();
    CashbookViewController &screen = open(workspace);
    ASSERT_TRUE(waitLoaded());
    EXPECT_TRUE(screen.showIncludeTax());
    EXPECT_EQ(screen.includeTaxLabel(), "Include GST column");
    // The tax of each stored row, read back from the year tab: 10 collected, 4 paid in July.
    EXPECT_EQ(screen.summary()["taxSummary"].toMap()["totals"].toStringList(),
              QStringList({"Full Year", "$100.00", "$10.00", "$4.00", "$6.00"}));
    screen.setSeparateShape(true);
    screen.selectTab("July");
    EXPECT_EQ(screen.month()["expenses"].toMap()["headers"].toStringList().mid(0, 3),
              QStringList({"Date", "Merchant", "Items"}));

    for (int i = 0; i < 3; ++i)
        screen.setTaxColumn(i, false);
    EXPECT_EQ(screen.workingOptions()->taxSummaryColumns, QList<TaxSummaryColumn>({TaxSummaryColumn::net}));
    screen.setTaxColumn(3, QVariant()); // no value counts as unticked: the last one stays
    EXPECT_EQ(screen.workingOptions()->taxSummaryColumns, QList<TaxSummaryColumn>({TaxSummaryColumn::net}));
    EXPECT_TRUE(screen.taxColumnBoxes()[3].toMap()["ticked"].toBool());

    screen.setIncludeTax(false);
    EXPECT_FALSE(screen.showTaxColumns());
    EXPECT_FALSE(screen.month()["expenses"].toMap()["headers"].toStringList().contains("GST"));
}

TEST_F(CashbookViewTest, FailedOptionsReadFallsBackToTheDefaults)
{
    drive->setAppProperty(workspace.referenceListsSpreadsheetId, "pqcbShape", QStringLiteral("separate"));
    cloud.server().addFault("GET", "/drive/v3/files/" + workspace.referenceListsSpreadsheetId, fake::Fault{.status = 400}, -1);
    CashbookViewController &screen = open(workspace);
    // The screen shows (the same Drive file also serves the reference lists' checks, so only
    // the page is awaited here).
    ASSERT_TRUE(waitUntil([&] { return screen.pageState() == "ready"; }));
    EXPECT_FALSE(screen.separateShape());
    EXPECT_TRUE(logged("Cashbook: reading the cashbook options failed"));
}

TEST_F(CashbookViewTest, ShareExportsTheShownYearSavesOptionsWaitsAndOpensTheSheet)
{
    makeHarness(workspace);
    seedYear();
    CashbookViewController &screen = open(workspace);
    ASSERT_TRUE(waitLoaded());
    screen.setSeparateShape(true);

    screen.share();
    auto question = waitForDialog();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->data["title"].toString(), "Share / Download Cashbook?");
    EXPECT_TRUE(question->data["message"].toString().contains("in your Drive for FY2024-25, using the options above"));
    answer(*question, true);

    ASSERT_TRUE(waitUntil([&] { return readyWaitScheduled(); }));
    EXPECT_TRUE(screen.generating());
    ASSERT_EQ(exporter.requests.size(), 1);
    const CashbookExportRequest &request = exporter.requests[0];
    // Exactly the rows and lists the screen holds: the export reads nothing again.
    ASSERT_TRUE(request.prefetched);
    EXPECT_EQ(request.prefetched->entries, screen.yearData()->entries);
    EXPECT_EQ(request.prefetched->listedCategories, screen.yearData()->listedCategories);
    EXPECT_EQ(request.prefetched->columnOrder, screen.yearData()->columnOrder);
    EXPECT_EQ(request.prefetched->businessPercentages, screen.yearData()->businessPercentages);
    EXPECT_EQ(request.financialYearLabel, "FY2024-25");
    EXPECT_EQ(request.merchantItemsShape, MerchantItemsShape::separate);
    EXPECT_EQ(request.rootFolderId, workspace.rootFolderId);
    EXPECT_EQ(request.region, region);
    // The options are saved before the wait.
    EXPECT_EQ(drive->file(workspace.referenceListsSpreadsheetId)->appProperties.at(QStringLiteral("pqcbShape")), "separate");
    EXPECT_TRUE(browser.opened.isEmpty());
    EXPECT_FALSE(screen.canShare());
    EXPECT_EQ(screen.shareLabel(), "Generating\u2026");

    clock.advance(4999ms);
    EXPECT_TRUE(browser.opened.isEmpty());
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return !browser.opened.isEmpty(); }));
    EXPECT_EQ(browser.opened[0], QUrl("https://docs.google.com/spreadsheets/d/1CashbookExportSheetId0123456789/edit"));
    EXPECT_EQ(harness->messages.snackText(), "Cashbook for FY2024-25 is ready.");
    EXPECT_FALSE(screen.generating());
}

TEST_F(CashbookViewTest, ShareFailuresAndRefusals)
{
    struct Case
    {
        const char *name;
        bool confirm;
        std::optional<QString> answerId;
        std::optional<QString> failure;
        bool optionsWriteFails;
        QString snack;        // expected snack bar, or ""
        QString dialogText;   // expected "Export failed" message, or ""
        bool opensBrowser;
    } cases[] = {
        {"cancelled", false, "1CashbookExportSheetId0123456789", {}, false, "", "", false},
        {"nothing to export", true, std::nullopt, {}, false, "No receipts found for FY2024-25 \u2014 nothing to export.", "", false},
        {"export fails", true, {}, "Sheets refused", false, "", "Couldn't generate the cashbook: Sheets refused", false},
        {"bad id refused", true, "../../evil?x=1", {}, false, "",
         "Couldn't generate the cashbook: The export answered with an invalid spreadsheet id.", false},
        // The export exists, but the options were not kept: the user is told, nothing opens.
        {"options write fails", true, "1CashbookExportSheetId0123456789", {}, true, "",
         "Couldn't generate the cashbook: Your account isn't allowed to do this.", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        harness.reset();
        exporter.requests.clear();
        exporter.answerId = c.answerId;
        exporter.failure = c.failure;
        browser.opened.clear();
        cloud.server().clearFaults();
        makeHarness(workspace);
        if (rowsOf("FY2024-25").isEmpty())
            seedYear();
        CashbookViewController &screen = open(workspace);
        ASSERT_TRUE(waitLoaded());
        if (c.optionsWriteFails)
            cloud.server().addFault("PATCH", "/drive/v3/files/" + workspace.referenceListsSpreadsheetId,
                                    fake::Fault{.status = 403, .message = "Refused here"}, -1);
        screen.share();
        auto question = waitForDialog();
        ASSERT_TRUE(question);
        answer(*question, c.confirm);
        if (!c.confirm) {
            ASSERT_TRUE(waitUntil([&] { return harness->messages.pendingDialogs().empty(); }));
            EXPECT_TRUE(exporter.requests.isEmpty());
            EXPECT_FALSE(screen.generating());
            continue;
        }
        if (!c.dialogText.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return pendingDialog() && pendingDialog()->id != question->id; }));
            // Said in words; the server's answer only in the details to copy.
            expectFailureDialog(*pendingDialog(), "Export failed", c.dialogText,
                                c.optionsWriteFails ? QStringLiteral("Refused here") : QStringLiteral("StateError"));
            EXPECT_EQ(exporter.requests.size(), 1);
            answer(*pendingDialog(), true);
        } else if (c.opensBrowser) {
            ASSERT_TRUE(waitUntil([&] { return readyWaitScheduled(); }));
            clock.advance(CashbookViewController::readyDelay);
            ASSERT_TRUE(waitUntil([&] { return !browser.opened.isEmpty(); }));
        } else {
            ASSERT_TRUE(waitUntil([&] { return harness->messages.snackText() == c.snack; }));
        }
        if (!c.snack.isEmpty()) {
            EXPECT_EQ(harness->messages.snackText(), c.snack);
        }
        EXPECT_EQ(!browser.opened.isEmpty(), c.opensBrowser);
        EXPECT_FALSE(screen.generating());
        if (c.optionsWriteFails) {
            EXPECT_TRUE(logged("Cashbook: saving the cashbook options failed \u2014 "));
        }
    }
}

} // namespace
} // namespace pq::test
