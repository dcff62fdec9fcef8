/*
 * Checks the saved merchants and their items, kept in a tab where a row starts with the merchant
 * and its items follow. A typical test seeds the tab, awaits one operation and compares all rows
 * afterwards; several also clear the journal and count requests, so that a needless write fails
 * the test. Rows are found by trimmed name ignoring case, and hand-made blank rows must be
 * tolerated. The failure test queues faults on the fake cloud before the call and clears them
 * before reading the result.
 */
#include "services/reference_lists/merchant_list_service.h"

#include "base/exceptions.h"
#include "app/services/reference_lists_fixture.h"

#include <functional>

namespace pq {

class MerchantListServiceTest : public test::ReferenceListsFixture
{
protected:
    std::unique_ptr<MerchantService> service;

    void SetUp() override
    {
        ReferenceListsFixture::SetUp();
        service = std::make_unique<MerchantService>(*sheetsService);
    }

    void seedMerchants(const QList<QStringList> &rows)
    {
        seed({{"Categories", {{"Category Name"}}}, {"MerchantList", QList<QStringList>{{"Merchant Name"}} + rows}});
    }

    // Without the header, index 0 is sheet row 2. A blank row between others still counts and
    // reads as an empty list.
    QList<QStringList> merchantRows() const { return rowsOf("MerchantList").mid(1); }
};

TEST_F(MerchantListServiceTest, AddMerchantKeepsTheListSorted)
{
    struct Case
    {
        const char *name;
        QList<QStringList> before;
        QString merchant;
        QList<QStringList> after;
    };
    // A new name goes directly above the first name that sorts after it, or below the last row if
    // there is none. Blank rows are passed over, not filled: Bunnings lands between the gap and
    // Coles, whose Milk moves down with it.
    const QList<Case> cases{
        {"already listed in other case", {{"Woolworths"}}, "woolworths", {{"Woolworths"}}},
        {"inserted above the first name after it", {{"Bunnings"}, {"Coles"}}, " Aldi ", {{"Aldi"}, {"Bunnings"}, {"Coles"}}},
        {"between two names, past a blank row",
         {{"Aldi"}, {""}, {"Coles", "Milk"}},
         "Bunnings",
         {{"Aldi"}, {}, {"Bunnings"}, {"Coles", "Milk"}}},
        {"after every name appended", {{"Aldi"}, {"Coles"}}, "Zambrero", {{"Aldi"}, {"Coles"}, {"Zambrero"}}},
        {"after every name, below a blank row",
         {{"Aldi"}, {""}, {"Coles"}},
         "Zambrero",
         {{"Aldi"}, {}, {"Coles"}, {"Zambrero"}}},
        {"header only", {}, "Aldi", {{"Aldi"}}},
        {"blank ignored", {{"Aldi"}}, "   ", {{"Aldi"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        seedMerchants(c.before);
        test::waitFor(service->addMerchantIfNew(referenceListsId, c.merchant));
        EXPECT_EQ(merchantRows(), c.after);
    }
}

TEST_F(MerchantListServiceTest, AddItemsMergesWithoutDuplicatesAndRewritesSorted)
{
    seedMerchants({{"Aldi"}, {""}, {"Coles", "Milk", "Apples"}});
    test::waitFor(service->addItemsForMerchant(referenceListsId, " Bunnings ", {" Milk ", "milk", "Bread", "  "}));
    // An unlisted merchant gets a row at the end here, below Coles. The second milk and the blank
    // item are dropped and the rest is sorted.
    EXPECT_EQ(merchantRows().last(), (QStringList{"Bunnings", "Bread", "Milk"}));
    // Three seeded rows, the blank one included, and the new one.
    EXPECT_EQ(merchantRows().size(), 4);

    clearJournal();
    test::waitFor(service->addItemsForMerchant(referenceListsId, "coles", {"MILK", "apples"}));
    // Both items are known in another case, so nothing is sent.
    EXPECT_EQ(writeCount(), 0);

    test::waitFor(service->addItemsForMerchant(referenceListsId, "coles", {"bread"}));
    // The name cell takes the spelling of the call. Sorting ignores case; otherwise bread would
    // come after Milk.
    EXPECT_EQ(merchantRows().at(2), (QStringList{"coles", "Apples", "bread", "Milk"}));
}

// A save's merchant and its items in one step: the same rows as adding the merchant, then its
// items, with one read of the tab and a new merchant's row written once.
TEST_F(MerchantListServiceTest, AddMerchantWithItemsWritesANewMerchantsRowOnce)
{
    struct Case
    {
        const char *name;
        QList<QStringList> before;
        QString merchant;
        QStringList items;
        QList<QStringList> after;
        int tabReads;
        int writes; // write requests (an inserted row comes with its texts)
    };
    // A new merchant costs one read and one write, as its row arrives with name and items
    // together. Nails, glue, nails and a blank become glue, Nails. A blank merchant stops before
    // the tab is even read, and items already known stop before the write.
    const QList<Case> cases{
        {"new, in its sorted place", {{"Aldi"}, {"Coles"}}, " Bunnings ", {"Nails", " glue", "nails", " "},
         {{"Aldi"}, {"Bunnings", "glue", "Nails"}, {"Coles"}}, 1, 1},
        {"new, after every name", {{"Aldi"}, {""}, {"Coles"}}, "Zambrero", {"Wrap"},
         {{"Aldi"}, {}, {"Coles"}, {"Zambrero", "Wrap"}}, 1, 1},
        {"new, without items", {{"Coles"}}, "Aldi", {}, {{"Aldi"}, {"Coles"}}, 1, 1},
        {"known, items merged", {{"Coles", "Milk"}}, "coles", {"bread", "MILK"}, {{"coles", "bread", "Milk"}}, 1, 1},
        {"known, nothing new", {{"Coles", "Milk"}}, "Coles", {"milk"}, {{"Coles", "Milk"}}, 1, 0},
        {"blank", {{"Coles"}}, "  ", {"Milk"}, {{"Coles"}}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        seedMerchants(c.before);
        // Seeding is left out of the counts below.
        clearJournal();
        test::waitFor(service->addMerchantWithItems(referenceListsId, c.merchant, c.items));
        EXPECT_EQ(merchantRows(), c.after);
        EXPECT_EQ(writeCount(), c.writes);
        EXPECT_EQ(requestCount(QStringLiteral("/values/'MerchantList'"), "GET"), c.tabReads);
    }
}

TEST_F(MerchantListServiceTest, RenameMerchantKeepsItemsAndRefusesAnotherMerchantsName)
{
    seedMerchants({{"Aldi", "Eggs"}, {"Coles", "Milk", "", "Apples"}});
    // The new name matches the merchant's own row when case is ignored, which must not count as a
    // clash.
    test::waitFor(service->renameMerchant(referenceListsId, "Coles", "coles"));
    // Stored order kept; the gap closes and no cell is left behind.
    EXPECT_EQ(merchantRows().at(1), (QStringList{"coles", "Milk", "Apples"}));

    try {
        test::waitFor(service->renameMerchant(referenceListsId, "coles", " Aldi "));
        // FAIL returns from the test, so when nothing is thrown the last check is not reached.
        FAIL() << "expected a StateError";
    } catch (const StateError &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), "\"Aldi\" is already a saved merchant.");
    }
    // The refusal comes before any change, so both rows are as they were.
    EXPECT_EQ(merchantRows(), (QList<QStringList>{{"Aldi", "Eggs"}, {"coles", "Milk", "Apples"}}));
}

TEST_F(MerchantListServiceTest, RemovingTheAlphabeticallyLastItemLeavesNoStaleCell)
{
    seedMerchants({{"Coles", "Apples", "Bread", "Milk"}});
    // The rewritten row is one cell shorter. Milk was in D2, and unless that cell is blanked it
    // would still be listed.
    test::waitFor(service->removeItemForMerchant(referenceListsId, "coles", " MILK "));
    EXPECT_EQ(merchantRows(), (QList<QStringList>{{"Coles", "Apples", "Bread"}}));
    EXPECT_EQ(test::waitFor(service->listItemsForMerchant(referenceListsId, "coles")), (QStringList{"Apples", "Bread"}));

    clearJournal();
    // An item that is not there must not cause a rewrite of the same row.
    test::waitFor(service->removeItemForMerchant(referenceListsId, "Coles", "Cheese"));
    EXPECT_EQ(writeCount(), 0);
}

TEST_F(MerchantListServiceTest, RenamingAnItemOntoAnExistingOneLeavesASingleCopyAndNoStaleCell)
{
    seedMerchants({{"Coles", "Apples", "Bread", "Milk"}});
    // Bread is already there, so Milk disappears and the existing spelling stays. The row shrinks
    // by one cell, as in a removal.
    test::waitFor(service->renameItemForMerchant(referenceListsId, "Coles", "Milk", "bread"));
    EXPECT_EQ(merchantRows(), (QList<QStringList>{{"Coles", "Apples", "Bread"}}));

    // The renamed item is sorted anew: Zucchini moves from the first place to the last.
    test::waitFor(service->renameItemForMerchant(referenceListsId, "Coles", "apples", "Zucchini"));
    EXPECT_EQ(merchantRows(), (QList<QStringList>{{"Coles", "Bread", "Zucchini"}}));

    clearJournal();
    // An unknown old name and a blank new name both end without a write.
    test::waitFor(service->renameItemForMerchant(referenceListsId, "Coles", "Cheese", "Butter"));
    test::waitFor(service->renameItemForMerchant(referenceListsId, "Coles", "Bread", "  "));
    EXPECT_EQ(writeCount(), 0);
}

TEST_F(MerchantListServiceTest, DeleteRemovesTheRowAndMovesTheRestUp)
{
    seedMerchants({{"Aldi"}, {"Bunnings", "Hose"}, {"Coles"}});
    // Deleting an unknown merchant is not an error and leaves all three rows.
    test::waitFor(service->deleteMerchant(referenceListsId, "Costco"));
    EXPECT_EQ(merchantRows().size(), 3);
    test::waitFor(service->deleteMerchant(referenceListsId, "bunnings"));
    // The whole row goes, so no gap is left between Aldi and Coles.
    EXPECT_EQ(merchantRows(), (QList<QStringList>{{"Aldi"}, {"Coles"}}));
}

TEST_F(MerchantListServiceTest, ListsAndLookupsMatchTrimmedNamesIgnoringCase)
{
    seedMerchants({{" Coles ", "Milk", " apples "}, {"aldi"}, {""}, {"Bunnings"}});
    // Names come back exactly as stored, blanks included, and the empty row is skipped. Items, in
    // contrast, are trimmed and sorted ignoring case, which puts apples before Milk.
    EXPECT_EQ(test::waitFor(service->listMerchants(referenceListsId)), (QStringList{" Coles ", "aldi", "Bunnings"}));
    EXPECT_EQ(test::waitFor(service->listItemsForMerchant(referenceListsId, "coles")), (QStringList{"apples", "Milk"}));
    EXPECT_TRUE(test::waitFor(service->listItemsForMerchant(referenceListsId, "aldi")).isEmpty());
    EXPECT_TRUE(test::waitFor(service->listItemsForMerchant(referenceListsId, "Costco")).isEmpty());
    // Works on plain cell values without a sheet: the row without cells is skipped, and A sorts
    // before b.
    EXPECT_EQ(MerchantService::parseMerchantNames({{SheetValue("b")}, {}, {SheetValue("A")}}), (QStringList{"A", "b"}));
}

TEST_F(MerchantListServiceTest, WithoutTheTabNothingIsCreated)
{
    seed({{"Categories", {{"Category Name"}}}});
    // Deleting, removing an item and listing items treat a missing tab as having nothing to do.
    test::waitFor(service->deleteMerchant(referenceListsId, "Coles"));
    test::waitFor(service->removeItemForMerchant(referenceListsId, "Coles", "Milk"));
    EXPECT_TRUE(test::waitFor(service->listItemsForMerchant(referenceListsId, "Coles")).isEmpty());
    EXPECT_EQ(writeCount(), 0);
    // Listing merchants and adding items report the missing tab instead, and the add must not
    // create it on the way.
    EXPECT_THROW(test::waitFor(service->listMerchants(referenceListsId)), ApiException);
    EXPECT_THROW(test::waitFor(service->addItemsForMerchant(referenceListsId, "Coles", {"Milk"})), ApiException);
    EXPECT_EQ(sheets->tab(referenceListsId, "MerchantList"), nullptr);
}

TEST_F(MerchantListServiceTest, AHandEditedNameWithSpacesIsFoundByTheNameTheListGives)
{
    struct Case
    {
        const char *name;
        std::function<QCoro::Task<>(QString)> act; // given the name as listed
        QList<QStringList> after;
    };
    // The stored name ends in a blank, and the name handed to each action has it too. Whichever
    // action rewrites the row stores the name trimmed, as Bunnings.
    const QList<Case> cases{
        {"renamed", [&](QString listed) { return service->renameMerchant(referenceListsId, listed, "Bunnings Warehouse"); },
         {{"Aldi"}, {"Bunnings Warehouse", "Hose", "Nails"}}},
        {"deleted", [&](QString listed) { return service->deleteMerchant(referenceListsId, listed); }, {{"Aldi"}}},
        {"item removed", [&](QString listed) { return service->removeItemForMerchant(referenceListsId, listed, "Hose"); },
         {{"Aldi"}, {"Bunnings", "Nails"}}},
        {"item renamed",
         [&](QString listed) { return service->renameItemForMerchant(referenceListsId, listed, "Hose", "Glue"); },
         {{"Aldi"}, {"Bunnings", "Glue", "Nails"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        seedMerchants({{"Aldi"}, {"Bunnings ", "Hose", "Nails"}});
        const QStringList listed = test::waitFor(service->listMerchants(referenceListsId));
        // ASSERT stops the test here, because listed.at(1) is used below.
        ASSERT_EQ(listed, (QStringList{"Aldi", "Bunnings "}));
        EXPECT_EQ(test::waitFor(service->listItemsForMerchant(referenceListsId, listed.at(1))),
                  (QStringList{"Hose", "Nails"}));
        test::waitFor(c.act(listed.at(1)));
        EXPECT_EQ(merchantRows(), c.after);
    }
}

TEST_F(MerchantListServiceTest, AFailedAddLeavesNoBlankRowInTheList)
{
    using Kind = fake::Fault::Kind;
    struct Case
    {
        const char *name;
        QList<std::pair<QByteArray, Kind>> faults; // for the requests in turn ("pass" lets one through)
        bool fails;
        QList<QStringList> after;
    };
    const Kind pass = Kind::DelayHeaders;
    // A refused insert leaves the list alone, while a lost answer throws although the row is in
    // place. In the last case only the first request gets through, yet the call succeeds: the row
    // comes with its texts. A second request to fill it in would be refused and leave a blank row.
    const QList<Case> cases{
        {"refused", {{"POST", Kind::Status}}, true, {{"Aldi"}, {"Coles"}}},
        {"answer lost after it landed", {{"POST", Kind::DropAfterApply}}, true, {{"Aldi"}, {"Bunnings", "Nails"}, {"Coles"}}},
        {"every request after the first refused",
         {{"POST", pass}, {"POST", Kind::Status}, {"POST", Kind::Status}, {"PUT", Kind::Status}, {"PUT", Kind::Status}},
         false,
         {{"Aldi"}, {"Bunnings", "Nails"}, {"Coles"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        seedMerchants({{"Aldi"}, {"Coles"}});
        // Faults are queued in the order of the requests they are meant for. POST ones apply to
        // batch updates and PUT ones to direct writes of cell values.
        for (const auto &[method, kind] : c.faults) {
            fake::Fault fault;
            fault.kind = kind;
            cloud.server().addFault(method, method == "POST" ? QStringLiteral(":batchUpdate") : QStringLiteral("/values/"),
                                    fault);
        }
        bool failed = false;
        // Whether the call throws depends on the case, so the outcome is recorded and compared
        // with c.fails afterwards.
        try {
            test::waitFor(service->addMerchantWithItems(referenceListsId, "Bunnings", {"Nails"}));
        } catch (const std::exception &) {
            failed = true;
        }
        // The last case leaves faults unused, and these must not strike later requests.
        cloud.server().clearFaults();
        EXPECT_EQ(failed, c.fails);
        EXPECT_EQ(merchantRows(), c.after);
    }
}

} // namespace pq
