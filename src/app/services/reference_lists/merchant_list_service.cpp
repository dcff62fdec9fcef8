/*
 * Reads and edits a sheet tab that holds one merchant per row, the name in the first cell and the
 * items after it. An edit reads the tab, finds the row by its trimmed, lower-cased name, works out
 * the new cells in memory and then writes or deletes that one row. Reads start at sheet row 2, so
 * index i of a read is sheet row i + 2. Reads of the whole tab go through the read snapshot while
 * one is open and straight to the sheet otherwise. A new row is either inserted ahead of the first
 * name that sorts after it or appended below the last filled row.
 */
#include "services/reference_lists/merchant_list_service.h"

#include "core/cell_text.h"
#include "base/exceptions.h"
#include "core/sheet_columns.h"
#include "services/reference_lists/reference_list_rows.h"

#include <algorithm>
#include <exception>

namespace pq {

namespace {

// Compares the same way as findRowByFirstCell, so the clash check in renameMerchant and the row
// lookup agree on what counts as the same name.
bool rowMatches(const SheetRow &row, const QString &name)
{
    return !row.isEmpty() && cellText(row, 0).trimmed().toLower() == name.trimmed().toLower();
}

// The cells after the first, trimmed, blanks dropped, in stored order.
QStringList storedItems(const SheetRow &row)
{
    // Gaps close up here: a row "Aldi", "Milk", "", "Bread" gives Milk, Bread. A row rewritten
    // from this list can therefore be shorter than the stored one, which rewriteRow makes up for
    // by padding.
    QStringList items;
    for (qsizetype c = 1; c < row.size(); ++c) {
        const QString item = cellText(row, c).trimmed();
        if (!item.isEmpty())
            items << item;
    }
    return items;
}

bool containsIgnoringCase(const QStringList &texts, const QString &text)
{
    return std::any_of(texts.cbegin(), texts.cend(),
                       [&text](const QString &t) { return t.compare(text, Qt::CaseInsensitive) == 0; });
}

// The first spelling wins and the order is kept: Milk, milk, Bread becomes Milk, Bread.
QStringList withoutCaseDuplicates(const QStringList &texts)
{
    QStringList unique;
    for (const auto &text : texts) {
        if (!containsIgnoringCase(unique, text))
            unique << text;
    }
    return unique;
}

// The given items trimmed, blanks dropped.
QStringList trimmedItems(const QStringList &items)
{
    QStringList given;
    for (const auto &item : items) {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty())
            given << trimmed;
    }
    return given;
}

// Each text passes through textCell before it becomes a cell value, so names and items reach
// appendRow and updateRow in the same encoded form.
SheetRow encodedRow(const QStringList &cells)
{
    SheetRow row;
    for (const auto &cell : cells)
        row << SheetValue(textCell(cell));
    return row;
}

} // namespace

const QString MerchantService::tabTitle = QStringLiteral("MerchantList");

// The sheets service is held by reference and must outlive this object. The snapshot may be null;
// readWholeTab then fetches from the sheet each time.
MerchantService::MerchantService(SheetsService &sheets, std::shared_ptr<ReadSnapshot> snapshot)
    : _sheets(sheets), _snapshot(std::move(snapshot))
{
}

// Texts that differ by case alone are equal in this order: neither sorts before the other.
bool MerchantService::sortsBefore(const QString &a, const QString &b)
{
    return a.toLower() < b.toLower();
}

void MerchantService::sortAlphabetically(QStringList &texts)
{
    // Stable, so items such as Milk and milk, which compare as equal, keep the order they had.
    std::stable_sort(texts.begin(), texts.end(), sortsBefore);
}

namespace {

// The first listed row whose name sorts after `name` (a new name goes in before it), or −1
// when it sorts after every name.
qsizetype insertionRow(const SheetRows &rows, const QString &name)
{
    // Blank names are skipped, not treated as sorting first. With rows Aldi, blank, Lidl, the name
    // Dm gives 2 and goes in directly above Lidl, below the blank row.
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QString listed = cellText(rows.at(r), 0).trimmed();
        if (!listed.isEmpty() && MerchantService::sortsBefore(name, listed))
            return r;
    }
    return -1;
}

