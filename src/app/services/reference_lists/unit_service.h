#pragma once
// The quantity units of the Units tab of the Reference Lists spreadsheet, each with a use
// count that every save using the unit raises. A missing tab comes back with its header only.
//
// g++ 12: pass every argument as a named value of the exact parameter type (std::move it).
#include "services/google/sheets_service.h"

#include <QCoro/QCoroTask>

namespace pq {

class UnitsService
{
public:
    static const QString tabTitle; // "Units"

    explicit UnitsService(SheetsService &sheets);

    // Counts one use of the unit, adding it (count 1) when it is new.
    QCoro::Task<> recordUnitUsage(QString spreadsheetId, QString unit);
    // The unit names, each once, sorted ignoring case.
    QCoro::Task<QStringList> listUnits(QString spreadsheetId);
    // Keeps the count. Fails with a StateError when the new name belongs to another unit.
    QCoro::Task<> renameUnit(QString spreadsheetId, QString oldUnit, QString newUnit);
    QCoro::Task<> deleteUnit(QString spreadsheetId, QString unit);

private:
    QCoro::Task<SheetRows> ensureAndRead(QString spreadsheetId);

    SheetsService &_sheets;
};

} // namespace pq
