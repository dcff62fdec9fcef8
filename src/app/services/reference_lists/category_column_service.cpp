/*
 * Applies one change to the list of categories and to the matching columns of the year tabs. The
 * year tabs are read one by one, each giving at most one insert, delete or move, and these are
 * collected and sent together; the operations in a batch therefore sit on different tabs and
 * cannot shift each other's indexes. Position k in a layout's visibleColumns is sheet column k + 1
 * counted from 0, since one column precedes them. Adding writes the category row before it looks
 * at the year tabs, while deleting and moving send the row change and then the column changes at
 * the end.
 */
#include "services/reference_lists/category_column_service.h"

#include "core/cell_text.h"
#include "core/receipt_row_mapper.h"

#include <algorithm>

namespace pq {

namespace {

// A header cell to fill once its column has been inserted; column counts from 1, unlike the index
// given to the insert operation.
struct PlannedHeader
{
    QString tabTitle;
    int headerRow = 1;
    int column = 1; // 1-based
};

bool isCategoryColumn(const VisibleColumn &column)
{
    return std::holds_alternative<CategoryColumnEntry>(column);
}

} // namespace

CategoryColumnService::CategoryColumnService(SheetsService &sheets, CategoryService &categories,
                                             ReceiptsRepository &repository)
    : _sheets(sheets)
    , _categories(categories)
    , _repository(repository)
{
}

QCoro::Task<bool> CategoryColumnService::addCategory(QString name, QString referenceListsSpreadsheetId,
                                                     QString spreadsheetId)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || ReceiptRowMapper::isReservedCategoryName(trimmed))
        co_return false;
    QString category = trimmed;
    // Goes first because it also decides whether the name is new: a duplicate ends here, before
    // the cashbook spreadsheet is read or changed.
    const bool added = co_await _categories.addCategoryIfNew(referenceListsSpreadsheetId, std::move(category));
    if (!added)
        co_return false;

    const SheetTabIds years = co_await _repository.financialYearTabIds(spreadsheetId);
    const ReceiptsRepository::LayoutFetchContext context =
        co_await _repository.fetchLayoutContext(spreadsheetId, referenceListsSpreadsheetId);

    QList<SheetDimensionOp> inserts;
    QList<PlannedHeader> headers;
    for (auto it = years.constBegin(); it != years.constEnd(); ++it) {
        // The context is fetched once for all the tabs; each pass hands over its own copy, since
        // the moved-from object could not serve the next tab.
        ReceiptsRepository::LayoutFetchContext shared = context;
        QString title = it.key();
        const auto layout = co_await _repository.readLayoutWith(std::move(shared), std::move(title), spreadsheetId);
        if (!layout)
            continue;
        const auto &columns = layout->visibleColumns;
        int index = -1; // 0-based sheet column of the new column
        // Searches from the right so that the new column lands just after the last category. With
        // Merchant, Items, Fuel, Income, Fuel is at k = 2 and sheet column 3, so the new column
        // gets index 4 and Income moves right.
        for (qsizetype k = columns.size() - 1; k >= 0; --k) {
            if (isCategoryColumn(columns.at(k))) {
                index = int(k) + 2;
                break;
            }
        }
        // A tab without category columns gets the new one in Income's place, pushing Income right:
        // with Merchant, Items, Income the index is 3.
        if (index < 0) {
            const auto income = std::find(columns.cbegin(), columns.cend(), VisibleColumn(IncomeColumnEntry{}));
            if (income == columns.cend())
                continue; // a recognised header always has Income
            index = int(income - columns.cbegin()) + 1;
        }
        inserts << InsertDimensionOp{it.value(), SheetDimension::columns, index};
        headers << PlannedHeader{it.key(), layout->headerRow, index + 1};
    }

    // The columns must exist before the headers are written; otherwise the name would overwrite
    // the header now standing at that position.
    co_await _sheets.applyStructuralOps(std::move(inserts), spreadsheetId);
    for (const auto &header : headers) {
        QString tab = header.tabTitle;
        QString text = textCell(trimmed);
        co_await _sheets.writeHeaderCell(header.column, header.headerRow, spreadsheetId, std::move(tab),
                                         std::move(text));
    }
    co_return true;
}

QCoro::Task<bool> CategoryColumnService::deleteCategory(QString name, QString referenceListsSpreadsheetId,
                                                        QString spreadsheetId)
{
    const QStringList categories = co_await _categories.listCategories(referenceListsSpreadsheetId);
    // The name must match a listed category exactly, including case. Reserved names are not in
    // this list, so they can neither be deleted here nor count as the one category that has to
    // remain.
    if (categories.size() <= 1 || !categories.contains(name))
        co_return false;

    QList<SheetDimensionOp> referenceOps;
    const SheetTabIds referenceTabs = co_await _sheets.getTabIds(referenceListsSpreadsheetId);
    const auto categoriesTab = referenceTabs.constFind(CategoryService::tabTitle);
    if (categoriesTab != referenceTabs.constEnd()) {
        QString wanted = name;
        // This call can rewrite column A when a fixed key is missing, which moves rows. The sheet
        // row to delete is therefore looked up after it, not before.
        const auto position = co_await _categories.canonicalRowIndex(referenceListsSpreadsheetId, std::move(wanted));
        if (position) {
            // The name's own sheet row: a blank row above it would make its position in the
            // order point one row too high.
            QString again = name;
            const auto row = co_await _categories.sheetRowIndexOf(referenceListsSpreadsheetId, std::move(again));
            if (row)
                referenceOps << DeleteDimensionOp{*categoriesTab, SheetDimension::rows, *row};
        }
    }

    const SheetTabIds years = co_await _repository.financialYearTabIds(spreadsheetId);
    const ReceiptsRepository::LayoutFetchContext context =
        co_await _repository.fetchLayoutContext(spreadsheetId, referenceListsSpreadsheetId);
    QList<SheetDimensionOp> columnOps;
    for (auto it = years.constBegin(); it != years.constEnd(); ++it) {
        ReceiptsRepository::LayoutFetchContext shared = context;
        QString title = it.key();
        const auto layout = co_await _repository.readLayoutWith(std::move(shared), std::move(title), spreadsheetId);
        if (!layout)
            continue;
        const auto &columns = layout->visibleColumns;
        // Matches the whole column value, so a fixed column is not taken for a category. A tab
        // without this category gets no operation.
        const auto found = std::find(columns.cbegin(), columns.cend(), VisibleColumn(CategoryColumnEntry{name}));
        if (found != columns.cend())
            columnOps << DeleteDimensionOp{it.value(), SheetDimension::columns, int(found - columns.cbegin()) + 1};
    }

    co_await _sheets.applyStructuralOps(std::move(referenceOps), referenceListsSpreadsheetId);
    co_await _sheets.applyStructuralOps(std::move(columnOps), spreadsheetId);
    co_return true;
}