// Yields no value when the spreadsheet has no tab of that title; the callers that insert a row
// then fall back to an append.
QCoro::Task<std::optional<int>> tabIdOf(SheetsService &sheets, QString spreadsheetId, QString tabTitle)
{
    const SheetTabIds tabIds = co_await sheets.getTabIds(std::move(spreadsheetId));
    const auto found = tabIds.constFind(tabTitle);
    co_return found != tabIds.constEnd() ? std::optional<int>(*found) : std::nullopt;
}

// Turns the rows into an array of string arrays, such as [["Aldi","Milk"],["Lidl"]]. A null cell
// is written as an empty string, because merchantRowsFrom reads each cell back as a string and
// would throw on a JSON null.
nlohmann::json merchantRowsJson(const SheetRows &rows)
{
    nlohmann::json out = nlohmann::json::array();
    for (const SheetRow &row : rows) {
        nlohmann::json cells = nlohmann::json::array();
        for (const SheetValue &value : row)
            cells.push_back(value.isNull() ? std::string() : value.toString().toStdString());
        out.push_back(std::move(cells));
    }
    return out;
}

// Reverses merchantRowsJson, keeping row order and row widths. A cell that was null comes back as
// empty text, which cellText reports in the same way.
SheetRows merchantRowsFrom(const nlohmann::json &rows)
{
    SheetRows out;
    for (const auto &cells : rows) {
        SheetRow row;
        for (const auto &cell : cells)
            row << SheetValue(QString::fromStdString(cell.get<std::string>()));
        out << std::move(row);
    }
    return out;
}

// Takes the running read by value, so this coroutine's frame owns the task until its rows have
// arrived.
QCoro::Task<nlohmann::json> merchantRowsAsJson(QCoro::Task<SheetRows> read)
{
    const SheetRows rows = co_await std::move(read);
    co_return merchantRowsJson(rows);
}

// The row goes in above list row `position` with its texts in one request: a failed add
// leaves no blank row inside the list.
QCoro::Task<> insertMerchantRowAt(SheetsService &sheets, QString spreadsheetId, QString tabTitle, int sheetId,
                                  qsizetype position, QStringList cells)
{
    // Index 0 of the list is sheet row 2, so position 2 becomes sheet row 4.
    co_await sheets.insertTextRow(std::move(cells), int(position) + 2, sheetId, std::move(spreadsheetId),
                                  std::move(tabTitle));
}

} // namespace

QCoro::Task<SheetRows> MerchantService::readWholeTab(QString spreadsheetId)
{
    if (!_snapshot || !_snapshot->isOpen())
        co_return co_await fetchWholeTab(std::move(spreadsheetId));
    // Kept under the spreadsheet's key: any write to it drops the copy.
    std::shared_ptr<ReadSnapshot> snapshot = _snapshot;
    // The tab title is part of the key, which keeps this copy apart from other data of the same
    // spreadsheet held in the snapshot.
    const QString key = QStringLiteral("sheet:") + spreadsheetId + QStringLiteral("#") + tabTitle;
    // A plain lambda that hands its captures on as arguments, not a coroutine itself: the
    // coroutines it starts hold their own copy of the id and do not depend on the lambda staying
    // alive. They do use this service, which must outlive the read.
    std::function<QCoro::Task<nlohmann::json>()> fetch = [this, spreadsheetId]() -> QCoro::Task<nlohmann::json> {
        return merchantRowsAsJson(fetchWholeTab(spreadsheetId));
    };
    const nlohmann::json rows = co_await snapshot->read(key, std::move(fetch));
    co_return merchantRowsFrom(rows);
}

