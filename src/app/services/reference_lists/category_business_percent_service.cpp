/*
 * Reads and writes a two-column tab that pairs a category name with a percentage. Reading and
 * writing alike first make sure the tab exists, then fetch its data rows, then work on that
 * snapshot. Element i of the snapshot is sheet row i + 2, because row 1 holds the headers, and the
 * writers depend on that offset to hit the right row. A missing percentage is written as empty
 * text, which the reader later skips because it does not parse as a number.
 */
#include "services/reference_lists/category_business_percent_service.h"

#include "core/cell_text.h"
#include "core/number_text.h"
#include "services/google/list_tab_rows.h"
#include "services/reference_lists/reference_list_rows.h"

namespace pq {

namespace {

const QStringList &businessPercentHeaders()
{
    static const QStringList headers{QStringLiteral("Category"), QStringLiteral("Business %")};
    return headers;
}

} // namespace

const QString CategoryBusinessPercentService::tabTitle = QStringLiteral("Business %");

CategoryBusinessPercentService::CategoryBusinessPercentService(SheetsService &sheets) : _sheets(sheets) {}

QCoro::Task<> CategoryBusinessPercentService::ensureTab(QString referenceListsSpreadsheetId)
{
    SheetTabIds tabIds = co_await _sheets.getTabIds(referenceListsSpreadsheetId);
    QStringList headers = businessPercentHeaders();
    co_await _sheets.ensureTab(std::move(tabIds), std::move(headers), std::move(referenceListsSpreadsheetId), tabTitle);
}

QCoro::Task<SheetRows> CategoryBusinessPercentService::readRows(QString referenceListsSpreadsheetId)
{
    QString title = tabTitle;
    QStringList headers = businessPercentHeaders();
    SheetRows rows =
        co_await getListRows(_sheets, std::move(referenceListsSpreadsheetId), std::move(title), std::move(headers), 2);
    co_return rows;
}

// Rows with a blank name or an unparsable percent are left out of the map, so a caller cannot tell
// them from a category with no row. Keys keep their spacing and case; if the same text occurs
// twice, the lower row wins.
QCoro::Task<QMap<QString, double>> CategoryBusinessPercentService::listBusinessPercentages(
    QString referenceListsSpreadsheetId)
{
    co_await ensureTab(referenceListsSpreadsheetId);
    const SheetRows rows = co_await readRows(std::move(referenceListsSpreadsheetId));
    QMap<QString, double> percentages;
    for (const auto &row : rows) {
        const QString category = cellText(row, 0);
        if (category.trimmed().isEmpty())
            continue;
        const auto percent = parseDecimalStrict(cellText(row, 1).trimmed());
        if (percent)
            percentages.insert(category, *percent);
    }
    co_return percentages;
}

QCoro::Task<> CategoryBusinessPercentService::setBusinessPercentage(QString referenceListsSpreadsheetId,
                                                                    QString category, std::optional<double> percent)
{
    co_await ensureTab(referenceListsSpreadsheetId);
    const SheetRows rows = co_await readRows(referenceListsSpreadsheetId);
    // A number, so the cell stays numeric; an empty text clears it.
    const QString percentText = percent ? shortestDecimal(*percent) : QStringLiteral("");
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (cellText(rows.at(i), 0).compare(category, Qt::CaseInsensitive) == 0) {
            // Moving the id inside the loop is sound because the coroutine returns right after
            // this write. The first matching row is the one updated: a match at i = 0 writes
            // column 2 of sheet row 2.
            co_await _sheets.writeHeaderCell(2, int(i) + 2, std::move(referenceListsSpreadsheetId), tabTitle,
                                             percentText);
            co_return;
        }
    }
    SheetRow row{SheetValue(textCell(category)), SheetValue(percentText)};
    co_await _sheets.appendRow(std::move(row), std::move(referenceListsSpreadsheetId), tabTitle);
}

QCoro::Task<> CategoryBusinessPercentService::setBusinessPercentages(
    QString referenceListsSpreadsheetId, QList<std::pair<QString, std::optional<double>>> percentages)
{
    // An empty list returns before any request, so it does not create the tab either.
    if (percentages.isEmpty())
        co_return;
    co_await ensureTab(referenceListsSpreadsheetId);
    const SheetRows rows = co_await readRows(referenceListsSpreadsheetId);
    QList<std::pair<int, SheetRow>> writes;
    // First row below the data: three rows fill sheet rows 2 to 4, so the first new category goes
    // to row 5 and the next to row 6.
    int nextFreeRow = int(rows.size()) + 2;
    for (const auto &[category, percent] : percentages) {
        const QString percentText = percent ? shortestDecimal(*percent) : QStringLiteral("");
        std::optional<int> rowNumber;
        // The search stops at the first match, so a lower duplicate keeps its old percent.
        for (qsizetype i = 0; i < rows.size() && !rowNumber; ++i) {
            if (cellText(rows.at(i), 0).trimmed().compare(category.trimmed(), Qt::CaseInsensitive) == 0)
                rowNumber = int(i) + 2;
        }
        if (rowNumber) {
            // A null cell leaves the name as the sheet has it.
            writes.append({*rowNumber, SheetRow{SheetValue(), SheetValue(percentText)}});
        } else {
            writes.append({nextFreeRow++, SheetRow{SheetValue(textCell(category.trimmed())), SheetValue(percentText)}});
        }
    }
    co_await _sheets.batchUpdateRows(std::move(writes), std::move(referenceListsSpreadsheetId), tabTitle);
}

} // namespace pq
