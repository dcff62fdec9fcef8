#include "services/cashbook/receipts_repository.h"

#include "core/cell_text.h"
#include "base/exceptions.h"
#include "core/region_config.h"
#include "core/sheet_columns.h"
#include "fakes/fake_cloud.h"
#include "fakes/fake_drive.h"
#include "fakes/fake_sheets.h"
#include "manual_clock.h"
#include "recording_log.h"
#include "services/google/authenticated_http_client.h"
#include "services/google/google_drive_service.h"
#include "services/google/google_sheets_service.h"
#include "wait_for.h"

#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QUuid>

#include <gtest/gtest.h>

namespace pq {

using fake::Fault;
using fake::FakeSheets;

namespace {

const QStringList canonicalOrder{"Merchant", "Items", "Fuel", "Tools", "Income", "Quantity", "Notes"};

QCoro::Task<QString> testToken()
{
    co_return QStringLiteral("test-access-token");
}

// What CategoryService::listCanonicalColumnOrder reads: column A of Categories from row 2.
QCoro::Task<QStringList> readCanonicalOrder(SheetsService *sheets, QString referenceListsSpreadsheetId)
{
    const SheetRows rows = co_await sheets->getRows(QStringLiteral("A2:A"), referenceListsSpreadsheetId,
                                                    QStringLiteral("Categories"));
    QStringList keys;
    for (const auto &row : rows) {
        if (!row.isEmpty() && !row.front().toString().trimmed().isEmpty())
            keys << row.front().toString();
    }
    co_return keys;
}

RegionConfig regionWith(int startMonth, QString taxName)
{
    RegionConfig region;
    region.dateFormatPreference = DateFormatPreference::dayMonthYear;
    region.financialYearStartMonth = startMonth;
    region.taxName = std::move(taxName);
    region.defaultTaxRatePercent = 10;
    return region;
}

ReceiptEntry entryOn(QDate day, double amount, QString merchant, QString rowId = {})
{
    ReceiptEntry e;
    e.rowId = rowId.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : rowId;
    e.date = QDateTime(day, QTime(0, 0));
    e.merchant = std::move(merchant);
    e.amount = amount;
    e.category = QStringLiteral("Fuel");
    e.createdAt = QDateTime(day, QTime(9, 30, 15, 120));
    return e;
}

LedgerLayoutConfig defaultLayout(std::optional<QString> tax)
{
    LedgerLayoutConfig layout;
    for (const auto &key : canonicalOrder)
        layout.visibleColumns << ReceiptRowMapper::columnForCanonicalEntry(key);
    layout.taxHeader = std::move(tax);
    return layout;
}

} // namespace

class ReceiptsRepositoryTest : public ::testing::Test
{
protected:
    fake::FakeCloud cloud;
    fake::FakeDrive *drive = &cloud.drive();
    FakeSheets *sheets = &cloud.sheets();
    QNetworkAccessManager network;
    test::ManualClock clock;
    test::RecordingLog log;
    test::RecordingLog transportLog;
    std::unique_ptr<AuthenticatedHttpClient> http;
    std::unique_ptr<GoogleSheetsService> sheetsService;
    std::unique_ptr<GoogleDriveService> driveService;
    std::unique_ptr<ReceiptsRepository> repository;
    ReceiptRowMapper mapper;
    RegionConfig region = regionWith(7, QStringLiteral("GST"));
    QString cashbookId;
    QString referenceListsId;

    void SetUp() override
    {
        // Sign-in is not what these tests are about: any bearer reaches Drive and Sheets.
        cloud.setAcceptAnyGoogleToken(true);
        ASSERT_NE(cloud.start(), 0);
        const AppConfig config = cloud.config();
        http = std::make_unique<AuthenticatedHttpClient>([] { return testToken(); }, network, clock,
                                                         QList<QUrl>{QUrl(cloud.baseUrl())}, transportLog);
        sheetsService = std::make_unique<GoogleSheetsService>(*http, config.sheetsApiBase);
        driveService = std::make_unique<GoogleDriveService>(*http, config.googleApiBase, log);
        SheetsService *sheetsPtr = sheetsService.get();
        repository = std::make_unique<ReceiptsRepository>(
            *sheetsService, [sheetsPtr](QString id) { return readCanonicalOrder(sheetsPtr, std::move(id)); },
            *driveService, FinancialYearService{}, ReceiptRowMapper{}, clock, log);

        QList<QStringList> categories{{"Category Name"}};
        for (const auto &key : canonicalOrder)
            categories << QStringList{key};
        referenceListsId = sheets->addSpreadsheet("Reference Lists", {{"Categories", categories}});
        setRegion(region);
    }