QCoro::Task<SheetRows> MerchantService::fetchWholeTab(QString spreadsheetId)
{
    // The column count comes first because the range has to reach the last column, however many
    // items the longest row has. A missing tab yields no rows instead of an error, so lookups then
    // simply find nothing.
    const QMap<QString, int> counts = co_await _sheets.getTabColumnCounts(spreadsheetId);
    const auto count = counts.constFind(tabTitle);
    if (count == counts.constEnd())
        co_return SheetRows{};
    // At least one column is requested, so a reported count of 0 still gives a valid range.
    QString range = QStringLiteral("A2:") + columnLetter(std::max(*count, 1));
    SheetRows rows = co_await _sheets.getRows(std::move(range), std::move(spreadsheetId), tabTitle);
    co_return rows;
}

QCoro::Task<> MerchantService::rewriteRow(QStringList cells, qsizetype oldWidth, int rowNumber, QString spreadsheetId)
{
    // Example: a stored row Aldi, Bread, Eggs, Milk has width 4. Removing Eggs leaves three cells,
    // so one empty text is added, and the old Milk in the fourth cell is cleared.
    SheetRow row = encodedRow(cells);
    // An empty text clears a cell (an empty value would leave it as it is).
    while (row.size() < oldWidth)
        row << SheetValue(QStringLiteral(""));
    co_await _sheets.updateRow(std::move(row), rowNumber, std::move(spreadsheetId), tabTitle);
}

QCoro::Task<> MerchantService::addMerchantIfNew(QString spreadsheetId, QString merchant)
{
    const QString name = merchant.trimmed();
    if (name.isEmpty())
        co_return;
    // The whole tab, as adding the merchant's items reads it next (an open snapshot shares it).
    const SheetRows rows = co_await readWholeTab(spreadsheetId);
    // Blank first cells are collected too but cannot match, since the name was checked to be
    // non-empty.
    QStringList names;
    for (const auto &row : rows)
        names << cellText(row, 0).trimmed();
    if (containsIgnoringCase(names, name))
        co_return;

    // The tab id is requested just when there is a row to insert before. An empty or missing tab
    // gives −1 and goes straight to the append.
    const qsizetype position = insertionRow(rows, name);
    std::optional<int> sheetId;
    if (position >= 0)
        sheetId = co_await tabIdOf(_sheets, spreadsheetId, tabTitle);
    if (!sheetId) {
        // After the last name: a blank row inside the list must not take a name that sorts last.
        QString anchor = appendAnchorBelow(rows);
        SheetRow row = encodedRow({name});
        co_await _sheets.appendRow(std::move(row), std::move(spreadsheetId), tabTitle, std::move(anchor));
        co_return;
    }
    QStringList cells{name};
    co_await insertMerchantRowAt(_sheets, std::move(spreadsheetId), tabTitle, *sheetId, position, std::move(cells));
}

QCoro::Task<> MerchantService::addItemsForMerchant(QString spreadsheetId, QString merchant, QStringList items)
{
    const QString name = merchant.trimmed();
    if (name.isEmpty())
        co_return;
    // With no usable item left, nothing is read or written, so a merchant without a row does not
    // get one here. addMerchantWithItems does create the row in that case.
    const QStringList given = trimmedItems(items);
    if (given.isEmpty())
        co_return;

    const SheetRows rows = co_await readWholeTab(spreadsheetId);
    const qsizetype i = findRowByFirstCell(rows, name);
    // Without a row, the name and its sorted items are appended together below the last filled
    // row.
    if (i < 0) {
        QStringList newItems = withoutCaseDuplicates(given);
        sortAlphabetically(newItems);
        QString anchor = appendAnchorBelow(rows);
        SheetRow row = encodedRow(QStringList{name} + newItems);
        co_await _sheets.appendRow(std::move(row), std::move(spreadsheetId), tabTitle, std::move(anchor));
        co_return;
    }
    co_await mergeItemsIntoRow(rows, i, name, given, std::move(spreadsheetId));
}

