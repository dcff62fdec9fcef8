/*
 * Checks that adding, deleting and moving a category keeps two spreadsheets in step: column A of
 * the Categories tab and the columns of each year tab in the cashbook. Each test seeds both
 * through seedWorkspace, calls the service and compares headers, rows and the number of write
 * requests. Tabs that only resemble year tabs have to stay as they were.
 */
#include "services/reference_lists/category_column_service.h"

#include "core/receipt_row_mapper.h"
#include "recording_log.h"
#include "app/services/reference_lists_fixture.h"
#include "services/google/google_drive_service.h"

namespace pq {

namespace {

// Fuel and Tools are the categories here; the other five are fixed keys. Positions count from 0,
// so Fuel is at 2 and Notes at 6.
const QStringList fullOrder{"Merchant", "Items", "Fuel", "Tools", "Income", "Quantity", "Notes"};

// The id is taken by value because a coroutine may resume after the caller's string is gone; the
// copy lives in the coroutine frame. The service is only pointed to and must outlive the task.
QCoro::Task<QStringList> canonicalOrderOf(CategoryService *categories, QString referenceListsSpreadsheetId)
{
    QStringList order = co_await categories->listCanonicalColumnOrder(std::move(referenceListsSpreadsheetId));
    co_return order;
}

} // namespace

// The members are declared in order of dependence: service uses categories and repository, and
// repository uses drive. Destruction runs in reverse, so none of them outlives what it refers to.
class CategoryColumnServiceTest : public test::ReferenceListsFixture
{
protected:
    test::RecordingLog log;
    std::unique_ptr<GoogleDriveService> drive;
    std::unique_ptr<CategoryService> categories;
    std::unique_ptr<ReceiptsRepository> repository;
    std::unique_ptr<CategoryColumnService> service;
    ReceiptRowMapper mapper;
    QString cashbookId;
    // Not a year tab, though its first row reads like a year tab's header.
    QList<QStringList> summaryRows;

    void SetUp() override
    {
        ReferenceListsFixture::SetUp();
        drive = std::make_unique<GoogleDriveService>(*http, cloud.config().googleApiBase, log);
        categories = std::make_unique<CategoryService>(*sheetsService);
        // The repository's callback keeps this plain pointer, which stays valid because categories
        // is declared before repository.
        CategoryService *categoriesPtr = categories.get();
        repository = std::make_unique<ReceiptsRepository>(
            *sheetsService, [categoriesPtr](QString id) { return canonicalOrderOf(categoriesPtr, std::move(id)); },
            *drive, FinancialYearService{}, ReceiptRowMapper{}, clock, log);
        service = std::make_unique<CategoryColumnService>(*sheetsService, *categories, *repository);
        // Built here because headers() needs the mapper. The second row would no longer line up if
        // a column were inserted or removed in this tab by mistake.
        summaryRows = {headers({"Merchant", "Fuel", "Income"}), {"Total", "", "twelve"}};
    }

    // The header row of a year tab with these visible columns, a GST column and the divider.
    QStringList headers(const QStringList &keys) const
    {
        LedgerLayoutConfig layout;
        for (const auto &key : keys)
            layout.visibleColumns << ReceiptRowMapper::columnForCanonicalEntry(key);
        layout.taxHeader = QStringLiteral("GST");
        return mapper.headersFor(layout);
    }

    // Sets up the reference lists and a cashbook with two year tabs, the older holding one saved
    // row and the newer just a header. The olderTab list must contain Fuel: indexOf would
    // otherwise give -1 and the amount would land in cell 0, over the date.
    void seedWorkspace(const QStringList &categoriesColumnA, const QStringList &olderTab, const QStringList &newerTab)
    {
        QList<QStringList> categoryRows{{"Category Name"}};
        for (const auto &name : categoriesColumnA)
            categoryRows << QStringList{name};
        seed({{"Categories", categoryRows}, {"MerchantList", {{"Merchant Name"}}}});
        cloud.drive().setAppProperty(referenceListsId, "pqrpReferenceLists", "true");
        cloud.drive().setAppProperty(referenceListsId, "pqrpDateFormat", "dayMonthYear");
        cloud.drive().setAppProperty(referenceListsId, "pqrpFyStartMonth", "7");
        cloud.drive().setAppProperty(referenceListsId, "pqrpTaxName", "GST");

        // Copying the header and blanking it gives a row of exactly the header's width.
        QStringList olderRow = headers(olderTab);
        for (auto &cell : olderRow)
            cell.clear();
        olderRow[0] = "03/08/2024";
        // The 1 stands for the Date column in front of the keys: Fuel at position 2 gives cell 3,
        // which is column D.
        olderRow[1 + olderTab.indexOf("Fuel")] = "40.00";
        // The column index counts from 1, the list from 0.
        olderRow[ReceiptRowMapper::rowIdColumnIndex(layoutOf(olderTab)) - 1] = "row-1";
        cashbookId = sheets->addSpreadsheet("Cashbook", {{"FY2024-25", {headers(olderTab), olderRow}},
                                                         {"FY2025-26", {headers(newerTab)}},
                                                         {"Summary", summaryRows},
                                                         {"2023", {{"Date", "Merchant", "Fuel", "RowId"}}}});
        clearJournal();
    }