    void setRegion(const RegionConfig &config)
    {
        region = config;
        drive->setAppProperty(referenceListsId, "pqrpReferenceLists", QStringLiteral("true"));
        drive->setAppProperty(referenceListsId, "pqrpDateFormat", dateFormatPreferenceName(config.dateFormatPreference));
        drive->setAppProperty(referenceListsId, "pqrpFyStartMonth", QString::number(config.financialYearStartMonth));
        drive->setAppProperty(referenceListsId, "pqrpTaxName", config.taxName);
    }

    // A cashbook whose tabs hold the given rows, typed as the app writes them.
    void makeCashbook(const QList<FakeSheets::SeedTab> &tabs) { cashbookId = sheets->addSpreadsheet("Cashbook", tabs); }

    QStringList headerOf(const LedgerLayoutConfig &layout) const { return mapper.headersFor(layout); }

    QStringList rowOf(const ReceiptEntry &entry, const LedgerLayoutConfig &layout) const
    {
        return mapper.toRow(entry, region, layout);
    }

    template<typename T>
    T wait(QCoro::Task<T> task)
    {
        return test::waitFor(std::move(task));
    }
    void wait(QCoro::Task<> task) { test::waitFor(std::move(task)); }

    void deleteRow(QString rowId, QString tabTitle)
    {
        wait(repository->deleteReceipt(referenceListsId, std::move(rowId), cashbookId, std::move(tabTitle)));
    }

    QList<ReceiptEntry> list(QString label)
    {
        return wait(repository->listAllReceipts(std::move(label), referenceListsId, region, cashbookId));
    }

    void append(ReceiptEntry entry)
    {
        wait(repository->append(std::move(entry), referenceListsId, region, cashbookId));
    }

    // Runs the event loop until the clock holds a call due after exactly that delay.
    bool waitForPendingDelay(milliseconds delay)
    {
        return test::waitUntil([&] {
            const auto pending = clock.pendingDelays();
            return std::find(pending.begin(), pending.end(), delay) != pending.end();
        });
    }

    // Waits until `reads` values reads have reached the server and the last one's body idle
    // timer runs. A pending idle timer alone proves nothing: it may belong to an earlier read
    // (the tab metadata) whose body is still arriving.
    bool waitForStalledValuesRead(int reads)
    {
        return test::waitUntil([&] {
            const auto pending = clock.pendingDelays();
            return requestCount("/values/", "GET") == reads
                   && std::find(pending.begin(), pending.end(), HttpResponse::defaultIdleLimit) != pending.end();
        });
    }

    int requestCount(const QString &pathContains, const QByteArray &method = {})
    {
        return int(cloud.server().requestsTo(pathContains, method).size());
    }
};

TEST_F(ReceiptsRepositoryTest, FirstEntryOfANewYearCreatesTheTab)
{
    const auto layout = defaultLayout(QStringLiteral("GST"));
    makeCashbook({{"Invoices", {{"Invoice"}}}, {"FY2023-24", {headerOf(layout)}}, {"Notes", {{"n"}}}});

    const auto entry = entryOn(QDate(2024, 8, 1), 12.5, QStringLiteral("Shell"));
    append(entry);

    const QString tab = QStringLiteral("FY2024-25");
    EXPECT_EQ(sheets->tabTitles(cashbookId), (QStringList{"FY2023-24", tab, "Invoices", "Notes"}));
    const auto rows = sheets->displayedRows(cashbookId, tab);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0), headerOf(layout));
    EXPECT_EQ(rows.at(1).at(ReceiptRowMapper::rowIdColumnIndex(layout) - 1), entry.rowId);

    const auto protectedRanges = sheets->protectedRanges(cashbookId, tab);
    ASSERT_EQ(protectedRanges.size(), 1u);
    EXPECT_EQ(protectedRanges[0]["range"]["startRowIndex"], 0);
    EXPECT_EQ(protectedRanges[0]["range"]["endRowIndex"], 1);
    EXPECT_EQ(protectedRanges[0]["warningOnly"], true);

    QList<int> expectedHidden;
    for (int c = ReceiptRowMapper::appUseSectionStartColumn(layout); c <= ReceiptRowMapper::totalColumnCount(layout); ++c)
        expectedHidden << c - 1;
    EXPECT_EQ(sheets->hiddenColumns(cashbookId, tab), expectedHidden);

    EXPECT_EQ(list(tab), QList<ReceiptEntry>{entry});
    // The second entry of the year goes under the first without touching the tab's structure.
    const auto second = entryOn(QDate(2025, 1, 2), 3, QStringLiteral("Bunnings"));
    append(second);
    EXPECT_EQ(list(tab), (QList<ReceiptEntry>{entry, second}));
    EXPECT_EQ(sheets->protectedRanges(cashbookId, tab).size(), 1u);
}

