/*
 * Checks how the business percentages of categories are read from their tab, how a missing tab is
 * created and how single values are written. Each test seeds a spreadsheet on the fake server,
 * calls the service and compares the returned map or the rows left in the sheet.
 */
#include "services/reference_lists/category_business_percent_service.h"

#include "app/services/reference_lists_fixture.h"

namespace pq {

class CategoryBusinessPercentServiceTest : public test::ReferenceListsFixture
{
protected:
    std::unique_ptr<CategoryBusinessPercentService> service;

    void SetUp() override
    {
        ReferenceListsFixture::SetUp();
        service = std::make_unique<CategoryBusinessPercentService>(*sheetsService);
    }
};

TEST_F(CategoryBusinessPercentServiceTest, ListKeepsRowsWithANamedCategoryAndANumber)
{
    // Tools has no number, the blank name no category and Phone no second cell, so all three are
    // dropped. "Rent " keeps its space as a key while " 12.5 " is read as 12.5, and -10 passes
    // because no range is applied.
    seed({{"Business %", {{"Category", "Business %"}, {"Fuel", "50"}, {"Tools", "abc"}, {" ", "20"}, {"Phone"},
                          {"Rent ", " 12.5 "}, {"Gifts", "-10"}}}});
    const auto percentages = test::waitFor(service->listBusinessPercentages(referenceListsId));
    EXPECT_EQ(percentages, (QMap<QString, double>{{"Fuel", 50.0}, {"Rent ", 12.5}, {"Gifts", -10.0}}));
}

TEST_F(CategoryBusinessPercentServiceTest, MissingTabIsCreatedWithItsHeader)
{
    seed({{"Categories", {{"Category Name"}}}});
    // Listing alone creates the missing tab.
    EXPECT_TRUE(test::waitFor(service->listBusinessPercentages(referenceListsId)).isEmpty());
    EXPECT_EQ(rowsOf("Business %"), (QList<QStringList>{{"Category", "Business %"}}));
    clearJournal();
    test::waitFor(service->ensureTab(referenceListsId));
    EXPECT_EQ(writeCount(), 0);
}

TEST_F(CategoryBusinessPercentServiceTest, SetOverwritesOnlyThePercentCellOrAppends)
{
    seed({{"Business %", {{"Category", "Business %"}, {"Fuel", "50"}, {"Tools", "30"}}}});
    struct Case
    {
        QString category;
        std::optional<double> percent;
        QList<QStringList> rows;
    };
    // The cases build on each other in one sheet. FUEL matches Fuel without changing its spelling,
    // and nullopt empties the cell but keeps the row.
    const QList<Case> cases{
        {"FUEL", std::nullopt, {{"Category", "Business %"}, {"Fuel"}, {"Tools", "30"}}},
        {"tools", 12.5, {{"Category", "Business %"}, {"Fuel"}, {"Tools", "12.5"}}},
        {"Phone", 100.0, {{"Category", "Business %"}, {"Fuel"}, {"Tools", "12.5"}, {"Phone", "100"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.category.toStdString());
        test::waitFor(service->setBusinessPercentage(referenceListsId, c.category, c.percent));
        EXPECT_EQ(rowsOf("Business %"), c.rows);
    }
    // Written as a number ("100.0" typed), read back as one.
    EXPECT_EQ(sheets->entered(referenceListsId, "Business %", "B4"), "100");
    // Fuel is absent because its percent cell was emptied.
    EXPECT_EQ(test::waitFor(service->listBusinessPercentages(referenceListsId)),
              (QMap<QString, double>{{"Tools", 12.5}, {"Phone", 100.0}}));
}

} // namespace pq
