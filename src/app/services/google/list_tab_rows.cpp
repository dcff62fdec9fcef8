/*
 * Reads a tab's rows through the sheets service and empties those that repeat the column headers,
 * ignoring case and outer spaces.
 */
#include "services/google/list_tab_rows.h"

#include "core/sheet_columns.h"

#include <algorithm>

namespace pq {

namespace {

bool repeatsHeader(const SheetRow &row, const QStringList &headers)
{
    // Stays false when the headers are all blank or missing, so no row then counts as a copy.
    bool named = false;
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const QString name = headers.at(i).trimmed();
        if (name.isEmpty())
            continue;
        named = true;
        const QString cell = i < row.size() ? row.at(i).toString().trimmed() : QString();
        if (cell.compare(name, Qt::CaseInsensitive) != 0)
            return false;
    }
    return named;
}

} // namespace

QCoro::Task<SheetRows> getListRows(SheetsService &sheets, QString spreadsheetId, QString tabTitle, QStringList headers,
                                   int firstRow, int lastRow)
{
    // Every named column is read, so a copy of the header is told from a row that only starts
    // like one.
    QString range = QStringLiteral("A") + QString::number(firstRow) + QLatin1Char(':')
        + columnLetter(std::max(int(headers.size()), 1)) + (lastRow > 0 ? QString::number(lastRow) : QString());
    // Three headers, firstRow 2 and lastRow 0 give A2:C, open at the bottom.
    SheetRows rows = co_await sheets.getRows(std::move(range), std::move(spreadsheetId), std::move(tabTitle));
    for (SheetRow &row : rows) {
        // A copy is emptied, not removed, so later rows keep their index as an offset from
        // firstRow.
        if (repeatsHeader(row, headers))
            row.clear();
    }
    co_return rows;
}

} // namespace pq
