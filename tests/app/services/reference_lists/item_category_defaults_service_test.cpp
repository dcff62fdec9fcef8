/*
 * Checks how saves teach a default category for an item, judged mainly by the rows left in the
 * sheet. Each test seeds a tab, awaits the service through waitFor, then compares rows, returned
 * defaults or the number of write requests. Seeding also writes through shared fixture state, so
 * clearJournal has to come between the seed and the calls being counted.
 */
#include "services/reference_lists/item_category_defaults_service.h"

#include "app/services/reference_lists_fixture.h"

namespace pq {

class ItemCategoryDefaultsServiceTest : public test::ReferenceListsFixture
{
protected:
    std::unique_ptr<ItemCategoryDefaultsService> service;

    void SetUp() override
    {
        ReferenceListsFixture::SetUp();
        // Dereferences the fixture's sheetsService, so the base SetUp has to stay ahead of it.
        service = std::make_unique<ItemCategoryDefaultsService>(*sheetsService);
    }

    void seedItems(const QList<QStringList> &rows)
    {
        seed({{"Item Category Defaults", QList<QStringList>{{"Item", "Category", "Count"}} + rows}});
    }

    // Drops the header, so index 0 is sheet row 2.
    QList<QStringList> itemRows() const { return rowsOf("Item Category Defaults").mid(1); }
};

TEST_F(ItemCategoryDefaultsServiceTest, CountsMoveTowardsTheCategoryUsedMost)
{
    struct Case
    {
        const char *name;
        QStringList stored;
        QString category;
        QStringList written;
    };
    // The count is the strength of a default. The same category adds 1 up to 5; another one takes
    // 1 off, so Fuel 3 saved as Travel becomes Fuel 2. At 1 the new category takes over with count
    // 1, and no count of 0 is stored.
    const QList<Case> cases{
        {"weak default taken over", {"Petrol", "Fuel", "1"}, "Travel", {"Petrol", "Travel", "1"}},
        {"strong default weakened", {"Petrol", "Fuel", "3"}, "Travel", {"Petrol", "Fuel", "2"}},
        {"confirmed at the cap", {"Petrol", "Fuel", "5"}, "Fuel", {"Petrol", "Fuel", "5"}},
        {"confirmed below the cap", {"Petrol", "Fuel", "2"}, " Fuel ", {"Petrol", "Fuel", "3"}},
        {"unreadable count replaced", {"Petrol", "Fuel", "lots"}, "Travel", {"Petrol", "Travel", "1"}},
        {"spelling of the save kept", {"petrol", "Fuel", "2"}, "Fuel", {"Petrol", "Fuel", "3"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        seedItems({c.stored});
        test::waitFor(service->recordSave(referenceListsId, c.category, {" Petrol "}));
        EXPECT_EQ(itemRows(), QList<QStringList>{c.written});
    }
}

TEST_F(ItemCategoryDefaultsServiceTest, NewItemsAreAppendedOnceAndChangedRowsBatched)
{
    seedItems({{"Bread", "Groceries", "1"}});
    clearJournal();
    // Milk and Eggs are new and share one append; Bread goes from 1 to 2 in one batch update. The
    // second milk and the blank item add nothing.
    test::waitFor(service->recordSave(referenceListsId, "Groceries", {"Milk", "milk", "  ", "Bread", "Eggs"}));
    EXPECT_EQ(itemRows(), (QList<QStringList>{{"Bread", "Groceries", "2"}, {"Milk", "Groceries", "1"},
                                              {"Eggs", "Groceries", "1"}}));
    EXPECT_EQ(requestCount(":append", "POST"), 1);
    EXPECT_EQ(requestCount("values:batchUpdate", "POST"), 1);

    clearJournal();
    test::waitFor(service->recordSave(referenceListsId, "  ", {"Milk"}));
    test::waitFor(service->recordSave(referenceListsId, "Groceries", {}));
    EXPECT_EQ(writeCount(), 0);
}

TEST_F(ItemCategoryDefaultsServiceTest, DuplicateRowsAreReadAndUpdatedAtTheSameRow)
{
    seedItems({{"Milk", "Groceries", "2"}, {"", "Fuel", "1"}, {"milk", "Cafe", "4"}});
    auto defaults = test::waitFor(service->getAllDefaults(referenceListsId));
    // Keys are lower case, the first of two matching rows wins, and the row without an item is
    // left out.
    EXPECT_EQ(defaults.keys(), QStringList{"milk"});
    EXPECT_EQ(defaults.value("milk"), (ItemCategoryDefault{"Milk", "Groceries", 2}));

    test::waitFor(service->recordSave(referenceListsId, "Groceries", {"MILK"}));
    defaults = test::waitFor(service->getAllDefaults(referenceListsId));
    EXPECT_EQ(defaults.value("milk"), (ItemCategoryDefault{"MILK", "Groceries", 3}));
    // The later duplicate keeps its 4. Had the update picked this row, the next read would not
    // show the count just learnt.
    EXPECT_EQ(itemRows().at(2), (QStringList{"milk", "Cafe", "4"}));
}

TEST_F(ItemCategoryDefaultsServiceTest, MissingTabIsCreatedWithItsHeader)
{
    seed({{"Categories", {{"Category Name"}}}});
    EXPECT_TRUE(test::waitFor(service->getAllDefaults(referenceListsId)).isEmpty());
    EXPECT_EQ(rowsOf("Item Category Defaults"), (QList<QStringList>{{"Item", "Category", "Count"}}));
}

} // namespace pq
