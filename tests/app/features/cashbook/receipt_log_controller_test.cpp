// The receipt log over the fake cloud: the years, the receipts of a year in the four orders,
// only the newest request shown, and what a re-edit changes.
#include "cashbook_fixture.h"
#include "features/cashbook/receipt_log_controller.h"
#include "failure_words.h"

#include <QAbstractItemModelTester>
#include <QNetworkReply>

namespace pq::test {
namespace {

// Reduces entries to their row ids in order, so one comparison checks both which receipts are
// listed and their sequence.
QStringList ids(const QList<ReceiptEntry> &entries)
{
    QStringList out;
    for (const ReceiptEntry &e : entries)
        out << e.rowId;
    return out;
}

TEST(ReceiptLogOrder, FourOrdersWithRowIdTieBreak)
{
    // Sets just the fields that the four orders look at: the merchant, the creation time and the
    // row id that breaks ties.
    auto entry = [](QString id, QString merchant, QDateTime created) {
        ReceiptEntry e;
        e.rowId = std::move(id);
        e.merchant = std::move(merchant);
        e.createdAt = created;
        return e;
    };
    const QDateTime early(QDate(2025, 1, 1), QTime(9, 0));
    const QDateTime late(QDate(2025, 2, 1), QTime(9, 0));
    // b and c share one creation time.
    const QList<ReceiptEntry> list{entry("c", "Banana", late), entry("a", "cherry", early),
                                   entry("b", "apple", late)};
    // The input order c, a, b matters for the tie between b and c. A stable sort on creation time
    // alone would leave oldest first as a, c, b, so the expected a, b, c needs the row id. Newest
    // first expects c, b, a, which shows the tie-break turning round with the direction.
    struct Case
    {
        ReceiptLogSortOrder order;
        QStringList expected;
    } cases[] = {
        {ReceiptLogSortOrder::nameAscending, {"b", "c", "a"}}, // case ignored: apple < Banana < cherry
        {ReceiptLogSortOrder::nameDescending, {"a", "c", "b"}},
        {ReceiptLogSortOrder::addedOldestFirst, {"a", "b", "c"}},
        {ReceiptLogSortOrder::addedNewestFirst, {"c", "b", "a"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ids(sortedReceiptLog(list, c.order)), c.expected) << int(c.order);
}

class ReceiptLogTest : public CashbookFixture
{
protected:
    // Order matters: the tester watches the controller's model, and the controller was built from
    // the harness context, so each goes before what it depends on.
    void TearDown() override
    {
        tester.reset();
        log_.reset();
        CashbookFixture::TearDown();
    }
    // Needs makeHarness() first, because the controller takes the current harness's context. The
    // callback takes the place of the editor screen: it records what was opened and hands back a
    // future that stays pending until closeEditor().
    ReceiptLogController &open()
    {
        log_ = std::make_unique<ReceiptLogController>(harness->context(), [this](ReceiptEntry entry, QString label) {
            opened.append({entry, label});
            // A promise can finish just once, so every opened receipt gets a new one.
            editorClosed = std::make_shared<QPromise<QVariant>>();
            editorClosed->start();
            return editorClosed->future();
        });
        // In Fatal mode a model that breaks the item model rules, for example with wrong row
        // signals, aborts the test at the point where it happens.
        tester = std::make_unique<QAbstractItemModelTester>(log_->receipts(),
                                                           QAbstractItemModelTester::FailureReportingMode::Fatal);
        return *log_;
    }
    // Valid only after a receipt was opened, since editorClosed is null until then. The result
    // goes in before finish(), because a finished promise accepts no more results. A null QVariant
    // means left without saving, true means something changed.
    void closeEditor(QVariant result)
    {
        editorClosed->addResult(result);
        editorClosed->finish();
    }

    std::unique_ptr<ReceiptLogController> log_;
    std::unique_ptr<QAbstractItemModelTester> tester;
    QList<std::pair<ReceiptEntry, QString>> opened;
    std::shared_ptr<QPromise<QVariant>> editorClosed;
};

TEST_F(ReceiptLogTest, NoWorkspaceOrNoTabsGiveNoYears)
{
    // The first pass has no workspace, the second has one to which no receipts were added. Both
    // must end as an empty list with no error text.
    for (bool withWorkspace : {false, true}) {
        harness.reset();
        makeHarness(withWorkspace ? std::optional(workspace) : std::nullopt);
        ReceiptLogController &screen = open();
        ASSERT_TRUE(waitUntil([&] { return !screen.yearsLoading(); }));
        EXPECT_TRUE(screen.years().isEmpty());
        EXPECT_EQ(screen.yearsError(), "");
        // The controller must be gone before the next pass drops the harness it was built on.
        log_.reset();
    }
}

TEST_F(ReceiptLogTest, ListsAYearSortsItAndFollowsOnlyTheNewestRequest)
{
    makeHarness(workspace);
    // The empty merchant is deliberate: it brings out the "(no merchant)" title checked further
    // down.
    ReceiptEntry older = row("r1", {2024, 8, 1}, "", 12.5, "Fuel");
    older.createdAt = QDateTime(QDate(2024, 8, 1), QTime(8, 0));
    ReceiptEntry newer = row("r2", {2024, 9, 3}, "harbour", 3, "Fuel");
    newer.createdAt = QDateTime(QDate(2024, 9, 3), QTime(8, 0));
    appendRows({older, newer, row("r0", {2023, 9, 1}, "Last year", 1, "Fuel")});
    ReceiptLogController &screen = open();
    ASSERT_TRUE(waitUntil([&] { return !screen.yearsLoading(); }));
    EXPECT_EQ(screen.years(), QStringList({"FY2024-25", "FY2023-24"}));

    // The older year answers late: only the year opened last is shown.
    cloud.server().addFault("GET", "FY2023-24", fake::Fault{.kind = fake::Fault::Kind::DelayHeaders, .delayMs = 300}, -1);
    // Counts answers as the client receives them, while staleRequests() counts requests as the
    // server logs them. Reads of the older year are still under way while the two differ.
    int staleAnswers = 0;
    QObject::connect(&network, &QNetworkAccessManager::finished, &network, [&](QNetworkReply *reply) {
        staleAnswers += reply->url().toString(QUrl::FullyDecoded).contains("FY2023-24");
    });
    auto staleRequests = [&] {
        int n = 0;
        for (const auto &r : cloud.server().journal())
            n += (r.path + r.query.toString(QUrl::FullyDecoded)).contains("FY2023-24");
        return n;
    };
    // Requests made while listing the years may already name this year, so only those after this
    // point are compared with staleAnswers.
    const int earlierRequests = staleRequests();
    // Both calls run without the event loop turning in between, so the older year cannot have
    // answered before the newer one is asked for.
    screen.openYear("FY2023-24");
    screen.openYear("FY2024-25");
    EXPECT_EQ(screen.receiptsState(), "loading");
    ASSERT_TRUE(waitUntil([&] { return screen.receiptsState() == "list"; }));
    EXPECT_EQ(screen.title(), "FY2024-25");
    EXPECT_EQ(ids(screen.shownReceipts()), QStringList({"r2", "r1"}));
    // Once the older year's read has answered, the list is still the newer year's.
    // Settled: every read of that year answered, and no further one started after a few turns.
    for (int settled = 0; settled < 3;) {
        // Without the >= 1 check, 0 answers against 0 requests would pass before the first read
        // had gone out.
        ASSERT_TRUE(waitUntil([&] { return staleAnswers >= 1 && staleAnswers == staleRequests() - earlierRequests; }));
        QCoreApplication::processEvents();
        // A follow-up read started during that turn makes the counts differ, say 1 answer to 2
        // requests, and the count of quiet turns starts again from 0. Three in a row end the loop.
        settled = staleAnswers == staleRequests() - earlierRequests ? settled + 1 : 0;
    }
    cloud.server().clearFaults();
    EXPECT_EQ(screen.title(), "FY2024-25");
    EXPECT_EQ(ids(screen.shownReceipts()), QStringList({"r2", "r1"}));
    EXPECT_EQ(screen.rows()[1].title, "(no merchant) \u2014 $12.50");
    EXPECT_EQ(screen.rows()[1].subtitle, "01/08/2024");

    // By name descending, "harbour" comes before the receipt without a merchant, which gives the
    // same sequence as before. The next order is the one that swaps them.
    screen.setSortOrder(int(ReceiptLogSortOrder::nameDescending));
    EXPECT_EQ(ids(screen.shownReceipts()), QStringList({"r2", "r1"}));
    screen.setSortOrder(int(ReceiptLogSortOrder::addedOldestFirst));
    EXPECT_EQ(ids(screen.shownReceipts()), QStringList({"r1", "r2"}));

    // Closing the year keeps the order; the next year opens in it.
    screen.closeYear();
    EXPECT_FALSE(screen.yearOpen());
    EXPECT_EQ(screen.title(), "Edit Previously Entered Receipts");
    EXPECT_EQ(screen.sortOrder(), int(ReceiptLogSortOrder::addedOldestFirst));
}

TEST_F(ReceiptLogTest, ReEditReloadsTheYearOnlyAfterAChange)
{
    makeHarness(workspace);
    appendRows({row("r1", {2024, 8, 1}, "Servo", 12.5, "Fuel"), row("r2", {2024, 8, 2}, "Depot", 3, "Fuel")});
    ReceiptLogController &screen = open();
    ASSERT_TRUE(waitUntil([&] { return !screen.yearsLoading(); }));
    screen.openYear("FY2024-25");
    ASSERT_TRUE(waitUntil([&] { return screen.receiptsState() == "list"; }));
    // Baseline for showing that leaving the editor without saving causes no further read of the
    // values.
    const int reads = int(cloud.server().requestsTo("values").size());

    // The index counts in the shown order, not the sheet's: r2 was appended second but is row 0
    // here.
    screen.openReceipt(0);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].first.rowId, "r2");
    EXPECT_EQ(opened[0].second, "FY2024-25");
    closeEditor(QVariant()); // left without saving
    ASSERT_TRUE(waitUntil([&] { return editorClosed->future().isFinished(); }));
    // Gives the controller's reaction to the closed editor a chance to run, so that a reload, if
    // it started one, would be counted below.
    QCoreApplication::processEvents();
    EXPECT_EQ(int(cloud.server().requestsTo("values").size()), reads);

    // The row was deleted there: the year is read again and the row is gone.
    std::shared_ptr<ReceiptsRepository> repository = harness->container.read(receiptsRepositoryProvider);
    QString referenceLists = workspace.referenceListsSpreadsheetId;
    QString rowId = QStringLiteral("r2");
    QString cashbook = workspace.spreadsheetId;
    QString tab = QStringLiteral("FY2024-25");
    // Deletes through the repository, not the screen, which goes on listing r2 until the editor
    // reports a change.
    test::waitFor(repository->deleteReceipt(std::move(referenceLists), std::move(rowId), std::move(cashbook), std::move(tab)));
    screen.openReceipt(0);
    closeEditor(QVariant(true));
    // The state alone could still be "list" from before the reload, so the wait also asks for the
    // shorter list.
    ASSERT_TRUE(waitUntil([&] { return screen.receiptsState() == "list" && screen.shownReceipts().size() == 1; }));
    EXPECT_EQ(ids(screen.shownReceipts()), QStringList({"r1"}));
}

// A read that fails says why in the banners' words after the screen's own prefix, keeps the
// server's answer for "Copy full details", and Retry reads again.
TEST_F(ReceiptLogTest, FailedReadsSayWhyKeepTheDetailsAndRetry)
{
    makeHarness(workspace);
    // Set before open(), because the controller starts reading the years without being asked. The
    // retry below succeeds without clearFaults(), unlike the later fault with -1.
    cloud.server().addFault("GET", workspace.spreadsheetId, fake::Fault{.status = 403, .message = "No access"});
    ReceiptLogController &screen = open();
    ASSERT_TRUE(waitUntil([&] { return !screen.yearsLoading(); }));
    expectSaidInWords(screen.yearsFailure(), "Couldn't load financial years: Your account isn't allowed to do this.",
                      "No access");
    EXPECT_EQ(screen.yearsError(), screen.yearsFailure().text());
    EXPECT_TRUE(screen.years().isEmpty());

    // Added after the failed read, so the year can only appear if the retry really reads again.
    appendRows({row("r1", {2024, 8, 1}, "Servo", 12.5, "Fuel")});
    const qsizetype reads = cloud.server().requestsTo(workspace.spreadsheetId, "GET").size();
    screen.retryYears();
    ASSERT_TRUE(waitUntil([&] { return !screen.yearsLoading(); }));
    EXPECT_GT(cloud.server().requestsTo(workspace.spreadsheetId, "GET").size(), reads);
    EXPECT_FALSE(screen.yearsFailure().present());
    EXPECT_EQ(screen.years(), QStringList{"FY2024-25"});

    cloud.server().addFault("GET", "values", fake::Fault{.status = 403, .message = "No access"}, -1);
    screen.openYear("FY2024-25");
    ASSERT_TRUE(waitUntil([&] { return screen.receiptsState() == "error"; }));
    expectSaidInWords(screen.receiptsFailure(), "Couldn't load receipts: Your account isn't allowed to do this.",
                      "No access");
    EXPECT_EQ(screen.receiptsMessage(), screen.receiptsFailure().text());
    cloud.server().clearFaults();
    // Takes no year: the controller still knows which one was opened.
    screen.retryReceipts();
    ASSERT_TRUE(waitUntil([&] { return screen.receiptsState() == "list"; }));
    EXPECT_FALSE(screen.receiptsFailure().present());
    EXPECT_EQ(ids(screen.shownReceipts()), QStringList{"r1"});
}

} // namespace
} // namespace pq::test