    LedgerLayoutConfig layoutOf(const QStringList &keys) const
    {
        LedgerLayoutConfig layout;
        for (const auto &key : keys)
            layout.visibleColumns << ReceiptRowMapper::columnForCanonicalEntry(key);
        layout.taxHeader = QStringLiteral("GST");
        return layout;
    }

    // Gives an empty list when the tab has no rows.
    QStringList headerOf(const QString &tab) const { return sheets->displayedRows(cashbookId, tab).value(0); }

    // Blank rows stay in the result as empty strings, so tests can see where they are. The header
    // is left out.
    QStringList columnA() const
    {
        QStringList values;
        for (const auto &row : rowsOf("Categories").mid(1))
            values << row.value(0);
        return values;
    }

    // Counts requests and not the edits inside them, so changes to several tabs sent together
    // count as 1. Writes of cell values use another path and are not included.
    qsizetype structuralBatches(const QString &spreadsheetId)
    {
        return requestCount(spreadsheetId + ":batchUpdate", "POST");
    }

    void expectOtherTabsUntouched() const
    {
        EXPECT_EQ(sheets->displayedRows(cashbookId, "Summary"), summaryRows);
        EXPECT_EQ(sheets->displayedRows(cashbookId, "2023"), (QList<QStringList>{{"Date", "Merchant", "Fuel", "RowId"}}));
    }
};

TEST_F(CategoryColumnServiceTest, AddInsertsAfterTheLastCategoryOrBeforeIncomeInOneBatch)
{
    seedWorkspace({"Merchant", "Items", "Fuel", "Income", "Quantity", "Notes"},
                  {"Merchant", "Items", "Fuel", "Income", "Quantity", "Notes"},
                  {"Merchant", "Items", "Income", "Quantity", "Notes"});

    EXPECT_TRUE(test::waitFor(service->addCategory(" Tools ", referenceListsId, cashbookId)));

    // The trimmed name goes to the end of the Categories tab, although the year tabs take it in
    // among their categories.
    EXPECT_EQ(columnA(), (QStringList{"Merchant", "Items", "Fuel", "Income", "Quantity", "Notes", "Tools"}));
    EXPECT_EQ(headerOf("FY2024-25"), headers({"Merchant", "Items", "Fuel", "Tools", "Income", "Quantity", "Notes"}));
    // Date, Merchant, Items and Fuel fill A to D, so the new column right after Fuel is E.
    EXPECT_EQ(sheets->displayed(cashbookId, "FY2024-25", "E1"), "Tools");
    // This tab has no category to follow, so the column goes in front of Income.
    EXPECT_EQ(headerOf("FY2025-26"), headers({"Merchant", "Items", "Tools", "Income", "Quantity", "Notes"}));
    EXPECT_EQ(structuralBatches(cashbookId), 1);
    // Adding the name to the Categories tab needs no structural change, only a write of values.
    EXPECT_EQ(structuralBatches(referenceListsId), 0);
    expectOtherTabsUntouched();

    // The saved row moved with its cells: the amount stays under Fuel, the new cell is empty.
    const auto layout = layoutOf({"Merchant", "Items", "Fuel", "Tools", "Income", "Quantity", "Notes"});
    const QStringList row = sheets->displayedRows(cashbookId, "FY2024-25").value(1);
    // The seeded "40.00" was stored as a number and is displayed as 40. Index 3 is still column D,
    // as the new column came in to its right.
    EXPECT_EQ(row.value(3), "40");
    EXPECT_EQ(row.value(4), "");
    EXPECT_EQ(row.value(ReceiptRowMapper::rowIdColumnIndex(layout) - 1), "row-1");
}

TEST_F(CategoryColumnServiceTest, AddRefusesReservedBlankAndExistingNamesWithoutWriting)
{
    seedWorkspace({"Merchant", "Items", "Fuel", "Income", "Quantity", "Notes"},
                  {"Merchant", "Items", "Fuel", "Income", "Quantity", "Notes"},
                  {"Merchant", "Items", "Income", "Quantity", "Notes"});
    // The first three are reserved names, found regardless of case and outer spaces; the fourth is
    // blank and the last differs from the existing Fuel only in case.
    for (const QString name : {"Income", "DATE", " rowid ", "   ", "fuel"}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(test::waitFor(service->addCategory(name, referenceListsId, cashbookId)));
    }
    EXPECT_EQ(writeCount(), 0);
}

TEST_F(CategoryColumnServiceTest, DeleteRemovesTheRowAndEveryYearColumnOneBatchPerSpreadsheet)
{
    seedWorkspace(fullOrder, fullOrder, {"Merchant", "Items", "Tools", "Income", "Quantity", "Notes"});

    EXPECT_TRUE(test::waitFor(service->deleteCategory("Fuel", referenceListsId, cashbookId)));

    EXPECT_EQ(columnA(), (QStringList{"Merchant", "Items", "Tools", "Income", "Quantity", "Notes"}));
    EXPECT_EQ(headerOf("FY2024-25"), headers({"Merchant", "Items", "Tools", "Income", "Quantity", "Notes"}));
    // This tab never had Fuel, so its header is the same as before the call.
    EXPECT_EQ(headerOf("FY2025-26"), headers({"Merchant", "Items", "Tools", "Income", "Quantity", "Notes"}));
    EXPECT_EQ(structuralBatches(cashbookId), 1);
    EXPECT_EQ(structuralBatches(referenceListsId), 1);
    expectOtherTabsUntouched();
}

TEST_F(CategoryColumnServiceTest, DeleteRefusesTheOnlyCategoryAndNamesNotWrittenExactly)
{
    seedWorkspace({"Merchant", "Items", "Fuel", "Income", "Quantity", "Notes"},
                  {"Merchant", "Items", "Fuel", "Income", "Quantity", "Notes"},
                  {"Merchant", "Items", "Income", "Quantity", "Notes"});
    EXPECT_FALSE(test::waitFor(service->deleteCategory("Fuel", referenceListsId, cashbookId)));
    // With a second category present, the refusals below can only be due to the name and no longer
    // to the rule that one category must remain. Unlike adding, deleting compares the name
    // exactly.
    EXPECT_TRUE(test::waitFor(service->addCategory("Tools", referenceListsId, cashbookId)));
    // The add has just written, and those writes must not count below.
    clearJournal();
    EXPECT_FALSE(test::waitFor(service->deleteCategory("tools", referenceListsId, cashbookId)));
    EXPECT_FALSE(test::waitFor(service->deleteCategory("Rent", referenceListsId, cashbookId)));
    EXPECT_EQ(writeCount(), 0);
}

TEST_F(CategoryColumnServiceTest, DeleteBelowABlankCategoriesRowDeletesThatCategorysOwnRow)
{
    // Without the blank row Tools would be at position 3, but in the sheet that row holds Fuel.
    // Deleting by the position among the names would remove the wrong category.
    seedWorkspace({"Merchant", "Items", "", "Fuel", "Tools", "Income", "Quantity", "Notes"}, fullOrder, fullOrder);

    EXPECT_TRUE(test::waitFor(service->deleteCategory("Tools", referenceListsId, cashbookId)));

    EXPECT_EQ(columnA(), (QStringList{"Merchant", "Items", "", "Fuel", "Income", "Quantity", "Notes"}));
    EXPECT_EQ(test::waitFor(categories->listCategories(referenceListsId)), QStringList{"Fuel"});
    EXPECT_EQ(headerOf("FY2024-25"), headers({"Merchant", "Items", "Fuel", "Income", "Quantity", "Notes"}));
}

TEST_F(CategoryColumnServiceTest, MoveReordersCategoriesAndEachYearTabAmongTheKeysItHas)
{
    seedWorkspace(fullOrder, fullOrder, {"Merchant", "Items", "Tools", "Income", "Quantity", "Notes"});

    // Notes goes from 6 to 0. The newer tab lacks Fuel, and its remaining columns follow the same
    // new order.
    test::waitFor(service->reorderColumn("Notes", 0, referenceListsId, cashbookId));

    EXPECT_EQ(columnA(), (QStringList{"Notes", "Merchant", "Items", "Fuel", "Tools", "Income", "Quantity"}));
    EXPECT_EQ(headerOf("FY2024-25"), headers({"Notes", "Merchant", "Items", "Fuel", "Tools", "Income", "Quantity"}));
    EXPECT_EQ(sheets->displayed(cashbookId, "FY2024-25", "B1"), "Notes");
    EXPECT_EQ(headerOf("FY2025-26"), headers({"Notes", "Merchant", "Items", "Tools", "Income", "Quantity"}));
    EXPECT_EQ(structuralBatches(cashbookId), 1);
    EXPECT_EQ(structuralBatches(referenceListsId), 1);
    expectOtherTabsUntouched();

    // Fuel after Income: the newer tab has no Fuel and is left as it is.
    clearJournal();
    // The index is the place in the finished list. With Fuel taken out, Income is at 4, so
    // inserting at 5 puts Fuel between Income and Quantity.
    test::waitFor(service->reorderColumn("Fuel", 5, referenceListsId, cashbookId));
    EXPECT_EQ(columnA(), (QStringList{"Notes", "Merchant", "Items", "Tools", "Income", "Fuel", "Quantity"}));
    EXPECT_EQ(headerOf("FY2024-25"), headers({"Notes", "Merchant", "Items", "Tools", "Income", "Fuel", "Quantity"}));
    EXPECT_EQ(headerOf("FY2025-26"), headers({"Notes", "Merchant", "Items", "Tools", "Income", "Quantity"}));

    // Past the end is clamped to the last place.
    test::waitFor(service->reorderColumn("Merchant", 99, referenceListsId, cashbookId));
    EXPECT_EQ(columnA(), (QStringList{"Notes", "Items", "Tools", "Income", "Fuel", "Quantity", "Merchant"}));
    EXPECT_EQ(headerOf("FY2025-26"), headers({"Notes", "Items", "Tools", "Income", "Quantity", "Merchant"}));
}

TEST_F(CategoryColumnServiceTest, MoveAcrossABlankCategoriesRowKeepsTheBlankRowAndOtherNames)
{
    seedWorkspace({"Merchant", "Items", "", "Fuel", "Tools", "Income", "Quantity", "Notes"}, fullOrder, fullOrder);

    // Positions skip the blank row: Merchant is 0 and Items 1, so place 2 is that of Fuel, below
    // the blank.
    test::waitFor(service->reorderColumn("Tools", 2, referenceListsId, cashbookId));
    EXPECT_EQ(columnA(), (QStringList{"Merchant", "Items", "", "Tools", "Fuel", "Income", "Quantity", "Notes"}));
    EXPECT_EQ(headerOf("FY2024-25"), headers({"Merchant", "Items", "Tools", "Fuel", "Income", "Quantity", "Notes"}));

    // Place 6 is the last of the seven names. Items leaves from above the blank row, which
    // therefore moves up by one.
    test::waitFor(service->reorderColumn("Items", 6, referenceListsId, cashbookId));
    EXPECT_EQ(columnA(), (QStringList{"Merchant", "", "Tools", "Fuel", "Income", "Quantity", "Notes", "Items"}));
}

TEST_F(CategoryColumnServiceTest, MoveToItsOwnPlaceOrOfAnUnknownKeyChangesNothing)
{
    seedWorkspace(fullOrder, fullOrder, fullOrder);
    // Fuel is already at 2, Rent does not exist, and "fuel" is not the key because keys are
    // compared exactly. None of the three may cause a write.
    test::waitFor(service->reorderColumn("Fuel", 2, referenceListsId, cashbookId));
    test::waitFor(service->reorderColumn("Rent", 0, referenceListsId, cashbookId));
    test::waitFor(service->reorderColumn("fuel", 0, referenceListsId, cashbookId));
    EXPECT_EQ(writeCount(), 0);
}

} // namespace pq