QCoro::Task<> MerchantService::mergeItemsIntoRow(SheetRows rows, qsizetype index, QString name, QStringList items,
                                                 QString spreadsheetId)
{
    const QStringList stored = storedItems(rows.at(index));
    // Items are checked against the growing list, so repeats among the new ones drop out as well:
    // stored Milk with milk, Bread, bread gives Milk, Bread. Stored spellings are kept.
    QStringList merged = stored;
    for (const auto &item : items) {
        if (!containsIgnoringCase(merged, item))
            merged << item;
    }
    // Nothing was added, so the row is not written and its items stay in their stored order.
    if (merged.size() <= stored.size())
        co_return;
    sortAlphabetically(merged);
    // The first cell takes the name as passed in, so the caller's spelling replaces the stored one
    // whenever the row is written.
    QStringList cells = QStringList{name} + merged;
    const qsizetype width = rows.at(index).size();
    co_await rewriteRow(std::move(cells), width, int(index) + 2, std::move(spreadsheetId));
}

QCoro::Task<> MerchantService::addMerchantWithItems(QString spreadsheetId, QString merchant, QStringList items)
{
    const QString name = merchant.trimmed();
    if (name.isEmpty())
        co_return;
    const QStringList given = trimmedItems(items);

    // The single read serves the lookup, the insert position and the append anchor, so all three
    // refer to the same row numbers.
    const SheetRows rows = co_await readWholeTab(spreadsheetId);
    const qsizetype i = findRowByFirstCell(rows, name);
    if (i >= 0) {
        co_await mergeItemsIntoRow(rows, i, name, given, std::move(spreadsheetId));
        co_return;
    }

    // The list may be empty here; the new row then holds the name alone.
    QStringList newItems = withoutCaseDuplicates(given);
    sortAlphabetically(newItems);
    QStringList cells = QStringList{name} + newItems;
    const qsizetype position = insertionRow(rows, name);
    std::optional<int> sheetId;
    if (position >= 0)
        sheetId = co_await tabIdOf(_sheets, spreadsheetId, tabTitle);
    if (!sheetId) {
        // After the last name: a blank row inside the list must not take a name that sorts last.
        QString anchor = appendAnchorBelow(rows);
        SheetRow row = encodedRow(cells);
        co_await _sheets.appendRow(std::move(row), std::move(spreadsheetId), tabTitle, std::move(anchor));
        co_return;
    }
    co_await insertMerchantRowAt(_sheets, std::move(spreadsheetId), tabTitle, *sheetId, position, std::move(cells));
}

QCoro::Task<> MerchantService::renameMerchant(QString spreadsheetId, QString oldName, QString newName)
{
    const QString name = newName.trimmed();
    if (name.isEmpty())
        co_return;
    const SheetRows rows = co_await readWholeTab(spreadsheetId);
    const qsizetype i = findRowByFirstCell(rows, oldName);
    if (i < 0)
        co_return;
    // A change of case or outer spaces alone cannot clash with another merchant, so the check is
    // skipped. Otherwise another row with the new name stops the rename before anything is
    // written.
    if (name.compare(oldName.trimmed(), Qt::CaseInsensitive) != 0) {
        for (qsizetype j = 0; j < rows.size(); ++j) {
            if (j != i && rowMatches(rows.at(j), name))
                throw StateError(UserWords(u"\"%1\" is already a saved merchant.").arg(name));
        }
    }
    // The row is overwritten where it stands and its items keep their stored order.
    QStringList cells = QStringList{name} + storedItems(rows.at(i));
    const qsizetype width = rows.at(i).size();
    co_await rewriteRow(std::move(cells), width, int(i) + 2, std::move(spreadsheetId));
}

QCoro::Task<> MerchantService::deleteMerchant(QString spreadsheetId, QString merchant)
{
    // The tab id is looked up before the read, so a missing tab ends the call without reading any
    // rows.
    const SheetTabIds tabIds = co_await _sheets.getTabIds(spreadsheetId);
    const auto sheetId = tabIds.constFind(tabTitle);
    if (sheetId == tabIds.constEnd())
        co_return;
    const int id = *sheetId;
    const SheetRows rows = co_await readWholeTab(spreadsheetId);
    const qsizetype i = findRowByFirstCell(rows, merchant);
    if (i < 0)
        co_return;
    // This call takes i + 1 where the row writes take i + 2: sheet row i + 2 has index i + 1 when
    // counted from zero.
    co_await _sheets.deleteRow(int(i) + 1, id, std::move(spreadsheetId));
}

