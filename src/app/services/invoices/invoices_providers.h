#pragma once
// The invoicing providers: clients, the invoice records of the workspace and its invoice
// settings. The lists are read again when a screen watches them after being dropped, and when
// a screen that changed them invalidates them.
#include "platform/state/state.h"
#include "services/cashbook/cashbook_providers.h"
#include "services/google/google_providers.h"
#include "services/invoices/client_service.h"
#include "services/invoices/invoice_pdf_leftovers.h"
#include "services/invoices/invoice_pdf_service.h"
#include "services/workspace/workspace_providers.h"

namespace pq {

std::shared_ptr<ClientService> buildClientService(Ref &ref);
inline const Provider<std::shared_ptr<ClientService>> clientServiceProvider{
    "clientServiceProvider", {&appEnvironmentProvider, &sheetsServiceProvider}, buildClientService};

std::shared_ptr<InvoicePdfService> buildInvoicePdfService(Ref &ref);
inline const Provider<std::shared_ptr<InvoicePdfService>> invoicePdfServiceProvider{
    "invoicePdfServiceProvider", {&appEnvironmentProvider}, buildInvoicePdfService};

// The clients of the workspace, sorted; empty without a workspace.
QCoro::Task<QList<Client>> buildClients(Ref ref);
inline const FutureProvider<QList<Client>> clientsProvider{
    "clientsProvider", {&workspaceProvider, &clientServiceProvider}, buildClients, Lifetime::AutoDispose};

// The PDFs card actions left to move, for the whole run (screens come and go).
inline const Provider<std::shared_ptr<InvoicePdfLeftovers>> invoicePdfLeftoversProvider{
    "invoicePdfLeftoversProvider", {}, [](Ref &) { return std::make_shared<InvoicePdfLeftovers>(); }};

// The invoice and quote records in sheet order; empty without a workspace. Each read first
// moves the PDFs card actions left behind (InvoicePdfLeftovers), as far as Drive lets it.
QCoro::Task<QList<InvoiceRecord>> buildInvoiceRecords(Ref ref);
inline const FutureProvider<QList<InvoiceRecord>> invoiceRecordsProvider{
    "invoiceRecordsProvider",
    {&appEnvironmentProvider, &workspaceProvider, &invoiceTrackingServiceProvider, &driveServiceProvider,
     &invoicePdfLeftoversProvider},
    buildInvoiceRecords,
    Lifetime::AutoDispose};

// The stored invoice settings, or nothing (no user, no workspace, or none stored). Reloaded
// when the user's id, the workspace or the Drive service changes, or when invalidated.
QCoro::Task<std::optional<InvoiceSettings>> buildInvoiceSettings(Ref ref);
inline const FutureProvider<std::optional<InvoiceSettings>> invoiceSettingsProvider{
    "invoiceSettingsProvider", {&authStateProvider, &workspaceProvider, &driveServiceProvider}, buildInvoiceSettings};

} // namespace pq
