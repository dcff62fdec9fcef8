/*
 * Wires the e-mail intake together: it builds the one receipt service from the environment, the
 * auth client and the function caller, and derives the live values for the signed-in user from it.
 * Each live value first looks for a uid and falls back to a fixed stream without one, so the
 * service is not even requested while signed out. The import function gathers user, workspace
 * folder, service and drive from the container, then hands over to the service's pickup.
 */
#include "services/email/email_providers.h"

#include "services/backend/document_store_client.h"
#include "services/backend/storage_client.h"
#include "services/keep_alive.h"

namespace pq {

namespace {

// A named function and not a coroutine lambda: the pointer is copied into the coroutine frame,
// whereas a lambda's captures would be gone once the lambda object is.
QCoro::Task<QString> inboundIdToken(BackendAuthClient *backend)
{
    const QString token = co_await backend->getIdToken();
    co_return token;
}

} // namespace

std::shared_ptr<InboundReceiptService> buildInboundReceiptService(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    auto kept = KeepAlive::create();
    BackendAuthClient &backend = kept->keep(ref.watch(backendAuthClientProvider));
    // A fresh token for every request: the auth client reuses it until shortly before it
    // expires and refreshes it once for all callers.
    auto idTokens = [backend = &backend] { return inboundIdToken(backend); };
    // Both clients get a copy of the same token closure, which holds the auth client by raw
    // pointer only; that client must therefore live as long as they do.
    auto documents = std::make_shared<DocumentStoreClient>(env->config.firestoreBase, env->config.backend.projectId,
                                                           idTokens, *env->network, *env->clock);
    auto storage = std::make_shared<StorageClient>(env->config.storageBase, env->config.backend.storageBucket, idTokens,
                                                   *env->network, *env->clock);
    InboundReceiptService &service =
        kept->make<InboundReceiptService>(ref.watch(backendFunctionCallerProvider), std::move(documents),
                                          std::move(storage), env->config.inboundMailDomain, *env->clock, *env->log);
    return kept->share(service);
}

EventStream<int> buildPendingInboundReceiptCount(Ref &ref)
{
    // A missing uid gives a plain zero here, not the "Not signed in." failure that the service's
    // own stream delivers for an invalid id.
    const std::optional<QString> uid = ref.select(authStateProvider, selectUid);
    return uid ? ref.watch(inboundReceiptServiceProvider)->pendingCount(*uid) : EventStream<int>::just(0);
}

EventStream<std::optional<QString>> buildPendingEmailConfirmationLink(Ref &ref)
{
    const std::optional<QString> uid = ref.select(authStateProvider, selectUid);
    return uid ? ref.watch(inboundReceiptServiceProvider)->pendingConfirmationLink(*uid) : EventStream<std::optional<QString>>::just(std::nullopt);
}

EventStream<QList<ImportedInboundReceipt>> buildImportedReceiptLog(Ref &ref)
{
    const std::optional<QString> uid = ref.select(authStateProvider, selectUid);
    return uid ? ref.watch(inboundReceiptServiceProvider)->importedLog(*uid) : EventStream<QList<ImportedInboundReceipt>>::just({});
}

EventStream<bool> buildEmailReceiptsNudgeDismissed(Ref &ref)
{
    const std::optional<QString> uid = ref.select(authStateProvider, selectUid);
    return uid ? ref.watch(inboundReceiptServiceProvider)->emailReceiptsNudgeDismissed(*uid) : EventStream<bool>::just(true);
}

QCoro::Task<int> runInboundReceiptImport(QPointer<ProviderContainer> container)
{
    if (!container)
        co_return 0;
    // Read once and not watched: the pickup stays with the user who was signed in when it began.
    const std::optional<QString> uid = selectUid(container->read(authStateProvider));
    if (!uid)
        co_return 0;
    const std::optional<AppWorkspace> workspace = co_await container->awaitFuture(workspaceProvider);
    // The wait may have outlived the container, in which case the QPointer has become null; it is
    // used again below, so it is checked again.
    if (!workspace || !container)
        co_return 0;
    const std::optional<QString> inbox = workspace->subfolderId(WorkspaceFolders::receiptsToBeProcessed);
    if (!inbox)
        co_return 0;
    // These shared pointers live in the coroutine frame and keep the service and the drive alive
    // until the pickup ends.
    std::shared_ptr<InboundReceiptService> service = container->read(inboundReceiptServiceProvider);
    std::shared_ptr<DriveService> drive = container->read(driveServiceProvider);
    QString folder = *inbox;
    QString user = *uid;
    const int count = co_await service->importPending(std::move(drive), std::move(folder), std::move(user));
    co_return count;
}

} // namespace pq
