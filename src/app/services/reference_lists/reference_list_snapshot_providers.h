#pragma once
// The reference lists as the entry form and other screens read them: the merchants,
// categories and units of the workspace's Reference Lists spreadsheet (one snapshot, served
// from the local cache at once on its first run and revalidated from the network), a
// merchant's items, and the learned merchant and item-category defaults. Without a workspace
// they yield empty values; the learned defaults also stay empty, without a request, while the
// receipt assistant is switched off.
#include "services/ai/receipt_assistant_switch.h"
#include "services/providers.h"
#include "services/reference_lists/reference_lists_cache.h"

#include <QMap>
#include <QSet>

#include <memory>
#include <optional>

namespace pq {

// The local snapshot cache; tests replace it with one over a temporary folder.
std::shared_ptr<ReferenceListsCache> buildReferenceListsCacheAccess(Ref &ref);
inline const Provider<std::shared_ptr<ReferenceListsCache>> referenceListsCacheProvider{
    "referenceListsCacheProvider", {}, buildReferenceListsCacheAccess};

// The spreadsheets whose cached snapshot was already revalidated in this run.
using RevalidatedSpreadsheets = std::shared_ptr<QSet<QString>>;
inline const Provider<RevalidatedSpreadsheets> revalidatedReferenceListsProvider{
    "revalidatedReferenceListsProvider", {}, [](Ref &) { return std::make_shared<QSet<QString>>(); }};

// One batch read of the three lists (units always through UnitsService, which creates a
// missing Units tab); on any failure the three services one after another. The result is
// written to the cache without waiting.
QCoro::Task<ReferenceListsSnapshot> loadReferenceListsFromNetwork(std::shared_ptr<SheetsService> sheets,
                                                                  std::shared_ptr<MerchantService> merchants,
                                                                  std::shared_ptr<CategoryService> categories,
                                                                  std::shared_ptr<UnitsService> units,
                                                                  std::shared_ptr<ReferenceListsCache> cache,
                                                                  QString spreadsheetId);

QCoro::Task<ReferenceListsSnapshot> buildReferenceListsSnapshot(Ref ref);
inline const FutureProvider<ReferenceListsSnapshot> referenceListsSnapshotProvider{
    "referenceListsSnapshotProvider",
    {&workspaceProvider, &sheetsServiceProvider, &merchantServiceProvider, &categoryServiceProvider,
     &unitsServiceProvider, &referenceListsCacheProvider, &revalidatedReferenceListsProvider},
    buildReferenceListsSnapshot};

QCoro::Task<QStringList> buildMerchantList(Ref ref);
inline const FutureProvider<QStringList> merchantListProvider{
    "merchantListProvider", {&referenceListsSnapshotProvider}, buildMerchantList};
QCoro::Task<QStringList> buildUnitList(Ref ref);
inline const FutureProvider<QStringList> unitListProvider{"unitListProvider", {&referenceListsSnapshotProvider},
                                                          buildUnitList};
QCoro::Task<QStringList> buildCategoryList(Ref ref);
inline const FutureProvider<QStringList> categoryListProvider{
    "categoryListProvider", {&referenceListsSnapshotProvider}, buildCategoryList};

// The merchant's items (keyed by the name as typed; it is trimmed before use).
QCoro::Task<QStringList> buildMerchantItems(Ref ref, QString merchant);
inline const FutureProviderFamily<QStringList, QString> merchantItemsProvider{
    "merchantItemsProvider", {&workspaceProvider, &merchantServiceProvider}, buildMerchantItems};

QCoro::Task<std::optional<MerchantDefaults>> buildMerchantDefaults(Ref ref, QString merchant);
inline const FutureProviderFamily<std::optional<MerchantDefaults>, QString> merchantDefaultsProvider{
    "merchantDefaultsProvider",
    {&workspaceProvider, &receiptAssistantEnabledProvider, &merchantDefaultsServiceProvider},
    buildMerchantDefaults};

using ItemCategoryDefaultsMap = QMap<QString, ItemCategoryDefault>;
QCoro::Task<ItemCategoryDefaultsMap> buildItemCategoryDefaults(Ref ref);
inline const FutureProvider<ItemCategoryDefaultsMap> itemCategoryDefaultsProvider{
    "itemCategoryDefaultsProvider",
    {&workspaceProvider, &receiptAssistantEnabledProvider, &itemCategoryDefaultsServiceProvider},
    buildItemCategoryDefaults};

} // namespace pq
