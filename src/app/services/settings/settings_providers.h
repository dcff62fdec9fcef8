#pragma once
// What the settings editors read and change beyond the reference-list snapshot: the canonical
// column order and the business percentages of the workspace (both read again whenever an
// editor watches them after they were dropped), the service that keeps the Categories tab and
// the year tabs' columns in step, and the removal of every link-sharing grant of a folder.
#include "platform/state/state.h"
#include "services/cashbook/cashbook_providers.h"
#include "services/reference_lists/category_column_service.h"
#include "services/reference_lists/reference_lists_providers.h"
#include "services/workspace/workspace_providers.h"

#include <QMap>

namespace pq {

class DriveService;

std::shared_ptr<CategoryColumnService> buildCategoryColumnService(Ref &ref);
inline const Provider<std::shared_ptr<CategoryColumnService>> categoryColumnServiceProvider{
    "categoryColumnServiceProvider", {&sheetsServiceProvider, &categoryServiceProvider, &receiptsRepositoryProvider},
    buildCategoryColumnService};

// The visible columns in their stored order; empty without a workspace.
QCoro::Task<QStringList> buildCanonicalColumnOrder(Ref ref);
inline const FutureProvider<QStringList> canonicalColumnOrderProvider{
    "canonicalColumnOrderProvider", {&workspaceProvider, &categoryServiceProvider}, buildCanonicalColumnOrder,
    Lifetime::AutoDispose};

// Category (as written) → default business-use percentage; empty without a workspace.
using BusinessPercentMap = QMap<QString, double>;
QCoro::Task<BusinessPercentMap> buildBusinessPercentList(Ref ref);
inline const FutureProvider<BusinessPercentMap> businessPercentListProvider{
    "businessPercentListProvider", {&workspaceProvider, &categoryBusinessPercentServiceProvider},
    buildBusinessPercentList, Lifetime::AutoDispose};

// Removes every "anyone" permission of the folder (each removal takes the first one left),
// then answers what reading the permissions back shows: true while one is still there.
QCoro::Task<bool> removeAnyoneAccess(std::shared_ptr<DriveService> drive, QString folderId);

} // namespace pq