QCoro::Task<> CategoryColumnService::reorderColumn(QString name, int newIndex, QString referenceListsSpreadsheetId,
                                                   QString spreadsheetId)
{
    // Besides giving the order, this writes missing fixed keys into the tab, so the rows read
    // further down already include them.
    const QStringList order = co_await _categories.listCanonicalColumnOrder(referenceListsSpreadsheetId);
    const qsizetype current = order.indexOf(name);
    if (current < 0 || current == newIndex)
        co_return;
    QStringList others = order;
    others.removeAt(current);
    // The index counts places among the other names. Moving Items to 2 in Merchant, Items, Fuel,
    // Income leaves Merchant, Fuel, Income and gives Merchant, Fuel, Items, Income. An index past
    // the end puts the name last.
    const int target = std::clamp(newIndex, 0, int(others.size()));
    QStringList newOrder = others;
    newOrder.insert(target, name);

    QList<SheetDimensionOp> referenceOps;
    const SheetTabIds referenceTabs = co_await _sheets.getTabIds(referenceListsSpreadsheetId);
    const auto categoriesTab = referenceTabs.constFind(CategoryService::tabTitle);
    if (categoriesTab != referenceTabs.constEnd()) {
        // Rows are addressed as they stand in the sheet (blank rows included): the name goes
        // just before the key that follows it in the new order, or just after the last one.
        const SheetRows rows = co_await _sheets.getRows(QStringLiteral("A2:A"), referenceListsSpreadsheetId,
                                                        CategoryService::tabTitle);
        // The rows start at A2, so a found name has index 1 or more, counted from 0 at the header;
        // -1 marks an absent one. Hence the tests for greater than zero.
        auto sheetRowOf = [&rows](const QString &key) {
            return CategoryService::sheetRowIndexIn(rows, key).value_or(-1);
        };
        const int source = sheetRowOf(name);
        if (source > 0) {
            // Counted after the source row is taken out.
            auto afterRemoval = [source](int row) { return row > source ? row - 1 : row; };
            int destination = -1;
            // In the example above, Income follows Items in the new order and stands at row index
            // 4. Taking out Items at index 2 moves Income to 3, so 3 is the destination.
            if (target < others.size()) {
                const int next = sheetRowOf(others.at(target));
                if (next > 0)
                    destination = afterRemoval(next);
            } else if (!others.isEmpty()) {
                const int last = sheetRowOf(others.back());
                if (last > 0)
                    destination = afterRemoval(last) + 1;
            }
            // If the neighbouring key has no row, fall back to the place the name would have in a
            // list without blank rows.
            if (destination < 0)
                destination = target + 1;
            if (destination != source)
                referenceOps << MoveDimensionOp{*categoriesTab, SheetDimension::rows, source, destination};
        }
    }

    const SheetTabIds years = co_await _repository.financialYearTabIds(spreadsheetId);
    const ReceiptsRepository::LayoutFetchContext context =
        co_await _repository.fetchLayoutContext(spreadsheetId, referenceListsSpreadsheetId);
    QList<SheetDimensionOp> columnOps;
    for (auto it = years.constBegin(); it != years.constEnd(); ++it) {
        ReceiptsRepository::LayoutFetchContext shared = context;
        QString title = it.key();
        const auto layout = co_await _repository.readLayoutWith(std::move(shared), std::move(title), spreadsheetId);
        if (!layout)
            continue;
        QStringList keys;
        for (const auto &column : layout->visibleColumns)
            keys << ReceiptRowMapper::canonicalKeyFor(column);
        const qsizetype at = keys.indexOf(name);
        if (at < 0)
            continue;
        // The new order is cut down to the keys this tab has, so a move past a key it lacks
        // changes nothing here. If the tab has Merchant, Items, Income but no Fuel, moving Items
        // behind Fuel leaves it at position 1 and no operation is added.
        QStringList tabOrder;
        for (const auto &key : newOrder) {
            if (keys.contains(key))
                tabOrder << key;
        }
        const qsizetype wanted = tabOrder.indexOf(name);
        if (wanted != at)
            columnOps << MoveDimensionOp{it.value(), SheetDimension::columns, int(at) + 1, int(wanted) + 1};
    }

    co_await _sheets.applyStructuralOps(std::move(referenceOps), referenceListsSpreadsheetId);
    co_await _sheets.applyStructuralOps(std::move(columnOps), spreadsheetId);
}

} // namespace pq
