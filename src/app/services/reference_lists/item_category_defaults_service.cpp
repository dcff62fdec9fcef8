/*
 * Learns which category each item is saved under, as a count that rises when a save agrees with
 * the stored category and falls when it does not. Reads go through readRows, which makes sure the
 * tab exists before asking for its rows. recordSave works out its changes in memory from one such
 * read and then sends the new rows and the changed rows as two requests. getAllDefaults turns the
 * same rows into a map, and both let the topmost row of an item win.
 */
#include "services/reference_lists/item_category_defaults_service.h"

#include "core/cell_text.h"
#include "base/join_tasks.h"
#include "services/google/list_tab_rows.h"
#include "services/reference_lists/reference_list_rows.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace pq {

namespace {

// The order of these titles is also the cell order that defaultFromRow reads and rowFrom writes,
// so a change here must be made in all three.
const QStringList &itemCategoryDefaultsHeaders()
{
    static const QStringList headers{QStringLiteral("Item"), QStringLiteral("Category"), QStringLiteral("Count")};
    return headers;
}

ItemCategoryDefault defaultFromRow(const SheetRow &row)
{
    return {cellText(row, 0).trimmed(), cellText(row, 1), wholeNumberOrZero(cellText(row, 2))};
}

SheetRow rowFrom(const QString &item, const QString &category, int count)
{
    return SheetRow{SheetValue(textCell(item)), SheetValue(textCell(category)), SheetValue(QString::number(count))};
}

} // namespace

const QString ItemCategoryDefaultsService::tabTitle = QStringLiteral("Item Category Defaults");

ItemCategoryDefaultsService::ItemCategoryDefaultsService(SheetsService &sheets) : _sheets(sheets) {}

QCoro::Task<> ItemCategoryDefaultsService::ensureTab(QString spreadsheetId)
{
    SheetTabIds tabIds = co_await _sheets.getTabIds(spreadsheetId);
    QStringList headers = itemCategoryDefaultsHeaders();
    co_await _sheets.ensureTab(std::move(tabIds), std::move(headers), std::move(spreadsheetId), tabTitle);
}

QCoro::Task<SheetRows> ItemCategoryDefaultsService::readRows(QString spreadsheetId)
{
    co_await ensureTab(spreadsheetId);
    QString title = tabTitle;
    QStringList headers = itemCategoryDefaultsHeaders();
    SheetRows rows = co_await getListRows(_sheets, std::move(spreadsheetId), std::move(title), std::move(headers), 2);
    co_return rows;
}

QCoro::Task<> ItemCategoryDefaultsService::recordSave(QString spreadsheetId, QString category, QStringList items)
{
    const QString saved = category.trimmed();
    // Returns before readRows, so a save with nothing to learn does not create the tab.
    if (saved.isEmpty() || items.isEmpty())
        co_return;
    const SheetRows rows = co_await readRows(spreadsheetId);

    // Topmost row per lower-cased item: the row getAllDefaults reads.
    QHash<QString, qsizetype> rowOf;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString key = cellText(rows.at(i), 0).trimmed().toLower();
        if (!rows.at(i).isEmpty() && !rowOf.contains(key))
            rowOf.insert(key, i);
    }

    SheetRows appended;
    QList<std::pair<int, SheetRow>> changed;
    QSet<QString> handled;
    for (const auto &given : items) {
        const QString item = given.trimmed();
        const QString key = item.toLower();
        if (item.isEmpty() || handled.contains(key))
            continue;
        // An item counts once per save: "Milk" and "milk " share the key "milk". This also
        // prevents a second appended row, because rowOf is not told about rows added in this loop.
        handled.insert(key);
        const auto found = rowOf.constFind(key);
        if (found == rowOf.constEnd()) {
            appended << rowFrom(item, saved, 1);
            continue;
        }
        const ItemCategoryDefault stored = defaultFromRow(rows.at(*found));
        SheetRow row;
        // The stored category must lose its whole count before another replaces it. With Food at
        // 3, a save under Home leaves Food at 2, a second leaves 1, and a third writes Home at 1.
        // A save under Food raises the count until it stays at maxCount.
        if (stored.category == saved)
            row = rowFrom(item, saved, std::min(stored.count + 1, maxCount));
        else if (stored.count - 1 >= 1)
            row = rowFrom(item, stored.category, stored.count - 1);
        else
            row = rowFrom(item, saved, 1);
        // Index 0 is sheet row 2, just below the header, so index 3 updates row 5.
        changed.append({int(*found) + 2, std::move(row)});
    }

    // Both requests run at the same time; each is awaited before a failure is passed on.
    std::vector<QCoro::Task<>> running;
    running.push_back(_sheets.appendRows(std::move(appended), spreadsheetId, tabTitle));
    running.push_back(_sheets.batchUpdateRows(std::move(changed), spreadsheetId, tabTitle));
    co_await joinTasks(std::move(running));
}

QCoro::Task<QMap<QString, ItemCategoryDefault>> ItemCategoryDefaultsService::getAllDefaults(QString spreadsheetId)
{
    const SheetRows rows = co_await readRows(std::move(spreadsheetId));
    QMap<QString, ItemCategoryDefault> defaults;
    for (const auto &row : rows) {
        ItemCategoryDefault entry = defaultFromRow(row);
        const QString key = entry.item.toLower();
        // Rows without an item are skipped, and a lower duplicate never overwrites the entry
        // already taken from above.
        if (key.isEmpty() || defaults.contains(key))
            continue;
        defaults.insert(key, std::move(entry));
    }
    co_return defaults;
}

} // namespace pq
