/*
 * Reads and edits a tab of unit names and use counts through SheetsService. Recording, listing and
 * renaming start with ensureAndRead, which has the tab in place before its rows are fetched;
 * deleting looks the tab up without creating it. The rows come without the header, so index i
 * stands for sheet row i + 2. Row positions come from a fresh read within each call and are not
 * kept for a later one.
 */
#include "services/reference_lists/unit_service.h"

#include "core/cell_text.h"
#include "base/exceptions.h"
#include "services/google/list_tab_rows.h"
#include "services/reference_lists/reference_list_rows.h"

#include <algorithm>

namespace pq {

namespace {

const QStringList &unitsHeaders()
{
    static const QStringList headers{QStringLiteral("Unit"), QStringLiteral("Use Count")};
    return headers;
}

// Units are matched by their trimmed name.
qsizetype findRow(const SheetRows &rows, const QString &unit)
{
    return findRowByFirstCell(rows, unit.trimmed());
}

} // namespace

const QString UnitsService::tabTitle = QStringLiteral("Units");

UnitsService::UnitsService(SheetsService &sheets) : _sheets(sheets) {}

QCoro::Task<SheetRows> UnitsService::ensureAndRead(QString spreadsheetId)
{
    SheetTabIds tabIds = co_await _sheets.getTabIds(spreadsheetId);
    QStringList headers = unitsHeaders();
    // The id is copied here because readRows still needs it; only the last use may move it.
    co_await _sheets.ensureTab(std::move(tabIds), std::move(headers), spreadsheetId, tabTitle);
    SheetRows rows = co_await readRows(std::move(spreadsheetId));
    co_return rows;
}

QCoro::Task<SheetRows> UnitsService::readRows(QString spreadsheetId)
{
    QString title = tabTitle;
    QStringList headers = unitsHeaders();
    SheetRows rows = co_await getListRows(_sheets, std::move(spreadsheetId), std::move(title), std::move(headers), 2);
    co_return rows;
}

QCoro::Task<> UnitsService::recordUnitUsage(QString spreadsheetId, QString unit, std::shared_ptr<UsageTry> usage)
{
    const QString name = unit.trimmed();
    if (name.isEmpty())
        co_return;
    const SheetRows rows = co_await ensureAndRead(spreadsheetId);
    const qsizetype i = findRow(rows, name);
    // A retry arrives with the record already filled in. Suppose the first try read 4 and set out
    // to write 5: a sheet now showing 5 ends the call, while one still showing 4 gets the write
    // again. For a unit that had no row at first, finding a row is proof enough.
    if (usage && usage->read) {
        // An earlier try wrote, and its answer was lost, when the count moved past it.
        const bool landed = usage->existed ? i >= 0 && wholeNumberOrZero(cellText(rows.at(i), 1)) > usage->count
                                           : i >= 0;
        if (landed)
            co_return;
    } else if (usage) {
        // The record is filled before the write, so it survives a write that throws. Later tries
        // compare against this first reading and leave it unchanged.
        usage->read = true;
        usage->existed = i >= 0;
        usage->count = i >= 0 ? wholeNumberOrZero(cellText(rows.at(i), 1)) : 0;
    }
    if (i < 0) {
        // The name goes through the free-text encoder, so a unit typed as "=A1" is not stored as a
        // formula.
        SheetRow row{SheetValue(textCell(name)), SheetValue(QStringLiteral("1"))};
        co_await _sheets.appendRow(std::move(row), std::move(spreadsheetId), tabTitle);
        co_return;
    }
    QString next = QString::number(wholeNumberOrZero(cellText(rows.at(i), 1)) + 1);
    // Column 2 holds the count, and index 0 is sheet row 2, just under the header.
    co_await _sheets.writeHeaderCell(2, int(i) + 2, std::move(spreadsheetId), tabTitle, std::move(next));
}

QCoro::Task<QStringList> UnitsService::listUnits(QString spreadsheetId)
{
    const SheetRows rows = co_await ensureAndRead(std::move(spreadsheetId));
    QStringList units;
    for (const auto &row : rows) {
        const QString name = cellText(row, 0).trimmed();
        // This comparison heeds case, so "Kg" and "kg" are both listed, while " kg " and "kg"
        // become one entry.
        if (!name.isEmpty() && !units.contains(name))
            units << name;
    }
    // Names equal ignoring case keep their sheet order.
    std::stable_sort(units.begin(), units.end(),
                     [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    co_return units;
}

QCoro::Task<> UnitsService::renameUnit(QString spreadsheetId, QString oldUnit, QString newUnit)
{
    const QString name = newUnit.trimmed();
    if (name.isEmpty())
        co_return;
    const SheetRows rows = co_await ensureAndRead(spreadsheetId);
    const qsizetype i = findRow(rows, oldUnit);
    if (i < 0)
        co_return;
    // A change of case or outer spaces alone, such as "kg" to "KG", skips the search, so a unit is
    // never refused as a duplicate of itself.
    if (name.compare(oldUnit.trimmed(), Qt::CaseInsensitive) != 0 && findRow(rows, name) >= 0)
        throw StateError(UserWords(u"\"%1\" is already a saved unit.").arg(name));
    // The count as read: a whole number goes back as a number; any other text through the
    // free-text encoder, so a stored text such as "=IMPORTXML(…)" never comes back as a formula.
    const QString stored = cellText(rows.at(i), 1).trimmed();
    bool isNumber = false;
    const qlonglong number = stored.toLongLong(&isNumber);
    // A blank count becomes 0, "12" becomes the number 12, and "a few" stays text.
    SheetValue count = stored.isEmpty() ? SheetValue(qlonglong(0))
                       : isNumber        ? SheetValue(number)
                                         : SheetValue(textCell(stored));
    SheetRow row{SheetValue(textCell(name)), std::move(count)};
    co_await _sheets.updateRow(std::move(row), int(i) + 2, std::move(spreadsheetId), tabTitle);
}

QCoro::Task<> UnitsService::deleteUnit(QString spreadsheetId, QString unit)
{
    const SheetTabIds tabIds = co_await _sheets.getTabIds(spreadsheetId);
    const auto sheetId = tabIds.constFind(tabTitle);
    // Without the tab there is nothing to delete, and ensuring it here would create one for no
    // use.
    if (sheetId == tabIds.constEnd())
        co_return;
    const int id = *sheetId;
    const SheetRows rows = co_await readRows(spreadsheetId);
    const qsizetype i = findRow(rows, unit);
    if (i < 0)
        co_return;
    // deleteRow counts rows from zero and updateRow from one: index 0 is row 1 here and row 2
    // there, the same line of the sheet.
    co_await _sheets.deleteRow(int(i) + 1, id, std::move(spreadsheetId));
}

} // namespace pq
