/*
 * Checks how the category names in column A of the Categories tab are read, repaired, located and
 * extended. The tests seed that column, call the service and compare its answer with what the
 * sheet then holds. The list mixes fixed keys with real categories, and the cases turn on how
 * blank rows, letter case and outer spaces are treated.
 */
#include "services/reference_lists/category_service.h"

#include "app/services/reference_lists_fixture.h"

namespace pq {

namespace {

// Puts each name in a row of its own below the header; an empty name gives a blank row.
QList<QStringList> categoriesTab(const QStringList &names)
{
    QList<QStringList> rows{{"Category Name"}};
    for (const auto &name : names)
        rows << QStringList{name};
    return rows;
}

} // namespace

class CategoryServiceTest : public test::ReferenceListsFixture
{
protected:
    std::unique_ptr<CategoryService> service;

    void SetUp() override
    {
        ReferenceListsFixture::SetUp();
        service = std::make_unique<CategoryService>(*sheetsService);
    }

    void seedCategories(const QStringList &names) { seed({{"Categories", categoriesTab(names)}}); }

    QStringList columnA() const
    {
        QStringList values;
        for (const auto &row : rowsOf("Categories").mid(1))
            values << (row.isEmpty() ? QString() : row.front());
        return values;
    }
};

TEST_F(CategoryServiceTest, CanonicalOrderRepairsMissingKeysAndRewritesColumnA)
{
    struct Case
    {
        const char *name;
        QStringList columnA;
        QStringList order;
        QStringList categories;
    };
    // In the second case Merchant is present and stays behind Fuel; only the missing keys are
    // filled in, Items in front and Quantity and Notes at the end.
    const QList<Case> cases{
        {"complete list unchanged",
         {"Merchant", "Items", "Fuel", "Income", "Quantity", "Notes"},
         {"Merchant", "Items", "Fuel", "Income", "Quantity", "Notes"},
         {"Fuel"}},
        {"missing keys added around",
         {"Fuel", "Merchant", "Income"},
         {"Items", "Fuel", "Merchant", "Income", "Quantity", "Notes"},
         {"Fuel"}},
        // "merchant" is not the key (exact comparison) but is still a reserved name.
        {"lower-case key is not the key",
         {"merchant", "Items", "Fuel", "Income", "Quantity", "Notes"},
         {"Merchant", "merchant", "Items", "Fuel", "Income", "Quantity", "Notes"},
         {"Fuel"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded afresh for each case, with the journal cleared afterwards so that only the
        // service's writes are counted.
        seedCategories(c.columnA);
        clearJournal();
        EXPECT_EQ(test::waitFor(service->listCanonicalColumnOrder(referenceListsId)), c.order);
        EXPECT_EQ(columnA(), c.order);
        // A complete list must not be written back at all, and a repaired one takes a single
        // write.
        EXPECT_EQ(writeCount(), c.order == c.columnA ? 0 : 1);
        EXPECT_EQ(test::waitFor(service->listCategories(referenceListsId)), c.categories);
    }
}

TEST_F(CategoryServiceTest, RepairOverBlankRowsLeavesNoStaleNameBelowTheList)
{
    // The repair also drops the blank row, so the names below it move up.
    seedCategories({"Fuel", "", "Tools", "Income"});
    const QStringList order = test::waitFor(service->listCanonicalColumnOrder(referenceListsId));
    EXPECT_EQ(order, (QStringList{"Merchant", "Items", "Fuel", "Tools", "Income", "Quantity", "Notes"}));
    // Compares the column down to its last row, so an old name left under the new list would show.
    EXPECT_EQ(columnA(), order);
}

TEST_F(CategoryServiceTest, ListsAndPositionsIgnoreBlankRowsButSheetRowsCountThem)
{
    seedCategories({"Merchant", "Items", "  ", "Fuel", " Tools ", "Income", "Quantity", "Notes"});
    EXPECT_EQ(test::waitFor(service->listCategories(referenceListsId)), (QStringList{"Fuel", " Tools "}));
    // Both positions count the header as 0. Without the blank row Fuel is third after it, while in
    // the sheet the blank takes 3 and Fuel is at 4.
    EXPECT_EQ(test::waitFor(service->canonicalRowIndex(referenceListsId, " fuel ")), 3);
    EXPECT_EQ(test::waitFor(service->sheetRowIndexOf(referenceListsId, " fuel ")), 4);
    EXPECT_EQ(test::waitFor(service->sheetRowIndexOf(referenceListsId, "tools")), 5);
    EXPECT_EQ(test::waitFor(service->canonicalRowIndex(referenceListsId, "Rent")), std::nullopt);
    // An empty name finds nothing, even though the sheet has a blank row.
    EXPECT_EQ(test::waitFor(service->sheetRowIndexOf(referenceListsId, "")), std::nullopt);
}

TEST_F(CategoryServiceTest, AddCategoryIfNewAppendsOnlyNewNonBlankNames)
{
    seedCategories({"Merchant", "Items", "Fuel", "Income", "Quantity", "Notes"});
    struct Case
    {
        QString name;
        bool added;
    };
    // The cases share one sheet: " Tools " is stored trimmed, which makes the later TOOLS a
    // duplicate.
    for (const Case &c : {Case{"fuel", false}, Case{"   ", false}, Case{" Tools ", true}, Case{"TOOLS", false}}) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(test::waitFor(service->addCategoryIfNew(referenceListsId, c.name)), c.added);
    }
    EXPECT_EQ(columnA(), (QStringList{"Merchant", "Items", "Fuel", "Income", "Quantity", "Notes", "Tools"}));
    EXPECT_EQ(test::waitFor(service->listCanonicalColumnOrder(referenceListsId)).last(), "Tools");
}

TEST_F(CategoryServiceTest, ANewCategoryGoesBelowTheLastNameEvenPastABlankRow)
{
    // Six names and a header would suggest row 8 as the next free one, but because of the blank
    // row Notes is there. The new name has to go to row 9.
    seedCategories({"Merchant", "Items", "", "Fuel", "Income", "Quantity", "Notes"});
    EXPECT_TRUE(test::waitFor(service->addCategoryIfNew(referenceListsId, "Tools")));
    EXPECT_EQ(columnA(), (QStringList{"Merchant", "Items", "", "Fuel", "Income", "Quantity", "Notes", "Tools"}));
}

TEST_F(CategoryServiceTest, NamesThatLookLikeFormulasOrNumbersStayText)
{
    seedCategories({"Merchant", "Items", "Income", "Quantity", "Notes"});
    // Entered as if typed, the first would become a formula and 007 the number 7. Reading them
    // back unchanged shows that they were stored as text.
    for (const QString name : {"=SUM(A:A)", "007", "+61 Fees"})
        EXPECT_TRUE(test::waitFor(service->addCategoryIfNew(referenceListsId, name)));
    EXPECT_EQ(test::waitFor(service->listCategories(referenceListsId)), (QStringList{"=SUM(A:A)", "007", "+61 Fees"}));
}

TEST_F(CategoryServiceTest, PureListHelpers)
{
    // The empty row, the row of spaces and the null cell are skipped, and " Notes " keeps its
    // spaces.
    const SheetRows rows{{}, {SheetValue("Fuel")}, {SheetValue("  ")}, {SheetValue(" Notes ")}, {SheetValue()}};
    EXPECT_EQ(CategoryService::columnAValuesFromRows(rows), (QStringList{"Fuel", " Notes "}));
    // Reserved names are recognised without regard to case or outer spaces.
    EXPECT_EQ(CategoryService::filterRealCategories({"Fuel", " notes ", "DATE", "RowId", "Tools"}),
              (QStringList{"Fuel", "Tools"}));
}

} // namespace pq