QCoro::Task<> MerchantService::removeItemForMerchant(QString spreadsheetId, QString merchant, QString item)
{
    const SheetRows rows = co_await readWholeTab(spreadsheetId);
    const qsizetype i = findRowByFirstCell(rows, merchant);
    if (i < 0)
        co_return;
    const SheetRow &row = rows.at(i);
    QString name = cellText(row, 0).trimmed();
    if (name.isEmpty())
        name = merchant;
    const QString target = item.trimmed();
    QStringList remaining = storedItems(row);
    const qsizetype before = remaining.size();
    // Drops each spelling that matches ignoring case. A blank target matches nothing, as
    // storedItems leaves out blanks, so the row is then not written.
    remaining.removeIf([&target](const QString &t) { return t.compare(target, Qt::CaseInsensitive) == 0; });
    if (remaining.size() == before)
        co_return;
    sortAlphabetically(remaining);
    QStringList cells = QStringList{name} + remaining;
    const qsizetype width = row.size();
    co_await rewriteRow(std::move(cells), width, int(i) + 2, std::move(spreadsheetId));
}

QCoro::Task<> MerchantService::renameItemForMerchant(QString spreadsheetId, QString merchant, QString oldItem,
                                                     QString newItem)
{
    const QString replacement = newItem.trimmed();
    if (replacement.isEmpty())
        co_return;
    const SheetRows rows = co_await readWholeTab(spreadsheetId);
    const qsizetype i = findRowByFirstCell(rows, merchant);
    if (i < 0)
        co_return;
    const SheetRow &row = rows.at(i);
    QString name = cellText(row, 0).trimmed();
    if (name.isEmpty())
        name = merchant;
    QStringList items = storedItems(row);
    const QString target = oldItem.trimmed();
    // When no item matches, the search stops at the end and the index equals the list size, which
    // the next check turns into a return without a write.
    const qsizetype at = std::find_if(items.cbegin(), items.cend(),
                                      [&target](const QString &t) { return t.compare(target, Qt::CaseInsensitive) == 0; })
                         - items.cbegin();
    if (at >= items.size())
        co_return;
    // The old item goes before the check for the new one. Otherwise a change from milk to Milk
    // would find itself and be lost. Renaming Milk to bread in Bread, Milk leaves just Bread, so
    // the two merge.
    items.removeAt(at);
    if (!containsIgnoringCase(items, replacement))
        items << replacement;
    sortAlphabetically(items);
    QStringList cells = QStringList{name} + items;
    const qsizetype width = row.size();
    co_await rewriteRow(std::move(cells), width, int(i) + 2, std::move(spreadsheetId));
}

QStringList MerchantService::parseMerchantNames(const SheetRows &rows)
{
    QStringList names;
    for (const auto &row : rows) {
        // The stored spelling is kept, outer spaces included, and the sort sees them too: " Zara"
        // comes before "Aldi".
        QString name = cellText(row, 0);
        if (!name.trimmed().isEmpty())
            names << std::move(name);
    }
    sortAlphabetically(names);
    return names;
}

QCoro::Task<QStringList> MerchantService::listMerchants(QString spreadsheetId)
{
    // Reads the name column directly, without the snapshot that readWholeTab uses.
    const SheetRows rows = co_await _sheets.getRows(QStringLiteral("A2:A"), std::move(spreadsheetId), tabTitle);
    co_return parseMerchantNames(rows);
}

QCoro::Task<QStringList> MerchantService::listItemsForMerchant(QString spreadsheetId, QString merchant)
{
    const SheetRows rows = co_await readWholeTab(std::move(spreadsheetId));
    const qsizetype i = findRowByFirstCell(rows, merchant);
    if (i < 0 || rows.at(i).size() <= 1)
        co_return QStringList{};
    QStringList items = storedItems(rows.at(i));
    sortAlphabetically(items);
    co_return items;
}

} // namespace pq
