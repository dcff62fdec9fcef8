/*
 * Builds the receipts repository and the invoice tracking service from the services and
 * environment they watch through Ref. The two differ in how their dependencies stay alive: the
 * repository takes references, the invoice service a shared pointer.
 */
#include "services/cashbook/cashbook_providers.h"

#include "services/diagnostics/diagnostic_log.h"
#include "services/keep_alive.h"

namespace pq {

namespace {

// The shared pointer is taken by value, so the coroutine's own frame keeps the category service
// alive while the read is suspended.
QCoro::Task<QStringList> canonicalColumnOrderOf(std::shared_ptr<CategoryService> categories, QString referenceListsId)
{
    co_return co_await categories->listCanonicalColumnOrder(std::move(referenceListsId));
}

} // namespace

std::shared_ptr<ReceiptsRepository> buildReceiptsRepository(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    // Holds the Sheets and Drive services for the repository, which gets them only as plain
    // references.
    auto kept = KeepAlive::create();
    SheetsService &sheets = kept->keep(ref.watch(sheetsServiceProvider));
    DriveService &drive = kept->keep(ref.watch(driveServiceProvider));
    std::shared_ptr<CategoryService> categories = ref.watch(categoryServiceProvider);
    return kept->share(kept->make<ReceiptsRepository>(
        sheets, [categories](QString id) { return canonicalColumnOrderOf(categories, std::move(id)); }, drive,
        FinancialYearService{}, ReceiptRowMapper{}, *env->clock, *env->log));
}

std::shared_ptr<InvoiceTrackingService> buildInvoiceTrackingService(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    return std::make_shared<InvoiceTrackingService>(ref.watch(sheetsServiceProvider), *env->clock, *env->log);
}

} // namespace pq
