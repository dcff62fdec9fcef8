/*
 * Builds the merchant, category and unit lists, a merchant's items and the learned defaults for
 * the current workspace. The three lists share one snapshot: its first build for a spreadsheet
 * returns the cached copy, if there is one, and starts a detached refresh, while later builds load
 * from the network. A network load tries one batch read, then the services one by one, and stores
 * its result in the cache without waiting. When the refresh succeeds, it invalidates the snapshot
 * so that dependents get the new lists. The set of revalidated spreadsheets keeps this from
 * looping.
 */
#include "services/reference_lists/reference_list_snapshot_providers.h"

#include "base/run_detached.h"

namespace pq {

namespace {

// The process-wide cache as a shared handle that owns nothing.
std::shared_ptr<ReferenceListsCache> processCache()
{
    // The deleter does nothing because the cache is not owned here; a default one would delete the
    // shared object when the last handle goes.
    return std::shared_ptr<ReferenceListsCache>(&referenceListsCache(), [](ReferenceListsCache *) {});
}

QCoro::Task<ReferenceListsSnapshot> loadFromBatch(std::shared_ptr<SheetsService> sheets,
                                                  std::shared_ptr<UnitsService> units, QString spreadsheetId)
{
    // The order matters: the results are picked by index below, 0 for merchants and 1 for
    // categories.
    QList<SheetRangeRequest> ranges{
        {QStringLiteral("A2:A"), MerchantService::tabTitle},
        {QStringLiteral("A2:A"), CategoryService::tabTitle},
        {QStringLiteral("A2:B"), UnitsService::tabTitle},
    };
    QString id = spreadsheetId;
    const QList<SheetRows> rows = co_await sheets->batchGetRows(std::move(ranges), std::move(id));
    ReferenceListsSnapshot snapshot;
    // value() yields an empty row list when the reply has fewer entries than asked for, so a short
    // reply gives an empty list instead of an out-of-range access.
    snapshot.merchants = MerchantService::parseMerchantNames(rows.value(0));
    snapshot.categories = CategoryService::filterRealCategories(CategoryService::columnAValuesFromRows(rows.value(1)));
    // The service, not the batch: it creates a missing Units tab.
    QString unitsId = spreadsheetId;
    snapshot.units = co_await units->listUnits(std::move(unitsId));
    co_return snapshot;
}

// Runs the three reads in sequence. The first failure leaves the function, so no partly filled
// snapshot is returned.
QCoro::Task<ReferenceListsSnapshot> loadOneByOne(std::shared_ptr<MerchantService> merchants,
                                                 std::shared_ptr<CategoryService> categories,
                                                 std::shared_ptr<UnitsService> units, QString spreadsheetId)
{
    ReferenceListsSnapshot snapshot;
    QString a = spreadsheetId;
    snapshot.merchants = co_await merchants->listMerchants(std::move(a));
    QString b = spreadsheetId;
    snapshot.categories = co_await categories->listCategories(std::move(b));
    QString c = spreadsheetId;
    snapshot.units = co_await units->listUnits(std::move(c));
    co_return snapshot;
}

// Refreshes a snapshot served from the cache; when it lands and the build that served it is
// still current, that build is redone (and reads the network again).
QCoro::Task<> revalidate(Ref ref, std::shared_ptr<SheetsService> sheets, std::shared_ptr<MerchantService> merchants,
                         std::shared_ptr<CategoryService> categories, std::shared_ptr<UnitsService> units,
                         std::shared_ptr<ReferenceListsCache> cache, QString spreadsheetId)
{
    // Runs detached, with nobody waiting for its result, so a failure ends here and the build that
    // was served from the cache stays in place.
    try {
        co_await loadReferenceListsFromNetwork(std::move(sheets), std::move(merchants), std::move(categories),
                                               std::move(units), std::move(cache), std::move(spreadsheetId));
    } catch (...) {
        co_return; // the cached lists stay
    }
    // The refreshed lists are not handed over directly. Invalidating makes the provider build
    // again, and that build skips the cached copy because the spreadsheet is already marked as
    // revalidated.
    if (ref.isCurrent())
        ref.invalidate(referenceListsSnapshotProvider);
}

QCoro::Task<> writeQuietly(std::shared_ptr<ReferenceListsCache> cache, QString spreadsheetId,
                           ReferenceListsSnapshot snapshot)
{
    // A failed write is dropped: the caller already has its lists, and the cache serves only to
    // make a later start quicker.
    try {
        co_await cache->write(std::move(spreadsheetId), std::move(snapshot));
    } catch (...) {
    }
}

} // namespace

std::shared_ptr<ReferenceListsCache> buildReferenceListsCacheAccess(Ref &)
{
    return processCache();
}

QCoro::Task<ReferenceListsSnapshot> loadReferenceListsFromNetwork(std::shared_ptr<SheetsService> sheets,
                                                                  std::shared_ptr<MerchantService> merchants,
                                                                  std::shared_ptr<CategoryService> categories,
                                                                  std::shared_ptr<UnitsService> units,
                                                                  std::shared_ptr<ReferenceListsCache> cache,
                                                                  QString spreadsheetId)
{
    std::optional<ReferenceListsSnapshot> loaded;
    // A failed batch leaves the optional empty, and the fallback runs after the handler because
    // C++ does not allow co_await inside a catch block. If the fallback fails too, its exception
    // reaches the caller and nothing is cached.
    try {
        QString id = spreadsheetId;
        loaded = co_await loadFromBatch(sheets, units, std::move(id));
    } catch (...) {
    }
    if (!loaded) {
        QString id = spreadsheetId;
        loaded = co_await loadOneByOne(merchants, categories, units, std::move(id));
    }
    QString id = spreadsheetId;
    // The cache write gets its own copy, since it may still be running after this coroutine has
    // returned its result.
    ReferenceListsSnapshot stored = *loaded;
    runDetached(writeQuietly(cache, std::move(id), std::move(stored)));
    ReferenceListsSnapshot result = *loaded;
    co_return result;
}

QCoro::Task<ReferenceListsSnapshot> buildReferenceListsSnapshot(Ref ref)
{
    const std::optional<AppWorkspace> workspace = co_await ref.awaitFuture(workspaceProvider);
    if (!workspace)
        co_return ReferenceListsSnapshot{};
    auto sheets = ref.watch(sheetsServiceProvider);
    auto merchants = ref.watch(merchantServiceProvider);
    auto categories = ref.watch(categoryServiceProvider);
    auto units = ref.watch(unitsServiceProvider);
    auto cache = ref.watch(referenceListsCacheProvider);
    RevalidatedSpreadsheets revalidated = ref.watch(revalidatedReferenceListsProvider);
    const QString id = workspace->referenceListsSpreadsheetId;

    QString readId = id;
    const std::optional<ReferenceListsSnapshot> cached = co_await cache->read(std::move(readId));
    if (cached && !revalidated->contains(id)) {
        // Marked before the refresh starts. Were the id missing when the refresh invalidates the
        // provider, the next build would serve the cache again and start another refresh, without
        // end.
        revalidated->insert(id);
        runDetached(revalidate(ref, sheets, merchants, categories, units, cache, id));
        ReferenceListsSnapshot result = *cached;
        co_return result;
    }
    // Reached when nothing is cached or when this spreadsheet was already revalidated in this run.
    // Here the caller waits for the network, and a failure of both load paths reaches it.
    QString loadId = id;
    ReferenceListsSnapshot loaded =
        co_await loadReferenceListsFromNetwork(sheets, merchants, categories, units, cache, std::move(loadId));
    co_return loaded;
}

// Picks one list out of the shared snapshot, as the unit and category builders do, so the three do
// not each send their own requests.
QCoro::Task<QStringList> buildMerchantList(Ref ref)
{
    const ReferenceListsSnapshot snapshot = co_await ref.awaitFuture(referenceListsSnapshotProvider);
    co_return snapshot.merchants;
}

QCoro::Task<QStringList> buildUnitList(Ref ref)
{
    const ReferenceListsSnapshot snapshot = co_await ref.awaitFuture(referenceListsSnapshotProvider);
    co_return snapshot.units;
}

QCoro::Task<QStringList> buildCategoryList(Ref ref)
{
    const ReferenceListsSnapshot snapshot = co_await ref.awaitFuture(referenceListsSnapshotProvider);
    co_return snapshot.categories;
}

QCoro::Task<QStringList> buildMerchantItems(Ref ref, QString merchant)
{
    const std::optional<AppWorkspace> workspace = co_await ref.awaitFuture(workspaceProvider);
    // Trimmed before the check, so a name of spaces alone gives an empty list without a request.
    QString name = merchant.trimmed();
    if (!workspace || name.isEmpty())
        co_return QStringList{};
    auto service = ref.watch(merchantServiceProvider);
    QString id = workspace->referenceListsSpreadsheetId;
    // Items are not part of the cached snapshot; they come from the merchant service, which looks
    // up the merchant's row.
    const QStringList items = co_await service->listItemsForMerchant(std::move(id), std::move(name));
    co_return items;
}

QCoro::Task<std::optional<MerchantDefaults>> buildMerchantDefaults(Ref ref, QString merchant)
{
    const bool enabled = ref.watch(receiptAssistantEnabledProvider);
    const std::optional<AppWorkspace> workspace = co_await ref.awaitFuture(workspaceProvider);
    QString name = merchant.trimmed();
    // Any one of these conditions ends the build with no value before the defaults service is
    // asked.
    if (!enabled || !workspace || name.isEmpty())
        co_return std::nullopt;
    auto service = ref.watch(merchantDefaultsServiceProvider);
    QString id = workspace->referenceListsSpreadsheetId;
    std::optional<MerchantDefaults> defaults = co_await service->getDefaults(std::move(id), std::move(name));
    co_return defaults;
}

QCoro::Task<ItemCategoryDefaultsMap> buildItemCategoryDefaults(Ref ref)
{
    const bool enabled = ref.watch(receiptAssistantEnabledProvider);
    const std::optional<AppWorkspace> workspace = co_await ref.awaitFuture(workspaceProvider);
    if (!enabled || !workspace)
        co_return ItemCategoryDefaultsMap{};
    auto service = ref.watch(itemCategoryDefaultsServiceProvider);
    QString id = workspace->referenceListsSpreadsheetId;
    // Fetches the defaults of the whole spreadsheet as one map, unlike the merchant defaults,
    // which are requested per name.
    ItemCategoryDefaultsMap defaults = co_await service->getAllDefaults(std::move(id));
    co_return defaults;
}

} // namespace pq
