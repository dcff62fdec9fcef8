#pragma once
// Sending the trips queued on this device to the logbook spreadsheet.
#include "services/logbook/logbook_pending_trips_store.h"
#include "services/logbook/logbook_tracking_service.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>

#include <memory>

namespace pq {

// Sends the spreadsheet's queued trips in order, removing each once it is in the sheet; stops
// quietly at the first that cannot be sent, leaving it and the later ones queued. The ids
// already in the sheet are read once first and those trips are only removed from the queue:
// an append whose answer was lost (or whose removal from the file failed) is not written twice.
// Trips queued meanwhile wait for the next flush, and a trip removed from the queue meanwhile
// is not sent. True when at least one trip left the queue.
QCoro::Task<bool> flushPendingLogbookTrips(std::shared_ptr<LogbookTrackingService> tracking, QString spreadsheetId,
                                           std::shared_ptr<LogbookPendingTripsStore> store);

// One flush at a time per spreadsheet: a second caller (the screen opening while "Sync now"
// runs) shares the running one instead of sending the same trips again.
class LogbookSync : public std::enable_shared_from_this<LogbookSync>
{
public:
    LogbookSync(std::shared_ptr<LogbookTrackingService> tracking, std::shared_ptr<LogbookPendingTripsStore> store);

    QCoro::Task<bool> flush(QString spreadsheetId);
    // Completes once no flush of the spreadsheet runs: a delete or reset waits here, so that a
    // trip being appended is in the sheet (and deleted there) rather than half-way.
    QCoro::Task<> settle(QString spreadsheetId);

private:
    std::shared_ptr<LogbookTrackingService> _tracking;
    std::shared_ptr<LogbookPendingTripsStore> _store;
    QHash<QString, QFuture<bool>> _running;
};

} // namespace pq
