/*
 * Builds the logbook services and the asynchronous values that depend on the logbook's spreadsheet
 * id. The id is resolved from the workspace; the trips, the pending trips, the sync and the
 * distance unit each wait for it and give an empty result, or false, when there is none. A sync
 * that sent something invalidates both trip lists so that they are read again. The distance unit
 * is the one value here that can also be saved, through Drive.
 */
#include "services/logbook/logbook_providers.h"

#include "services/diagnostics/diagnostic_log.h"

namespace pq {

std::shared_ptr<LogbookTrackingService> buildLogbookTrackingService(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    // The signed-in account's display name, else its e-mail, for the banner's name line.
    std::optional<QString> name;
    const AsyncValue<AuthState> auth = ref.watch(authStateProvider);
    // Two tests: the pointer is null while the state has no value, and the state itself is false
    // without an account. Both must pass before the account's fields are read.
    if (const AuthState *user = auth.valueOrNull(); user && *user) {
        const QString shown = !(*user)->displayName.isEmpty() ? (*user)->displayName : (*user)->email;
        // With neither a display name nor an e-mail the name stays unset, rather than becoming an
        // empty text.
        if (!shown.isEmpty())
            name = shown;
    }
    // The name is captured by value because the service keeps the function after this builder's
    // locals are gone. Watching the sign-in state above is what brings a new name, through a new
    // service.
    return std::make_shared<LogbookTrackingService>(ref.watch(sheetsServiceProvider), *env->clock, *env->log,
                                                    [name] { return name; });
}

std::shared_ptr<LogbookPendingTripsStore> buildLogbookPendingTripsStore(Ref &ref)
{
    return buildPlatformLogbookPendingTripsStore(*ref.watch(appEnvironmentProvider)->log);
}

std::shared_ptr<LogbookSpreadsheetResolver> buildLogbookSpreadsheetResolver(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    auto remembered = std::make_shared<LogbookSpreadsheetIdStore>([] { return applicationDocumentsDirectory(); },
                                                                  *env->log);
    return std::make_shared<LogbookSpreadsheetResolver>(ref.watch(driveServiceProvider), ref.watch(sheetsServiceProvider),
                                                        ref.watch(logbookTrackingServiceProvider),
                                                        std::move(remembered), *env->log);
}

std::shared_ptr<LogbookSync> buildLogbookSyncService(Ref &ref)
{
    return std::make_shared<LogbookSync>(ref.watch(logbookTrackingServiceProvider),
                                         ref.watch(logbookPendingTripsStoreProvider));
}

QCoro::Task<std::optional<QString>> buildLogbookSpreadsheetId(Ref ref)
{
    const std::optional<AppWorkspace> workspace = co_await ref.awaitFuture(workspaceProvider);
    if (!workspace)
        co_return std::nullopt;
    std::shared_ptr<LogbookSpreadsheetResolver> resolver = ref.watch(logbookSpreadsheetResolverProvider);
    QString cashbook = workspace->spreadsheetId;
    QString root = workspace->rootFolderId;
    co_return co_await resolver->resolveLogbookSpreadsheet(std::move(cashbook), std::move(root));
}

QCoro::Task<QList<LogbookTrip>> buildLogbookTrips(Ref ref)
{
    const std::optional<QString> id = co_await ref.awaitFuture(logbookSpreadsheetIdProvider);
    if (!id)
        co_return QList<LogbookTrip>{};
    std::shared_ptr<LogbookTrackingService> tracking = ref.watch(logbookTrackingServiceProvider);
    QString spreadsheetId = *id;
    co_return co_await tracking->listTrips(std::move(spreadsheetId));
}

QCoro::Task<PendingTrips> buildLogbookPendingTrips(Ref ref)
{
    const std::optional<QString> id = co_await ref.awaitFuture(logbookSpreadsheetIdProvider);
    if (!id)
        co_return PendingTrips{};
    // Once the id is known this reads the local file directly, with no further waiting. The result
    // carries the counts of unreadable entries along with the trips.
    co_return ref.watch(logbookPendingTripsStoreProvider)->readAll(*id);
}

QCoro::Task<bool> buildLogbookSync(Ref ref)
{
    const std::optional<QString> id = co_await ref.awaitFuture(logbookSpreadsheetIdProvider);
    if (!id)
        co_return false;
    std::shared_ptr<LogbookSync> sync = ref.watch(logbookSyncServiceProvider);
    QString spreadsheetId = *id;
    const bool sent = co_await sync->flush(std::move(spreadsheetId));
    // The ref is checked again because this build may have been superseded while the flush was
    // awaited; an outdated one leaves the lists alone. The sync watches neither list, so
    // invalidating them does not start it again.
    if (sent && ref.isCurrent()) {
        ref.invalidate(logbookTripsProvider);
        ref.invalidate(logbookPendingTripsProvider);
    }
    co_return sent;
}

QCoro::Task<std::optional<DistanceUnit>> LogbookDistanceUnitNotifier::build(Ref ref)
{
    const std::optional<QString> id = co_await ref.awaitFuture(logbookSpreadsheetIdProvider);
    if (!id)
        co_return std::nullopt;
    std::shared_ptr<DriveService> drive = ref.watch(driveServiceProvider);
    QString fileId = *id;
    co_return co_await drive->findLogbookDistanceUnit(std::move(fileId));
}

QCoro::Task<> LogbookDistanceUnitNotifier::save(DistanceUnit unit)
{
    // Saving is a one-time action, so the values are read and not watched.
    const Ref current = ref();
    const AsyncValue<std::optional<QString>> id = current.read(logbookSpreadsheetIdProvider);
    // All three tests are needed before the double dereference below: the id may still be loading,
    // or have loaded as nothing. In those cases the call ends without writing or changing the
    // state.
    if (!id.hasValue() || !id.value() || !*id.value())
        co_return;
    std::shared_ptr<DriveService> drive = current.read(driveServiceProvider);
    QString fileId = **id.value();
    co_await drive->writeLogbookDistanceUnit(std::move(fileId), unit);
    // Set only after the write has finished, so a write that throws leaves the previous unit in
    // place.
    setValue(unit);
}

} // namespace pq
