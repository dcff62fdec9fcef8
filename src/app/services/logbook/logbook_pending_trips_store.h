#pragma once
// New trips that could not reach the logbook spreadsheet wait on this device in
// "logbook_pending_trips.json" (in the application documents directory): one JSON object whose
// keys are logbook spreadsheet ids and whose values are arrays of trips, oldest first. Queues
// of other spreadsheets (other projects) are carried along untouched.
//
// Every call reads and rewrites the whole file synchronously, so on the single event loop an
// add and a remove can never interleave and drop each other's change. The file is replaced
// whole (QSaveFile), so a failed write leaves the previous content, and the failure reaches
// the caller: a trip is never reported saved on the device when it is not.
#include "core/logbook_trip.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pq {

class DiagnosticLog;

struct PendingTrips
{
    QList<LogbookTrip> trips;
    // Entries that could not be read as trips (skipped, left in the file).
    int unreadable = 0;
    // The file exists but holds no readable queue at all.
    bool fileUnreadable = false;
    bool operator==(const PendingTrips &) const = default;
};

class LogbookPendingTripsStore
{
public:
    virtual ~LogbookPendingTripsStore() = default;
    // The spreadsheet's queue in order; never throws.
    virtual PendingTrips readAll(const QString &spreadsheetId) = 0;
    // Appends the trip to the spreadsheet's queue; throws StateError when it could not be stored.
    virtual void add(const QString &spreadsheetId, const LogbookTrip &trip) = 0;
    // Removes every queued trip with that id; throws StateError when the file could not be written.
    virtual void remove(const QString &spreadsheetId, const QString &tripId) = 0;
};

class FileLogbookPendingTripsStore final : public LogbookPendingTripsStore
{
public:
    static inline const QString fileName = QStringLiteral("logbook_pending_trips.json");
    // The application documents directory, or nothing when it cannot be found.
    using DirectoryLocator = std::function<std::optional<QString>()>;

    FileLogbookPendingTripsStore(DirectoryLocator documentsDirectory, DiagnosticLog &log);

    PendingTrips readAll(const QString &spreadsheetId) override;
    void add(const QString &spreadsheetId, const LogbookTrip &trip) override;
    void remove(const QString &spreadsheetId, const QString &tripId) override;

    std::optional<QString> filePath() const;

private:
    struct Content;
    Content readFile() const;
    void writeFile(const Content &content);

    DirectoryLocator _documentsDirectory;
    DiagnosticLog &_log;
};

std::shared_ptr<LogbookPendingTripsStore> buildPlatformLogbookPendingTripsStore(DiagnosticLog &log);

} // namespace pq
