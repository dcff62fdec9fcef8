/*
 * Builds the invoicing values from the application environment, the workspace and the Google
 * services. The two service builders only wire dependencies together, while the three coroutines
 * wait for the workspace, end early with an empty result when there is none, and otherwise read
 * through a service. Reading the invoice records has a second stage, which hands the fresh rows to
 * the leftover PDFs.
 */
#include "services/invoices/invoices_providers.h"

namespace pq {

std::shared_ptr<ClientService> buildClientService(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    return std::make_shared<ClientService>(ref.watch(sheetsServiceProvider), *env->clock, *env->log);
}

std::shared_ptr<InvoicePdfService> buildInvoicePdfService(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    return std::make_shared<InvoicePdfService>(*env->log);
}

QCoro::Task<QList<Client>> buildClients(Ref ref)
{
    const std::optional<AppWorkspace> workspace = co_await ref.awaitFuture(workspaceProvider);
    if (!workspace)
        co_return QList<Client>{};
    std::shared_ptr<ClientService> clients = ref.watch(clientServiceProvider);
    QString referenceLists = workspace->referenceListsSpreadsheetId;
    QList<Client> list = co_await clients->listClients(std::move(referenceLists));
    co_return list;
}

QCoro::Task<QList<InvoiceRecord>> buildInvoiceRecords(Ref ref)
{
    const std::optional<AppWorkspace> workspace = co_await ref.awaitFuture(workspaceProvider);
    if (!workspace)
        co_return QList<InvoiceRecord>{};
    std::shared_ptr<InvoiceTrackingService> invoices = ref.watch(invoiceTrackingServiceProvider);
    QString cashbook = workspace->spreadsheetId;
    QList<InvoiceRecord> records = co_await invoices->listRecords(std::move(cashbook));
    std::shared_ptr<InvoicePdfLeftovers> leftovers = ref.watch(invoicePdfLeftoversProvider);
    // Tidying comes after the read because it needs the rows; with nothing left over, the Drive
    // service is not fetched here.
    if (!leftovers->isEmpty()) {
        std::shared_ptr<DriveService> drive = ref.watch(driveServiceProvider);
        DiagnosticLog *log = ref.watch(appEnvironmentProvider)->log;
        // A copy, because the rows are moved into the call while the original list is still to be
        // returned, as it was read before the tidying.
        QList<InvoiceRecord> rows = records;
        co_await leftovers->tidy(std::move(drive), std::move(rows), log);
    }
    co_return records;
}

QCoro::Task<std::optional<InvoiceSettings>> buildInvoiceSettings(Ref ref)
{
    // Only the user's id is selected, and it is tested first, so a signed-out user gets nothing
    // without waiting for the workspace.
    if (!ref.select(authStateProvider, selectUid))
        co_return std::nullopt;
    const std::optional<AppWorkspace> workspace = co_await ref.awaitFuture(workspaceProvider);
    if (!workspace)
        co_return std::nullopt;
    std::shared_ptr<DriveService> drive = ref.watch(driveServiceProvider);
    QString cashbook = workspace->spreadsheetId;
    QString referenceLists = workspace->referenceListsSpreadsheetId;
    std::optional<InvoiceSettings> settings = co_await drive->findInvoiceSettings(std::move(cashbook), std::move(referenceLists));
    co_return settings;
}

} // namespace pq
