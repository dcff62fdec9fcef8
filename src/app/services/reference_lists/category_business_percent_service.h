#pragma once
// The Business % tab of the Reference Lists spreadsheet: the share, in percent, of each
// category that counts as business use. The tab is created on first use.
//
// g++ 12: pass every argument as a named value of the exact parameter type (std::move it).
#include "services/google/sheets_service.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace pq {

class CategoryBusinessPercentService
{
public:
    static const QString tabTitle; // "Business %"

    explicit CategoryBusinessPercentService(SheetsService &sheets);

    // Adds the tab with its header when it is missing.
    QCoro::Task<> ensureTab(QString referenceListsSpreadsheetId);
    // Category (as written) → percent, for rows whose percent cell reads as a number.
    QCoro::Task<QMap<QString, double>> listBusinessPercentages(QString referenceListsSpreadsheetId);
    // Overwrites the category's percent cell (nothing clears it), or appends a row for it.
    QCoro::Task<> setBusinessPercentage(QString referenceListsSpreadsheetId, QString category,
                                        std::optional<double> percent);

    // Writes several categories' cells in one request: each category's row (found trimmed and
    // ignoring case) gets its percent or an empty cell, its name cell left as written; rows
    // are appended after the last one for categories that have none.
    QCoro::Task<> setBusinessPercentages(QString referenceListsSpreadsheetId,
                                         QList<std::pair<QString, std::optional<double>>> percentages);

private:
    QCoro::Task<SheetRows> readRows(QString referenceListsSpreadsheetId);

    SheetsService &_sheets;
};

} // namespace pq
