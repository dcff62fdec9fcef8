#pragma once
// The vehicle logbook's providers: the tracking service over the current Sheets client, the
// project's logbook spreadsheet, its trips, the trips queued on this device, the flush that
// sends them, and the distance unit stored on the spreadsheet.
#include "core/distance_unit.h"
#include "core/logbook_trip.h"
#include "platform/state/state.h"
#include "services/app_environment.h"
#include "services/google/google_providers.h"
#include "services/logbook/logbook_pending_trips_store.h"
#include "services/logbook/logbook_spreadsheet_resolver.h"
#include "services/logbook/logbook_sync.h"
#include "services/logbook/logbook_tracking_service.h"
#include "services/workspace/workspace_providers.h"

#include <optional>

namespace pq {

std::shared_ptr<LogbookTrackingService> buildLogbookTrackingService(Ref &ref);
inline const Provider<std::shared_ptr<LogbookTrackingService>> logbookTrackingServiceProvider{
    "logbookTrackingServiceProvider", {&appEnvironmentProvider, &sheetsServiceProvider, &authStateProvider},
    buildLogbookTrackingService};

// The process-wide queue file of the run.
std::shared_ptr<LogbookPendingTripsStore> buildLogbookPendingTripsStore(Ref &ref);
inline const Provider<std::shared_ptr<LogbookPendingTripsStore>> logbookPendingTripsStoreProvider{
    "logbookPendingTripsStoreProvider", {&appEnvironmentProvider}, buildLogbookPendingTripsStore};

std::shared_ptr<LogbookSpreadsheetResolver> buildLogbookSpreadsheetResolver(Ref &ref);
inline const Provider<std::shared_ptr<LogbookSpreadsheetResolver>> logbookSpreadsheetResolverProvider{
    "logbookSpreadsheetResolverProvider",
    {&appEnvironmentProvider, &driveServiceProvider, &sheetsServiceProvider, &logbookTrackingServiceProvider},
    buildLogbookSpreadsheetResolver};

std::shared_ptr<LogbookSync> buildLogbookSyncService(Ref &ref);
inline const Provider<std::shared_ptr<LogbookSync>> logbookSyncServiceProvider{
    "logbookSyncServiceProvider", {&logbookTrackingServiceProvider, &logbookPendingTripsStoreProvider},
    buildLogbookSyncService};

// The workspace's logbook spreadsheet id (found or created); nothing without a workspace.
QCoro::Task<std::optional<QString>> buildLogbookSpreadsheetId(Ref ref);
inline const FutureProvider<std::optional<QString>> logbookSpreadsheetIdProvider{
    "logbookSpreadsheetIdProvider", {&workspaceProvider, &logbookSpreadsheetResolverProvider},
    buildLogbookSpreadsheetId, Lifetime::AutoDispose};

// The trips of the spreadsheet in sheet order; empty without a spreadsheet.
QCoro::Task<QList<LogbookTrip>> buildLogbookTrips(Ref ref);
inline const FutureProvider<QList<LogbookTrip>> logbookTripsProvider{
    "logbookTripsProvider", {&logbookSpreadsheetIdProvider, &logbookTrackingServiceProvider}, buildLogbookTrips,
    Lifetime::AutoDispose};

// The trips queued on this device for the spreadsheet, in queue order.
QCoro::Task<PendingTrips> buildLogbookPendingTrips(Ref ref);
inline const FutureProvider<PendingTrips> logbookPendingTripsProvider{
    "logbookPendingTripsProvider", {&logbookSpreadsheetIdProvider, &logbookPendingTripsStoreProvider},
    buildLogbookPendingTrips, Lifetime::AutoDispose};

// One flush per build: watched by the logbook screen, so each opening sends what is queued;
// when something was sent, both trip lists are read again.
QCoro::Task<bool> buildLogbookSync(Ref ref);
inline const FutureProvider<bool> logbookSyncProvider{
    "logbookSyncProvider",
    {&logbookSpreadsheetIdProvider, &logbookSyncServiceProvider, &logbookTripsProvider, &logbookPendingTripsProvider},
    buildLogbookSync, Lifetime::AutoDispose};

// The distance unit stored on the logbook spreadsheet; nothing until one is chosen.
class LogbookDistanceUnitNotifier : public AsyncNotifier<std::optional<DistanceUnit>>
{
public:
    QCoro::Task<std::optional<DistanceUnit>> build(Ref ref) override;
    // Stores the unit on the spreadsheet, then takes it as the state; a failed write throws and
    // leaves the state as it was.
    QCoro::Task<> save(DistanceUnit unit);
};
inline const AsyncNotifierProvider<LogbookDistanceUnitNotifier> logbookDistanceUnitProvider{
    "logbookDistanceUnitProvider", {&logbookSpreadsheetIdProvider, &driveServiceProvider}};

} // namespace pq
