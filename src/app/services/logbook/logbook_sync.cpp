#include "services/logbook/logbook_sync.h"

#include "base/shared_task.h"

#include <algorithm>

namespace pq {

namespace {

bool isQueued(LogbookPendingTripsStore &store, const QString &spreadsheetId, const QString &tripId)
{
    const PendingTrips queued = store.readAll(spreadsheetId);
    return std::any_of(queued.trips.cbegin(), queued.trips.cend(),
                       [&tripId](const LogbookTrip &trip) { return trip.id == tripId; });
}

} // namespace

QCoro::Task<bool> flushPendingLogbookTrips(std::shared_ptr<LogbookTrackingService> tracking, QString spreadsheetId,
                                           std::shared_ptr<LogbookPendingTripsStore> store)
{
    const PendingTrips queued = store->readAll(spreadsheetId);
    if (queued.trips.isEmpty())
        co_return false;
    bool sent = false;
    try {
        const QStringList inSheet = co_await tracking->listTripIds(spreadsheetId);
        for (const LogbookTrip &trip : queued.trips) {
            // The queue is read again for each trip: one the user deleted (or a reset wiped)
            // while this flush waited on the network must not come back.
            if (!isQueued(*store, spreadsheetId, trip.id))
                continue;
            if (!inSheet.contains(trip.id)) {
                QString id = spreadsheetId;
                LogbookTrip each = trip;
                co_await tracking->addTrip(std::move(id), std::move(each));
            }
            store->remove(spreadsheetId, trip.id);
            sent = true;
        }
    } catch (...) {
        // Stops at the first trip that cannot be sent; the rest stay queued in order.
    }
    co_return sent;
}

LogbookSync::LogbookSync(std::shared_ptr<LogbookTrackingService> tracking, std::shared_ptr<LogbookPendingTripsStore> store)
    : _tracking(std::move(tracking)), _store(std::move(store))
{
}

QCoro::Task<bool> LogbookSync::flush(QString spreadsheetId)
{
    QFuture<bool> future;
    if (auto it = _running.constFind(spreadsheetId); it != _running.cend()) {
        future = *it;
    } else {
        std::weak_ptr<LogbookSync> self = weak_from_this();
        future = shareTask(flushPendingLogbookTrips(_tracking, spreadsheetId, _store), [self, spreadsheetId] {
            if (auto alive = self.lock())
                alive->_running.remove(spreadsheetId);
        });
        if (!future.isFinished())
            _running.insert(spreadsheetId, future);
    }
    co_return co_await future;
}

QCoro::Task<> LogbookSync::settle(QString spreadsheetId)
{
    while (_running.contains(spreadsheetId)) {
        QFuture<bool> future = _running.value(spreadsheetId);
        try {
            co_await future;
        } catch (...) {
        }
        // The slot is cleared before the waiters resume; a new flush may have started since.
    }
}

} // namespace pq