TEST_F(ReceiptsRepositoryTest, AppendReconcilesLostResponse)
{
    const auto layout = defaultLayout(QStringLiteral("GST"));
    makeCashbook({{"FY2023-24", {headerOf(layout)}}});
    const auto entry = entryOn(QDate(2024, 3, 3), 12.5, QStringLiteral("Shell"), QStringLiteral("row-lost"));

    cloud.server().addFault("POST", ":append", Fault{Fault::Kind::DropAfterApply});
    append(entry);

    EXPECT_EQ(requestCount(":append", "POST"), 1);
    EXPECT_EQ(list("FY2023-24"), QList<ReceiptEntry>{entry});
    ASSERT_EQ(log.lines.size(), 2) << log.lines.join('\n').toStdString();
    EXPECT_TRUE(log.lines.at(0).startsWith("Append: lost response ("));
    EXPECT_TRUE(log.lines.at(0).endsWith(") — checking \"FY2023-24\" for RowId row-lost"));
    EXPECT_EQ(log.lines.at(1), "Append: RowId row-lost found at row 2 — append had actually succeeded");
}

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
    // Only the layout read happened; no row-id look-up.
    EXPECT_EQ(requestCount("/values/", "GET") - readsBefore, 1);
}

TEST_F(ReceiptsRepositoryTest, AppendRefusesATabWithoutARecognisableHeader)
{
    makeCashbook({{"FY2023-24", {{"Date", "Merchant", "Amount"}, {"01/01/2024", "x", "3"}}}});
    try {
        append(entryOn(QDate(2024, 3, 3), 1, QStringLiteral("X")));
        FAIL() << "append succeeded";
    } catch (const StateError &e) {
        EXPECT_TRUE(e.message().contains("\"FY2023-24\"")) << e.message().toStdString();
    }
    EXPECT_EQ(requestCount(":append"), 0);
    EXPECT_EQ(sheets->displayedRows(cashbookId, "FY2023-24").size(), 2);
}

TEST_F(ReceiptsRepositoryTest, LayoutReadIsRetriedOnceAfterTwoSeconds)
{
    const auto layout = defaultLayout(QStringLiteral("GST"));
    makeCashbook({{"FY2023-24", {headerOf(layout)}}});
    const QDateTime date(QDate(2024, 3, 3), QTime(0, 0));

    // The answer to the first read of the header rows stalls until the transport gives up.
    cloud.server().addFault("GET", "/values/", Fault{Fault::Kind::StallAfterHeaders});
    const int readsBefore = requestCount("/values/", "GET");
    std::optional<std::optional<LedgerLayoutConfig>> result;
    auto runner = [](QCoro::Task<std::optional<LedgerLayoutConfig>> t,
                     std::optional<std::optional<LedgerLayoutConfig>> *out) -> QCoro::Task<> {
        out->emplace(co_await std::move(t));
    }(repository->resolveLayoutForDate(date, referenceListsId, region, cashbookId), &result);

    ASSERT_TRUE(waitForStalledValuesRead(readsBefore + 1));
    clock.advance(HttpResponse::defaultIdleLimit);
    ASSERT_TRUE(waitForPendingDelay(milliseconds(2000)));
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines.at(0).startsWith("Resolve layout: lost response (TimeoutException: "));
    EXPECT_TRUE(log.lines.at(0).endsWith(") — retrying once"));
    test::processEventsFor(milliseconds(50));
    EXPECT_FALSE(result); // nothing is read again before the two seconds have passed
    clock.advance(milliseconds(1999));
    test::processEventsFor(milliseconds(50));
    EXPECT_FALSE(result);
    clock.advance(milliseconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, layout);

    // When the second read is lost too, its failure is the result.
    cloud.server().addFault("GET", "/values/", Fault{Fault::Kind::StallAfterHeaders}, 2);
    const int readsBeforeSecond = requestCount("/values/", "GET");
    std::exception_ptr failure;
    auto failing = [](QCoro::Task<std::optional<LedgerLayoutConfig>> t, std::exception_ptr *out) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            *out = std::current_exception();
        }
    }(repository->resolveLayoutForDate(date, referenceListsId, region, cashbookId), &failure);
    ASSERT_TRUE(waitForStalledValuesRead(readsBeforeSecond + 1));
    clock.advance(HttpResponse::defaultIdleLimit);
    ASSERT_TRUE(waitForPendingDelay(milliseconds(2000)));
    clock.advance(milliseconds(2000));
    ASSERT_TRUE(waitForStalledValuesRead(readsBeforeSecond + 2));
    clock.advance(HttpResponse::defaultIdleLimit);
    ASSERT_TRUE(test::waitUntil([&] { return failure != nullptr; }));
    EXPECT_TRUE(isLostResponse(failure));
    EXPECT_EQ(log.lines.size(), 2);
}

