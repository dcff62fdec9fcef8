#pragma once
// The e-mail intake's providers: the one InboundReceiptService of the run and its live values
// for the signed-in user (polled only while a screen watches them), and the pickup as the
// screens start it.
#include "platform/state/state.h"
#include "services/app_environment.h"
#include "services/backend/backend_providers.h"
#include "services/email/inbound_receipt_service.h"
#include "services/google/google_providers.h"
#include "services/workspace/workspace_providers.h"

#include <QPointer>

namespace pq {

std::shared_ptr<InboundReceiptService> buildInboundReceiptService(Ref &ref);
inline const Provider<std::shared_ptr<InboundReceiptService>> inboundReceiptServiceProvider{
    "inboundReceiptServiceProvider", {&appEnvironmentProvider, &backendFunctionCallerProvider, &backendAuthClientProvider},
    buildInboundReceiptService};

// Receipts waiting in the backend to be filed; 0 when signed out.
EventStream<int> buildPendingInboundReceiptCount(Ref &ref);
inline const StreamProvider<int> pendingInboundReceiptCountProvider{
    "pendingInboundReceiptCountProvider", {&inboundReceiptServiceProvider, &authStateProvider},
    buildPendingInboundReceiptCount, Lifetime::AutoDispose};

// The mail provider's forwarding-confirmation link; nothing when signed out.
EventStream<std::optional<QString>> buildPendingEmailConfirmationLink(Ref &ref);
inline const StreamProvider<std::optional<QString>> pendingEmailConfirmationLinkProvider{
    "pendingEmailConfirmationLinkProvider", {&inboundReceiptServiceProvider, &authStateProvider},
    buildPendingEmailConfirmationLink, Lifetime::AutoDispose};

// The import history, newest first; empty when signed out.
EventStream<QList<ImportedInboundReceipt>> buildImportedReceiptLog(Ref &ref);
inline const StreamProvider<QList<ImportedInboundReceipt>> importedReceiptLogProvider{
    "importedReceiptLogProvider", {&inboundReceiptServiceProvider, &authStateProvider}, buildImportedReceiptLog,
    Lifetime::AutoDispose};

// The home screen's e-mail nudge was closed; true when signed out (nothing to nudge about).
EventStream<bool> buildEmailReceiptsNudgeDismissed(Ref &ref);
inline const StreamProvider<bool> emailReceiptsNudgeDismissedProvider{
    "emailReceiptsNudgeDismissedProvider", {&inboundReceiptServiceProvider, &authStateProvider},
    buildEmailReceiptsNudgeDismissed, Lifetime::AutoDispose};

// The pickup for the signed-in user into the workspace's "Receipts To Be Processed": its count
// of filed receipts, 0 when signed out or without that folder. A failed listing is raised.
QCoro::Task<int> runInboundReceiptImport(QPointer<ProviderContainer> container);

} // namespace pq
