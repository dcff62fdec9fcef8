/*
 * Runs the reference-list providers in a real container against the fake cloud, with a file cache
 * in a temporary directory, and checks where a value comes from: the cache, the network batch, the
 * separate services, or nothing at all. SetUp seeds one spreadsheet, makes it the current
 * workspace and then builds the container; useWorkspace swaps the workspace later. Since cached
 * and loaded values arrive through the same provider, the tests tell them apart by different
 * merchant names and by the running count of batch reads. Background loads finish on the event
 * loop, so their results are polled for.
 */
#include "services/reference_lists/reference_list_snapshot_providers.h"

#include "app/services/workspace_fixture.h"

namespace pq::test {

class ReferenceListProviders : public WorkspaceFixture
{
protected:
    EventChannel<AuthState> auth{true};
    QTemporaryDir cacheDir;
    std::shared_ptr<FileReferenceListsCache> cache;
    std::unique_ptr<ProviderContainer> container;
    AppWorkspace workspace;
    // What the overridden workspace provider returns on its next run; std::nullopt means no
    // workspace. The member above it keeps the first workspace, so its spreadsheet id stays at
    // hand after a switch.
    std::optional<AppWorkspace> current;

    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        workspace.referenceListsSpreadsheetId = listsWith("Bakery", "Food");
        // The lambda owns a copy of the path, so the cache, which the container also holds, does
        // not reach back into the fixture for it.
        const QString dir = cacheDir.path();
        cache = std::make_shared<FileReferenceListsCache>([dir] { return std::optional<QString>(dir); });
        current = workspace;
        std::vector<Override> overrides = providerGraphOverrides(auth);
        // The override captures the fixture pointer, not the workspace, so each run reads the
        // value of that moment. A copy taken here would make useWorkspace have no effect.
        auto *self = this;
        overrides.push_back(workspaceProvider.overrideWith([self](Ref) { return valueOf(self->current); }));
        // The container gets the same cache object the tests hold, so a test can plant a snapshot
        // before the first run and look at what was stored afterwards.
        overrides.push_back(referenceListsCacheProvider.overrideWithValue(std::shared_ptr<ReferenceListsCache>(cache)));
        container = std::make_unique<ProviderContainer>(ProviderContainer::RetryRule{}, clock, std::move(overrides));
    }

    static QCoro::Task<std::optional<AppWorkspace>> valueOf(std::optional<AppWorkspace> ws) { co_return ws; }

    // The signed-in user's workspace changes within the run.
    void useWorkspace(std::optional<AppWorkspace> ws)
    {
        current = std::move(ws);
        container->invalidate(workspaceProvider);
        // Until the workspace provider has run again: the lists' providers start over with it.
        const auto listsId = [](const std::optional<AppWorkspace> &w) {
            return w ? w->referenceListsSpreadsheetId : QString();
        };
        // Both conditions count: a state may still carry the former value while it reloads, so the
        // spreadsheet id is compared too. The inner value may itself be std::nullopt; it maps to a
        // null QString on both sides, so the same test serves for no workspace.
        ASSERT_TRUE(waitUntil([&] {
            const auto state = container->read(workspaceProvider);
            return !state.isLoading() && state.value() && listsId(*state.value()) == listsId(current);
        }));
    }

    QString listsWith(const QString &merchant, const QString &category)
    {
        // "Merchant" and "Notes" in the Categories tab are there to be left out: the expected
        // lists hold the given category alone. "Bread" beside the merchant is what the merchant's
        // items are read from.
        return sheets->addSpreadsheet("Reference Lists",
                                      {{"MerchantList", {{"Merchant Name"}, {merchant, "Bread"}}},
                                       {"Categories", {{"Category Name"}, {"Merchant"}, {category}, {"Notes"}}},
                                       {"Units", {{"Unit", "Use Count"}, {"kg", "3"}}},
                                       {"Item Category Defaults", {{"Item", "Category", "Count"}, {"bread", "Food", "2"}}}});
    }

    int batchReads() { return int(cloud.server().requestsTo(":batchGet").size()); }
    ReferenceListsSnapshot snapshot() { return test::waitFor(container->awaitFuture(referenceListsSnapshotProvider)); }
};