TEST_F(ReceiptsRepositoryTest, DuplicateCheckReadIsRetriedOnce)
{
    const auto layout = defaultLayout(QStringLiteral("GST"));
    const auto row = entryOn(QDate(2024, 3, 3), 12.5, QStringLiteral("Shell"), "r");
    makeCashbook({{"FY2023-24", {headerOf(layout), rowOf(row, layout)}}});
    const QList<DuplicateCandidate> candidates{{12.5, row.date, QStringLiteral("Other")}};

    // With a known layout the only read is the data read.
    cloud.server().addFault("GET", "/values/", Fault{Fault::Kind::StallAfterHeaders});
    const int readsBefore = requestCount("/values/", "GET");
    std::optional<QList<QList<ReceiptEntry>>> result;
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
    EXPECT_EQ(*result, QList<QList<ReceiptEntry>>{QList<ReceiptEntry>{row}});
}

TEST_F(ReceiptsRepositoryTest, DuplicateCheck)
{
    const auto layout = defaultLayout(QStringLiteral("GST"));
    const QDate third(2024, 3, 3);
    const auto centMatch = entryOn(third, 12.504, QStringLiteral("Caltex"), "cent");
    const auto sameMerchant = entryOn(third, 99.00, QStringLiteral("  sHELL "), "merchant");
    const auto nextDay = entryOn(third.addDays(1), 12.50, QStringLiteral("Shell"), "next-day");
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
    ASSERT_EQ(duplicates.size(), 3);
    EXPECT_EQ(duplicates.at(0), (QList<ReceiptEntry>{centMatchAsRead, sameMerchant}));
    // Each candidate is looked up in the tab of its own financial year.
    EXPECT_EQ(duplicates.at(1), QList<ReceiptEntry>{laterYear});
    EXPECT_TRUE(duplicates.at(2).isEmpty());

    QList<DuplicateCandidate> none;
    EXPECT_TRUE(
        wait(repository->findDuplicatesForCandidates(none, excludeRowId, noLayout, referenceListsId, region, cashbookId))
            .isEmpty());
}

TEST_F(ReceiptsRepositoryTest, ListingReadsBelowAHeaderFurtherDown)
{
    auto layout = defaultLayout(std::nullopt);
    layout.hasAppUseDivider = false;
    layout.headerRow = 3;
    setRegion(regionWith(1, QString()));
    const auto first = entryOn(QDate(2024, 5, 1), 7, QStringLiteral("A"));
    const auto second = entryOn(QDate(2024, 6, 1), 8, QStringLiteral("B"));
    makeCashbook({{"2024",
                   {{"Acme Plumbing cashbook"}, {"2024"}, headerOf(layout), rowOf(first, layout), {}, rowOf(second, layout),
                    {"not", "an", "entry"}}}});
    EXPECT_EQ(list("2024"), (QList<ReceiptEntry>{first, second}));
    EXPECT_TRUE(list("2023").isEmpty());

    const auto layoutRead = wait(repository->resolveLayoutForDate(QDateTime(QDate(2024, 1, 1), QTime(0, 0)),
                                                                  referenceListsId, region, cashbookId));
    EXPECT_EQ(layoutRead, layout);
}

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
    const auto linked = wait(repository->findLinkedEntries(income.date, rowId, groupId, referenceListsId, region,
                                                           cashbookId));
    EXPECT_EQ(linked, QList<ReceiptEntry>{carried});
}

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

