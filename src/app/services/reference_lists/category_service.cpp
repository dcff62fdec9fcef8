/*
 * Keeps an ordered list of names in column A, where categories stand among fixed column keys such
 * as Merchant and Income. Two ways of counting meet here: positions in the list with blanks
 * dropped, and actual sheet rows, which include blanks. They agree as long as the list has no
 * blank rows, so code that changes rows has to use the sheet row lookup. Asking for the canonical
 * order can write to the sheet, and so can the position lookup built on it; listing the categories
 * just reads.
 */
#include "services/reference_lists/category_service.h"

#include "core/cell_text.h"
#include "core/receipt_row_mapper.h"
#include "services/reference_lists/reference_list_rows.h"

namespace pq {

const QString CategoryService::tabTitle = QStringLiteral("Categories");

CategoryService::CategoryService(SheetsService &sheets) : _sheets(sheets) {}

// Drops blank cells but keeps the remaining text as written, spaces included. Positions in the
// result stop matching sheet rows after the first blank.
QStringList CategoryService::columnAValuesFromRows(const SheetRows &rows)
{
    QStringList values;
    for (const auto &row : rows) {
        QString text = cellText(row, 0);
        if (!text.trimmed().isEmpty())
            values << std::move(text);
    }
    return values;
}

QStringList CategoryService::filterRealCategories(const QStringList &names)
{
    QStringList categories;
    for (const auto &name : names) {
        if (!ReceiptRowMapper::isReservedCategoryName(name))
            categories << name;
    }
    return categories;
}

// Starts below the header, so element i is sheet row i + 1 counted from 0.
QCoro::Task<SheetRows> CategoryService::readColumnA(QString referenceListsSpreadsheetId)
{
    SheetRows rows = co_await _sheets.getRows(QStringLiteral("A2:A"), std::move(referenceListsSpreadsheetId), tabTitle);
    co_return rows;
}

QCoro::Task<QStringList> CategoryService::listCategories(QString referenceListsSpreadsheetId)
{
    const SheetRows rows = co_await readColumnA(std::move(referenceListsSpreadsheetId));
    co_return filterRealCategories(columnAValuesFromRows(rows));
}

// Missing fixed keys are added around the existing names, and the completed list is saved. A tab
// holding Fuel, Notes becomes Merchant, Items, Fuel, Notes, Income, Quantity. The check is
// case-sensitive, and keys already present stay where they are.
QCoro::Task<QStringList> CategoryService::listCanonicalColumnOrder(QString referenceListsSpreadsheetId)
{
    const SheetRows rows = co_await readColumnA(referenceListsSpreadsheetId);
    const QStringList values = columnAValuesFromRows(rows);

    QStringList leading;
    for (const auto &key : {QStringLiteral("Merchant"), QStringLiteral("Items")}) {
        if (!values.contains(key))
            leading << key;
    }
    QStringList trailing;
    for (const auto &key : {QStringLiteral("Income"), QStringLiteral("Quantity"), QStringLiteral("Notes")}) {
        if (!values.contains(key))
            trailing << key;
    }
    // With every fixed key present nothing is written, so blank rows in the sheet stay.
    if (leading.isEmpty() && trailing.isEmpty())
        co_return values;

    const QStringList order = leading + values + trailing;
    QStringList cells;
    for (const auto &name : order)
        cells << textCell(name);
    // Blank rows inside the list close up when it is rewritten from A2; blank the rows it no
    // longer reaches so no old name is left below it.
    while (cells.size() < rows.size())
        cells << QStringLiteral("");
    co_await _sheets.overwriteColumnA(std::move(referenceListsSpreadsheetId), std::move(cells), tabTitle);
    co_return order;
}

QCoro::Task<std::optional<int>> CategoryService::canonicalRowIndex(QString referenceListsSpreadsheetId, QString name)
{
    const QStringList order = co_await listCanonicalColumnOrder(std::move(referenceListsSpreadsheetId));
    const QString wanted = name.trimmed().toLower();
    for (qsizetype i = 0; i < order.size(); ++i) {
        // The position counts from 1, which equals the 0-based sheet row when no blank row comes
        // before it.
        if (order.at(i).toLower() == wanted)
            co_return int(i) + 1;
    }
    co_return std::nullopt;
}

// An exact match wins even below one that differs in case: with rows fuel, Fuel, looking up Fuel
// gives 2, while FUEL gives 1, the first match ignoring case.
std::optional<int> CategoryService::sheetRowIndexIn(const SheetRows &rows, const QString &name)
{
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    std::optional<int> ignoringCase;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString cell = cellText(rows.at(i), 0).trimmed();
        if (cell == wanted)
            return int(i) + 1;
        if (!ignoringCase && cell.compare(wanted, Qt::CaseInsensitive) == 0)
            ignoringCase = int(i) + 1;
    }
    return ignoringCase;
}

QCoro::Task<std::optional<int>> CategoryService::sheetRowIndexOf(QString referenceListsSpreadsheetId, QString name)
{
    const SheetRows rows = co_await readColumnA(std::move(referenceListsSpreadsheetId));
    co_return sheetRowIndexIn(rows, name);
}

QCoro::Task<bool> CategoryService::addCategoryIfNew(QString referenceListsSpreadsheetId, QString name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        co_return false;
    const SheetRows rows = co_await readColumnA(referenceListsSpreadsheetId);
    // Compared with the real categories alone, so a reserved name is not caught here;
    // CategoryColumnService::addCategory turns those away before calling.
    for (const auto &category : filterRealCategories(columnAValuesFromRows(rows))) {
        if (category.trimmed().compare(trimmed, Qt::CaseInsensitive) == 0)
            co_return false;
    }
    // Below the last name even when the list has blank rows, so it comes last in the order.
    QString anchor = appendAnchorBelow(rows);
    SheetRow row{SheetValue(textCell(trimmed))};
    co_await _sheets.appendRow(std::move(row), std::move(referenceListsSpreadsheetId), tabTitle, std::move(anchor));
    co_return true;
}

} // namespace pq