TEST_F(ReferenceListProviders, WithoutACacheTheNetworkLoadIsAwaitedAndCached)
{
    const ReferenceListsSnapshot loaded = snapshot();
    EXPECT_EQ(loaded, (ReferenceListsSnapshot{{"Bakery"}, {"Food"}, {"kg"}}));
    EXPECT_EQ(batchReads(), 1);
    // The store to the cache may finish after the snapshot has been handed out, so its presence is
    // polled for instead of checked once.
    ASSERT_TRUE(waitUntil([&] { return test::waitFor(cache->read(workspace.referenceListsSpreadsheetId)).has_value(); }));
    EXPECT_EQ(test::waitFor(container->awaitFuture(categoryListProvider)), QStringList{"Food"});
}

TEST_F(ReferenceListProviders, ACachedSnapshotComesAtOnceAndIsRevalidatedOncePerSpreadsheet)
{
    // Differs from the seeded sheet in all three lists, so equality with it proves the answer came
    // from the cache.
    const ReferenceListsSnapshot stale{{"Old Shop"}, {"Old"}, {}};
    test::waitFor(cache->write(workspace.referenceListsSpreadsheetId, stale));
    // Keeps a listener on the provider for the whole test. The callback is empty because the state
    // is polled.
    auto subscription =
        container->listen(referenceListsSnapshotProvider, [](const AsyncValue<ReferenceListsSnapshot> &) {});
    EXPECT_EQ(snapshot(), stale);
    // The background load lands, the provider runs again and reads the network once more.
    ASSERT_TRUE(waitUntil([&] {
        const auto state = container->read(referenceListsSnapshotProvider);
        return !state.isLoading() && state.value() && state.value()->merchants == QStringList{"Bakery"};
    }));
    EXPECT_EQ(batchReads(), 2);

    // Every later run reads the network.
    container->invalidate(referenceListsSnapshotProvider);
    // Gives the event loop a turn after the invalidate before the value is awaited.
    processEventsFor(milliseconds(1));
    EXPECT_EQ(snapshot().merchants, QStringList{"Bakery"});
    EXPECT_EQ(batchReads(), 3);

    // A second spreadsheet in the same run gets its own single revalidation.
    AppWorkspace other;
    other.referenceListsSpreadsheetId = listsWith("Butcher", "Meat");
    // Stored under the new id before the switch, so the first run for that spreadsheet already
    // finds an entry.
    test::waitFor(cache->write(other.referenceListsSpreadsheetId, stale));
    useWorkspace(other);
    EXPECT_EQ(snapshot(), stale);
    ASSERT_TRUE(waitUntil([&] {
        const auto state = container->read(referenceListsSnapshotProvider);
        return !state.isLoading() && state.value() && state.value()->merchants == QStringList{"Butcher"};
    }));
    // 3 reads so far plus 2 for the new spreadsheet: its background load and the run after it. If
    // revalidation were remembered for the run as a whole, the stale snapshot above would not have
    // been served.
    EXPECT_EQ(batchReads(), 5);
}

TEST_F(ReferenceListProviders, AFailedBatchFallsBackToTheServices)
{
    cloud.server().addFault("GET", ":batchGet", fake::Fault{});
    EXPECT_EQ(snapshot(), (ReferenceListsSnapshot{{"Bakery"}, {"Food"}, {"kg"}}));
}

TEST_F(ReferenceListProviders, NoWorkspaceOrAssistantOffGiveEmptyValuesWithoutRequests)
{
    EXPECT_EQ(test::waitFor(container->awaitFuture(itemCategoryDefaultsProvider)).size(), 1);
    // The spaces around the name are part of the case: the look-up still finds "Bakery".
    EXPECT_EQ(test::waitFor(container->awaitFuture(merchantItemsProvider(" Bakery "))), QStringList{"Bread"});

    container->notifier(receiptAssistantEnabledProvider)->setEnabled(false);
    // Cleared after the two loads above, so the journal checks below cover just the time with the
    // assistant off and, later, without a workspace.
    cloud.server().clearJournal();
    EXPECT_EQ(test::waitFor(container->awaitFuture(merchantDefaultsProvider("Bakery"))), std::nullopt);
    processEventsFor(milliseconds(1));
    EXPECT_TRUE(test::waitFor(container->awaitFuture(itemCategoryDefaultsProvider)).isEmpty());
    EXPECT_TRUE(journal().isEmpty());

    useWorkspace(std::nullopt);
    EXPECT_EQ(snapshot(), ReferenceListsSnapshot{});
    EXPECT_TRUE(test::waitFor(container->awaitFuture(merchantItemsProvider("Bakery"))).isEmpty());
    EXPECT_TRUE(journal().isEmpty());
}

} // namespace pq::test