TEST_F(ReceiptsRepositoryTest, DeleteRechecksTheRowRightBeforeDeleting)
{
    const auto layout = defaultLayout(QStringLiteral("GST"));
    const auto a = entryOn(QDate(2024, 3, 3), 1, QStringLiteral("A"), "a");
    const auto b = entryOn(QDate(2024, 3, 3), 2, QStringLiteral("B"), "b");
    const auto inserted = entryOn(QDate(2024, 3, 3), 9, QStringLiteral("Elsewhere"), "inserted");
    makeCashbook({{"FY2023-24", {headerOf(layout), rowOf(a, layout), rowOf(b, layout)}}});

    // Between the look-up of "b" (row 3) and its deletion, another device puts a row above it.
    const QString letter = columnLetter(ReceiptRowMapper::rowIdColumnIndex(layout));
    bool moved = false;
    QObject::connect(&cloud.server(), &fake::LoopbackHttpServer::requestReceived, &cloud.server(),
                     [&](const fake::FakeRequest &request) {
                         if (!moved && request.path.contains(letter + "3:" + letter + "3")) {
                             moved = true;
                             sheets->setCells(cashbookId, "FY2023-24", "A3",
                                              {rowOf(inserted, layout), rowOf(b, layout)});
                         }
                     });
    deleteRow("b", "FY2023-24");
    EXPECT_TRUE(moved);
    EXPECT_EQ(list("FY2023-24"), (QList<ReceiptEntry>{a, inserted}));
}

TEST_F(ReceiptsRepositoryTest, YearLabelsNewestFirst)
{
    makeCashbook({{"2023", {}}, {"FY2024-25", {}}, {"Invoices", {}}, {"Notes", {}}});
    EXPECT_EQ(wait(repository->listFinancialYearLabels(cashbookId)), (QStringList{"FY2024-25", "2023"}));
}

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
    EXPECT_EQ(requestCount(":batchUpdate"), before);

    // Failures are only logged.
    cloud.server().addFault("GET", "", Fault{Fault::Kind::Status, 500, QStringLiteral("Boom")});
    wait(repository->reorderFinancialYearTabs(cashbookId));
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines.at(0).startsWith("Tab order: failed for " + cashbookId + " — "));
    EXPECT_TRUE(log.lines.at(0).endsWith(" (tab order unaffected)"));
}

TEST_F(ReceiptsRepositoryTest, RandomEntriesRoundTripThroughTheSpreadsheet)
{
    setRegion(regionWith(1, QStringLiteral("VAT")));
    makeCashbook({{"Invoices", {}}});
    const QStringList texts{
        "Shell", "Café Zürich ☕", "=SUM(A1:A3)", "+44 20 7946", "-5", "@home", "'quoted", "007", "TRUE", "1/2",
        "7-11", "10%", "$12.50", "日本の店", "a, b", "Ünïcödé 🍕", "  padded  ", "=HYPERLINK(\"http://x\")", "",
        "line\nbreak"};
    auto *random = QRandomGenerator::global();
    auto pick = [&] { return texts.at(int(random->bounded(texts.size()))); };
    auto cents = [&](int max) { return double(random->bounded(max * 100)) / 100.0; };

    QList<ReceiptEntry> written;
    for (int i = 0; i < 40; ++i) {
        ReceiptEntry e = entryOn(QDate(2024, 1, 1).addDays(int(random->bounded(366))), cents(5000), pick());
        e.type = random->bounded(4) == 0 ? ReceiptType::income : ReceiptType::expense;
        e.category = e.type == ReceiptType::income ? QString() : pick();
        if (e.type == ReceiptType::expense && random->bounded(3) == 0) {
            e.category.clear();
            e.categorySplits = {CategorySplit{"Fuel", random->generateDouble() * 100},
                                CategorySplit{pick(), 10.0}};
        }
        for (int k = int(random->bounded(4)); k > 0; --k)
            e.items << pick();
        if (random->bounded(2))
            e.deductions = {DeductionLine{pick(), random->generateDouble() * 10}, DeductionLine{"Whole", 3.0}};
        if (random->bounded(2)) {
            e.sourceFileId = "-file_" + QString::number(i);
            e.processedFileId = e.sourceFileId;
        }
        if (random->bounded(2))
            e.linkedReceiptGroupId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        e.notes = pick();
        e.quantity = pick();
        e.taxAmount = cents(100);
        e.createdAt = QDateTime::fromMSecsSinceEpoch(1700000000000 + qint64(random->bounded(100000000)) * 1000 + i)
                          .toLocalTime();
        append(e);
        written << e;
    }
    const auto read = list("2024");
    ASSERT_EQ(read.size(), written.size());
    for (qsizetype i = 0; i < read.size(); ++i)
        EXPECT_EQ(read.at(i), written.at(i)) << read.at(i).toString().toStdString() << "\n"
                                             << written.at(i).toString().toStdString();
}

} // namespace pq
