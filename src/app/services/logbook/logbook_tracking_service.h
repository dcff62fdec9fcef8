#pragma once
// The only reader and writer of the "Vehicle Logbook" tab of the logbook spreadsheet: rows 1-7
// a banner, row 8 the header, trips from row 9 with the totals block among them. Trips are
// found by their id (column H) at the moment of each call, never by a remembered position:
// appends insert rows after the table and deletes close the gap, so the totals block moves.
//
// Spreadsheet failures of the trip operations reach the caller unchanged; the banner, the
// totals block and the unit labels are cosmetic, and their failures are only logged.
#include "base/clock.h"
#include "core/distance_unit.h"
#include "core/logbook_trip.h"
#include "services/google/sheets_service.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace pq {

class DiagnosticLog;

class LogbookTrackingService
{
public:
    // The signed-in account's display name (else e-mail) for the banner's name line.
    using AccountName = std::function<std::optional<QString>()>;

    LogbookTrackingService(std::shared_ptr<SheetsService> sheets, const Clock &clock, DiagnosticLog &log,
                           AccountName accountName);

    // Adds the tab with header, banner and totals when it is missing; writes nothing otherwise.
    QCoro::Task<> ensureTab(QString spreadsheetId);
    // Appended after the table, so the rows below (the totals block) move down.
    QCoro::Task<> addTrip(QString spreadsheetId, LogbookTrip trip);
    // Rows in the row form appended after the table, as addTrip does, in one request: all of
    // them land, or none.
    QCoro::Task<> appendTripRows(QString spreadsheetId, SheetRows rows);
    // Every trip row, in sheet order.
    QCoro::Task<QList<LogbookTrip>> listTrips(QString spreadsheetId);
    // The ids in column H from row 9 down (totals rows and blanks give "").
    QCoro::Task<QStringList> listTripIds(QString spreadsheetId);
    // Rewrites the trip's row, unless it no longer reads as `previous` did or its id cell
    // changed meanwhile (ConcurrentEditException, nothing written). No such row: StateError.
    QCoro::Task<> updateTrip(QString spreadsheetId, LogbookTrip updated, LogbookTrip previous);
    // Deletes the trip's row (the rows below move up). No such row: StateError.
    QCoro::Task<> deleteTrip(QString spreadsheetId, QString tripId);
    // Empties columns A to H from row 9 down and writes the totals block again at rows 11-15.
    QCoro::Task<> resetLogbook(QString spreadsheetId);
    // "Total Business Distance (km)" and its personal twin, wherever the block stands now.
    QCoro::Task<> updateDistanceUnitLabels(QString spreadsheetId, DistanceUnit unit);

    // The totals block as written at rows 11-15, from its labels down.
    static SheetRows totalsRows(std::optional<DistanceUnit> unit = std::nullopt);

private:
    QCoro::Task<> writeBanner(QString spreadsheetId);
    QCoro::Task<> writeTotals(QString spreadsheetId);
    QCoro::Task<SheetRows> readTripRows(QString spreadsheetId);
    // Reads the id cell of the row again just before a write: rows another device inserted
    // or deleted since the look-up would make the write hit a different trip.
    QCoro::Task<> confirmIdAt(QString spreadsheetId, int sheetRow, QString tripId);

    std::shared_ptr<SheetsService> _sheets;
    const Clock &_clock;
    DiagnosticLog &_log;
    AccountName _accountName;
};

} // namespace pq
