#pragma once
// The quantity units of the Units tab of the Reference Lists spreadsheet, each with a use
// count that every save using the unit raises. A missing tab comes back with its header only.
//
// g++ 12: pass every argument as a named value of the exact parameter type (std::move it).
#include "services/google/sheets_service.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace pq {

class UnitsService
{
public:
    static const QString tabTitle; // "Units"

    explicit UnitsService(SheetsService &sheets);

    // What the first try of counting one use saw, so that a try after a failure can tell
    // whether the earlier write landed unseen.
    struct UsageTry
    {
        bool read = false;   // a try read the count before writing
        bool existed = false; // the unit had a row then
        qlonglong count = 0;  // its count then
    };

    // Counts one use of the unit, adding it (count 1) when it is new. With a try record kept
    // across retries of one use, the use is counted once: a retry that finds the count past
    // the one first read writes nothing.
    QCoro::Task<> recordUnitUsage(QString spreadsheetId, QString unit, std::shared_ptr<UsageTry> usage = nullptr);
    // The unit names, each once, sorted ignoring case.
    QCoro::Task<QStringList> listUnits(QString spreadsheetId);
    // Keeps the count. Fails with a StateError when the new name belongs to another unit.
    QCoro::Task<> renameUnit(QString spreadsheetId, QString oldUnit, QString newUnit);
    QCoro::Task<> deleteUnit(QString spreadsheetId, QString unit);

private:
    QCoro::Task<SheetRows> ensureAndRead(QString spreadsheetId);
    QCoro::Task<SheetRows> readRows(QString spreadsheetId);

    SheetsService &_sheets;
};

} // namespace pq
