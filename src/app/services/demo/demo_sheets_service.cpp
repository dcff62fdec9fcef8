/*
 * Keeps spreadsheets, tabs and cells in memory and answers the Sheets calls over them. Reads find
 * a tab by title and cut a window of displayed texts out of its rows, while the row and range
 * writes go through tabToWrite, which makes what is missing. Strict mode refuses some calls on
 * unknown spreadsheets or tabs that lenient mode accepts. Rows are stored only as long as they
 * were written, so writes pad before they index. Row and column numbers count from 1, but
 * deleteRow and the structural operations count from 0.
 */
#include "services/demo/demo_sheets_service.h"

#include "base/exceptions.h"
#include "core/cell_text.h"
#include "core/number_text.h"

#include <QRegularExpression>

#include <algorithm>

namespace pq {

namespace {

// What a read of the cell gives, as the Google client reads it (the value, not a format).
SheetValue demoDisplayedValue(const SheetValue &cell)
{
    if (!cell.isValid() || cell.isNull())
        return QString();
    switch (cell.metaType().id()) {
    case QMetaType::Bool:
        return cell.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case QMetaType::Double:
    case QMetaType::Float:
        return cellNumberText(cell.toDouble());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QString::number(cell.toLongLong());
    default:
        break;
    }
    // Other values show as their text without one leading apostrophe, the Sheets mark for "keep
    // this as text": '007 reads as 007, and ''a as 'a.
    QString text = cell.toString();
    if (text.startsWith(u'\''))
        text.remove(0, 1);
    return text;
}

SheetRow demoDisplayedRow(const SheetRow &row)
{
    SheetRow out;
    out.reserve(row.size());
    for (const SheetValue &cell : row)
        out.append(demoDisplayedValue(cell));
    return out;
}

// Splits a cell name into column and row, both counted from 1, and either may be absent: "B12"
// gives 2 and 12, "C" only column 3, "5" only row 5. A text of another form, lower-case letters
// included, gives neither.
std::pair<std::optional<int>, std::optional<int>> demoParseCell(const QString &cell)
{
    static const QRegularExpression pattern(QStringLiteral("^([A-Z]*)(\\d*)$"));
    const QRegularExpressionMatch match = pattern.match(cell);
    if (!match.hasMatch())
        return {};
    std::optional<int> column;
    std::optional<int> row;
    const QString letters = match.captured(1);
    if (!letters.isEmpty()) {
        int value = 0;
        // Letters count in base 26 with A as 1 and no zero: Z is 26, AA is 1 * 26 + 1 = 27 and AB
        // is 28.
        for (const QChar letter : letters)
            value = value * 26 + (letter.unicode() - 'A' + 1);
        column = value;
    }
    const QString digits = match.captured(2);
    if (!digits.isEmpty()) {
        bool ok = false;
        const int value = digits.toInt(&ok);
        // A row number too large for an int is left out, so that end of the range reads as open.
        if (ok)
            row = value;
    }
    return {column, row};
}

UserWords demoMissingRangeText(const QString &tabTitle, const QString &range)
{
    return UserWords(u"Unable to parse range: %1!%2").arg(tabTitle, range);
}

} // namespace

// Without a colon the one cell is both ends, so "B3" equals "B3:B3". Absent parts stay empty:
// "A2:C" has no end row, which window takes as the last stored row.
ParsedA1Range ParsedA1Range::parse(const QString &range)
{
    const qsizetype colon = range.indexOf(u':');
    const QString start = colon < 0 ? range : range.left(colon);
    const QString end = colon < 0 ? range : range.mid(colon + 1);
    ParsedA1Range parsed;
    std::tie(parsed.startColumn, parsed.startRow) = demoParseCell(start);
    std::tie(parsed.endColumn, parsed.endRow) = demoParseCell(end);
    return parsed;
}

DemoSheetsService::DemoSheetsService(Mode mode) : _mode(mode) {}

DemoSheetsService::Spreadsheet *DemoSheetsService::spreadsheet(const QString &id)
{
    // as_const selects the const overload; without it this method would call itself for ever.
    // Casting the const away again is allowed because this object is not const here.
    return const_cast<Spreadsheet *>(std::as_const(*this).spreadsheet(id));
}

const DemoSheetsService::Spreadsheet *DemoSheetsService::spreadsheet(const QString &id) const
{
    const auto it = std::find_if(_spreadsheets.cbegin(), _spreadsheets.cend(),
                                 [&id](const Spreadsheet &s) { return s.id == id; });
    return it == _spreadsheets.cend() ? nullptr : &*it;
}

// The pointer leads into the spreadsheet's list of tabs, so use it before a tab is added, removed
// or moved. Null stands for an unknown spreadsheet as well as an unknown title.
DemoSheetsService::Tab *DemoSheetsService::tab(const QString &spreadsheetId, const QString &title)
{
    Spreadsheet *sheet = spreadsheet(spreadsheetId);
    if (!sheet)
        return nullptr;
    const auto it = std::find_if(sheet->tabs.begin(), sheet->tabs.end(), [&title](const Tab &t) { return t.title == title; });
    return it == sheet->tabs.end() ? nullptr : &*it;
}

DemoSheetsService::Tab *DemoSheetsService::tabById(Spreadsheet &sheet, int sheetId)
{
    const auto it = std::find_if(sheet.tabs.begin(), sheet.tabs.end(), [sheetId](const Tab &t) { return t.sheetId == sheetId; });
    return it == sheet.tabs.end() ? nullptr : &*it;
}

DemoSheetsService::Spreadsheet &DemoSheetsService::spreadsheetToWrite(const QString &id)
{
    if (Spreadsheet *sheet = spreadsheet(id))
        return *sheet;
    if (_mode == Mode::strict)
        throw StateError(UserWords(u"Requested entity was not found: spreadsheet %1.").arg(id));
    // Lenient mode starts an empty spreadsheet under the very id asked for, so later calls with
    // that id find it.
    _spreadsheets.push_back(Spreadsheet{id, {}});
    return _spreadsheets.back();
}

DemoSheetsService::Tab &DemoSheetsService::tabToWrite(const QString &spreadsheetId, const QString &title)
{
    Spreadsheet &sheet = spreadsheetToWrite(spreadsheetId);
    if (Tab *existing = tab(spreadsheetId, title))
        return *existing;
    // Sheet ids come from one counter for the whole service, so a new tab never shares its id with
    // a tab of another spreadsheet.
    sheet.tabs.append(Tab{title, _nextSheetId++, {}});
    return sheet.tabs.last();
}

// After this call rows[count - 1] exists for a count of at least 1. Longer tabs are left as they
// are, and a count of zero or less does nothing.
void DemoSheetsService::padRows(Tab &tab, int count)
{
    while (tab.rows.size() < count)
        tab.rows.append(SheetRow());
}

// Both ends are included and an open end falls back to what is stored: on a tab of five rows
// "A2:C" gives rows 2 to 5 with at most three cells each. Rows past the last stored one are left
// out, not returned blank.
SheetRows DemoSheetsService::window(const Tab &tab, const ParsedA1Range &range)
{
    const int stored = int(tab.rows.size());
    const int first = range.startRow.value_or(1);
    const int last = range.endRow.value_or(stored);
    const int firstColumn = range.startColumn.value_or(1);
    SheetRows out;
    for (int number = std::max(first, 1); number <= std::min(last, stored); ++number) {
        const SheetRow &row = tab.rows.at(number - 1);
        // A row that ends before the first column still yields an empty row, so the position in
        // the result keeps matching the row number in the sheet.
        if (row.size() < firstColumn) {
            out.append(SheetRow());
            continue;
        }
        const int lastColumn = std::min(int(row.size()), range.endColumn.value_or(int(row.size())));
        // For B to D in a row of five cells this takes mid(1, 3). The length is held at zero when
        // the end column lies before the start, since mid reads a length of -1 as "to the end".
        out.append(demoDisplayedRow(row.mid(firstColumn - 1, std::max(0, lastColumn - firstColumn + 1))));
    }
    return out;
}

QCoro::Task<> DemoSheetsService::appendRow(SheetRow row, QString spreadsheetId, QString tabTitle, QString)
{
    tabToWrite(spreadsheetId, tabTitle).rows.append(row);
    co_return;
}

QCoro::Task<> DemoSheetsService::appendRows(SheetRows rows, QString spreadsheetId, QString tabTitle, QString)
{
    // Returns before tabToWrite, so an empty list makes neither a spreadsheet nor a tab.
    if (rows.isEmpty())
        co_return;
    tabToWrite(spreadsheetId, tabTitle).rows.append(rows);
}

QCoro::Task<> DemoSheetsService::updateRow(SheetRow row, int rowNumber, QString spreadsheetId, QString tabTitle)
{
    Tab &target = tabToWrite(spreadsheetId, tabTitle);
    if (rowNumber < 1)
        co_return;
    padRows(target, rowNumber);
    // Replaces the whole row: old cells beyond the length of the new row are gone.
    target.rows[rowNumber - 1] = row;
    co_return;
}

QCoro::Task<> DemoSheetsService::writeHeaderCell(int column, int row, QString spreadsheetId, QString tabTitle,
                                                 QString text)
{
    // Uses tab, not tabToWrite: a header cell never makes its tab. Lenient mode drops the write
    // and strict mode fails.
    Tab *target = tab(spreadsheetId, tabTitle);
    if (!target) {
        if (_mode == Mode::strict)
            throw StateError(demoMissingRangeText(tabTitle, QString()));
        co_return;
    }
    if (row < 1 || column < 1)
        co_return;
    padRows(*target, row);
    // The reference is taken after padRows, because appending rows may move the stored ones.
    SheetRow &cells = target->rows[row - 1];
    // Widens the row up to the column with empty texts: column 5 in a row of two cells adds three,
    // and the last of them is overwritten below.
    while (cells.size() < column)
        cells.append(QString());
    cells[column - 1] = text;
}

QCoro::Task<> DemoSheetsService::writeRange(QString spreadsheetId, int startColumn, int startRow, QString tabTitle,
                                            SheetRows rows)
{
    if (rows.isEmpty())
        co_return;
    Tab &target = tabToWrite(spreadsheetId, tabTitle);
    if (startRow < 1 || startColumn < 1)
        co_return;
    for (int i = 0; i < rows.size(); ++i) {
        const int number = startRow + i;
        padRows(target, number);
        const SheetRow &input = rows.at(i);
        // An empty input row leaves the stored row untouched, though padRows has already made sure
        // that it exists.
        if (input.isEmpty())
            continue;
        SheetRow &cells = target.rows[number - 1];
        // Only the cells under the input change. Two cells from column 3 need a row of 2 + 2 = 4
        // cells and go to indexes 2 and 3; what stands left or right of them stays.
        while (cells.size() < startColumn - 1 + input.size())
            cells.append(QString());
        for (int j = 0; j < input.size(); ++j)
            cells[startColumn - 1 + j] = input.at(j);
    }
}

QCoro::Task<> DemoSheetsService::insertTextRow(QStringList texts, int rowNumber, int sheetId, QString spreadsheetId,
                                               QString tabTitle)
{
    // The operation counts rows from 0 and rowNumber from 1. The insert finds the tab by sheetId
    // and the later write by tabTitle, so both must name the same tab, or one tab is shifted and
    // another overwritten.
    QList<SheetDimensionOp> ops{InsertDimensionOp{sheetId, SheetDimension::rows, rowNumber - 1}};
    co_await applyStructuralOps(std::move(ops), spreadsheetId);
    SheetRow row;
    for (const QString &text : texts)
        row << SheetValue(textCell(text));
    // The insert must come first: updateRow replaces the row at that number, which without the new
    // blank row would be an existing one. The strings are moved only here, in their last use.
    co_await updateRow(std::move(row), rowNumber, std::move(spreadsheetId), std::move(tabTitle));
}

QCoro::Task<> DemoSheetsService::insertTextColumn(QString text, int column, int headerRow, int sheetId,
                                                  QString spreadsheetId, QString tabTitle, std::optional<int>)
{
    // One writer: there is no other device whose insert a claim would have to refuse.
    QList<SheetDimensionOp> ops{InsertDimensionOp{sheetId, SheetDimension::columns, column - 1}};
    // The insert does not lengthen rows that end before the column; writeHeaderCell then pads the
    // header row as far as it needs.
    co_await applyStructuralOps(std::move(ops), spreadsheetId);
    co_await writeHeaderCell(column, headerRow, std::move(spreadsheetId), std::move(tabTitle), std::move(text));
}

QCoro::Task<> DemoSheetsService::overwriteColumnA(QString spreadsheetId, QStringList values, QString tabTitle)
{
    if (values.isEmpty())
        co_return;
    Tab &target = tabToWrite(spreadsheetId, tabTitle);
    for (int i = 0; i < values.size(); ++i) {
        // The first value goes to row 2, index 1, so row 1 is left alone. Rows after the last
        // value keep their content too.
        padRows(target, i + 2);
        target.rows[i + 1] = SheetRow{values.at(i)};
    }
}

QCoro::Task<> DemoSheetsService::batchUpdateRows(QList<std::pair<int, SheetRow>> rowsByNumber, QString spreadsheetId,
                                                 QString tabTitle)
{
    if (rowsByNumber.isEmpty())
        co_return;
    Tab &target = tabToWrite(spreadsheetId, tabTitle);
    // Entries are applied in list order, so for a number given twice the later row stays. A number
    // below 1 is skipped without stopping the others.
    for (const auto &[number, row] : rowsByNumber) {
        if (number < 1)
            continue;
        padRows(target, number);
        target.rows[number - 1] = row;
    }
}

QCoro::Task<> DemoSheetsService::writeCells(QList<SheetCellWrite> cells, QString spreadsheetId)
{
    // All or none: a missing tab refuses the whole batch before anything is written.
    for (const SheetCellWrite &cell : cells)
        if (_mode == Mode::strict && !tab(spreadsheetId, cell.tabTitle))
            throw StateError(demoMissingRangeText(cell.tabTitle, QString()));
    // In lenient mode a cell of a missing tab gets this far, and writeHeaderCell drops that cell
    // alone. Values are stored as their text, and each call gets its own copies because it takes
    // them over.
    for (const SheetCellWrite &cell : cells) {
        QString tabTitle = cell.tabTitle;
        QString text = cell.value.toString();
        QString id = spreadsheetId;
        co_await writeHeaderCell(cell.column, cell.row, std::move(id), std::move(tabTitle), std::move(text));
    }
}

QCoro::Task<> DemoSheetsService::clearFromRow(int, int firstRow, QString spreadsheetId, QString tabTitle)
{
    Tab *target = tab(spreadsheetId, tabTitle);
    // Keeps the rows above firstRow: with ten rows and firstRow 3, two remain. An unknown tab or a
    // row past the end changes nothing, in either mode.
    if (target && firstRow >= 1 && target->rows.size() >= firstRow)
        target->rows.resize(firstRow - 1);
    co_return;
}

QCoro::Task<SheetRows> DemoSheetsService::getRows(QString cellRange, QString spreadsheetId, QString tabTitle)
{
    const Tab *source = tab(spreadsheetId, tabTitle);
    if (!source) {
        if (_mode == Mode::strict)
            throw StateError(demoMissingRangeText(tabTitle, cellRange));
        // Lenient mode answers a missing tab like an empty one; batchGetRows does not.
        co_return SheetRows();
    }
    co_return window(*source, ParsedA1Range::parse(cellRange));
}

QCoro::Task<QList<SheetRows>> DemoSheetsService::batchGetRows(QList<SheetRangeRequest> requests, QString spreadsheetId)
{
    // A missing tab fails in both modes here. Checking all the requests first also lets the loop
    // below use the result of tab without a null check.
    for (const SheetRangeRequest &request : requests) {
        if (!tab(spreadsheetId, request.tabTitle))
            throw StateError(demoMissingRangeText(request.tabTitle, request.range));
    }
    QList<SheetRows> out;
    for (const SheetRangeRequest &request : requests)
        out.append(window(*tab(spreadsheetId, request.tabTitle), ParsedA1Range::parse(request.range)));
    co_return out;
}

QCoro::Task<SheetTabIds> DemoSheetsService::getTabIds(QString spreadsheetId)
{
    SheetTabIds ids;
    // An unknown spreadsheet gives an empty result in both modes, as it does in the two methods
    // that follow.
    if (const Spreadsheet *sheet = spreadsheet(spreadsheetId)) {
        for (const Tab &t : sheet->tabs)
            ids.insert(t.title, t.sheetId);
    }
    co_return ids;
}

QCoro::Task<QList<SheetTab>> DemoSheetsService::getTabOrder(QString spreadsheetId)
{
    QList<SheetTab> order;
    if (const Spreadsheet *sheet = spreadsheet(spreadsheetId)) {
        for (const Tab &t : sheet->tabs)
            order.append(SheetTab{int(order.size()), t.sheetId, t.title});
    }
    co_return order;
}

QCoro::Task<QMap<QString, int>> DemoSheetsService::getTabColumnCounts(QString spreadsheetId)
{
    QMap<QString, int> counts;
    if (const Spreadsheet *sheet = spreadsheet(spreadsheetId)) {
        for (const Tab &t : sheet->tabs) {
            // The count never falls below 26: a tab whose longest row has 4 cells reports 26, one
            // with a row of 30 cells reports 30.
            int widest = 26;
            for (const SheetRow &row : t.rows)
                widest = std::max(widest, int(row.size()));
            counts.insert(t.title, widest);
        }
    }
    co_return counts;
}

QCoro::Task<> DemoSheetsService::setTabIndices(QList<std::pair<int, int>> indexBySheetId, QString spreadsheetId)
{
    Spreadsheet *sheet = spreadsheet(spreadsheetId);
    if (!sheet || indexBySheetId.isEmpty())
        co_return;
    // All ids are checked before anything moves, so a refused call leaves the order as it was.
    for (const auto &entry : indexBySheetId) {
        if (!tabById(*sheet, entry.first))
            throw StateError(UserWords(u"No tab with sheet id %1.").arg(entry.first));
    }
    // The tabs to move are taken out first and the rest keep their order; the moved ones are then
    // inserted into that rest.
    QList<Tab> kept;
    QList<Tab> taken;
    for (const Tab &t : sheet->tabs) {
        const bool moves = std::any_of(indexBySheetId.cbegin(), indexBySheetId.cend(),
                                       [&t](const auto &entry) { return entry.first == t.sheetId; });
        (moves ? taken : kept).append(t);
    }
    // Inserting by ascending index keeps a later insert from pushing an earlier one off its place.
    // With tabs A B C D, D to 0 and A to 2, the rest B C becomes D B C and then D B A C; in the
    // reverse order A would end at 3. The sort is stable, so equal indexes keep the order of the
    // list.
    std::stable_sort(indexBySheetId.begin(), indexBySheetId.end(),
                     [](const auto &a, const auto &b) { return a.second < b.second; });
    for (const auto &[sheetId, index] : indexBySheetId) {
        const auto it = std::find_if(taken.begin(), taken.end(), [id = sheetId](const Tab &t) { return t.sheetId == id; });
        if (it == taken.end())
            continue; // listed twice: placed by its first entry
        // An index past the end puts the tab last, and a negative one puts it first.
        kept.insert(std::clamp(index, 0, int(kept.size())), *it);
        taken.erase(it);
    }
    sheet->tabs = kept;
}

QCoro::Task<> DemoSheetsService::ensureTab(SheetTabIds existing, QStringList headers, QString spreadsheetId,
                                           QString tabTitle, int headerRowNumber)
{
    // The caller's list decides, not the stored tabs, so a tab missing from that list is built
    // even if it is stored here.
    if (existing.contains(tabTitle))
        co_return;
    Spreadsheet &sheet = spreadsheetToWrite(spreadsheetId);
    Tab made{tabTitle, _nextSheetId++, {}};
    if (!headers.isEmpty()) {
        // Blank rows put the header at its number: for headerRowNumber 3 two are added and the
        // header becomes the third row.
        padRows(made, headerRowNumber - 1);
        SheetRow header;
        for (const QString &h : headers)
            header.append(h);
        made.rows.append(header);
    }
    // Reached with a stored tab when the caller's list lacks it. Strict mode refuses the second
    // tab of that title; lenient mode replaces the stored one, its rows and sheet id included.
    const auto it = std::find_if(sheet.tabs.begin(), sheet.tabs.end(), [&tabTitle](const Tab &t) { return t.title == tabTitle; });
    if (it == sheet.tabs.end()) {
        sheet.tabs.append(made);
    } else {
        if (_mode == Mode::strict)
            throw StateError(UserWords(u"A sheet with the name \"%1\" already exists.").arg(tabTitle));
        *it = made;
    }
}

QCoro::Task<QString> DemoSheetsService::createSpreadsheet(QStringList tabTitles, QString)
{
    Spreadsheet sheet{QStringLiteral("demo-spreadsheet-%1").arg(_nextSpreadsheetId++), {}};
    // Without titles one tab is still made, so a spreadsheet created here never starts without a
    // tab.
    if (tabTitles.isEmpty())
        tabTitles.append(QStringLiteral("Sheet1"));
    for (const QString &title : tabTitles)
        sheet.tabs.append(Tab{title, _nextSheetId++, {}});
    _spreadsheets.push_back(sheet);
    co_return QString(sheet.id);
}

QCoro::Task<> DemoSheetsService::deleteTab(int sheetId, QString spreadsheetId)
{
    // An unknown spreadsheet or sheet id is passed over silently in both modes.
    if (Spreadsheet *sheet = spreadsheet(spreadsheetId))
        sheet->tabs.removeIf([sheetId](const Tab &t) { return t.sheetId == sheetId; });
    co_return;
}

QCoro::Task<> DemoSheetsService::deleteRow(int rowIndex, int sheetId, QString spreadsheetId)
{
    Spreadsheet *sheet = spreadsheet(spreadsheetId);
    Tab *target = sheet ? tabById(*sheet, sheetId) : nullptr;
    // rowIndex counts from 0, unlike the rowNumber of updateRow: index 0 removes row 1. The rows
    // below move up by one.
    if (target && rowIndex >= 0 && rowIndex < target->rows.size())
        target->rows.removeAt(rowIndex);
    co_return;
}

QCoro::Task<> DemoSheetsService::renameTab(int sheetId, QString spreadsheetId, QString newTitle)
{
    Spreadsheet *sheet = spreadsheet(spreadsheetId);
    Tab *target = sheet ? tabById(*sheet, sheetId) : nullptr;
    if (!target)
        co_return;
    // Titles are the key by which tab finds its tab, so strict mode refuses one already in use.
    // Renaming a tab to the title it has is allowed.
    if (_mode == Mode::strict && target->title != newTitle && tab(spreadsheetId, newTitle))
        throw StateError(UserWords(u"A sheet with the name \"%1\" already exists.").arg(newTitle));
    target->title = newTitle;
}

QCoro::Task<> DemoSheetsService::protectHeaderRow(int, int, QString)
{
    // Protection is not kept in the stored tabs, so the call succeeds without any effect.
    co_return;
}

QCoro::Task<> DemoSheetsService::setColumnsHidden(int, int, QString, int)
{
    // Hidden columns are not recorded either; reads return their cells as before.
    co_return;
}

QCoro::Task<> DemoSheetsService::applyStructuralOps(QList<SheetDimensionOp> ops, QString spreadsheetId)
{
    Spreadsheet *sheet = spreadsheet(spreadsheetId);
    if (!sheet)
        co_return;
    // Operations run in list order, and each index refers to the rows and columns as the earlier
    // operations left them. One for an unknown tab is skipped and the rest still run.
    for (const SheetDimensionOp &op : ops) {
        Tab *target = tabById(*sheet, sheetIdOf(op));
        if (!target)
            continue;
        SheetRows &rows = target->rows;
        const int i = indexOf(op);
        const bool onRows = dimensionOf(op) == SheetDimension::rows;
        if (std::holds_alternative<InsertDimensionOp>(op)) {
            if (onRows) {
                // An index past the last stored row appends the blank row directly after it.
                rows.insert(std::clamp(i, 0, int(rows.size())), SheetRow());
            } else {
                for (SheetRow &row : rows) {
                    // Only rows reaching past the index get a new cell: [a, b] with an insert at 1
                    // becomes [a, "", b], but at 2 it stays as it is, since a missing cell is
                    // already blank.
                    if (i >= 0 && row.size() > i)
                        row.insert(i, QString());
                }
            }
        } else if (std::holds_alternative<DeleteDimensionOp>(op)) {
            if (onRows) {
                if (i >= 0 && i < rows.size())
                    rows.removeAt(i);
            } else {
                for (SheetRow &row : rows) {
                    // Rows that end before the column have nothing to remove, and the cells to the
                    // right of a removed one move left.
                    if (i >= 0 && row.size() > i)
                        row.removeAt(i);
                }
            }
        } else {
            const int destination = std::get<MoveDimensionOp>(op).destination;
            if (onRows) {
                if (i >= 0 && i < rows.size()) {
                    SheetRow moved = rows.takeAt(i);
                    // The destination counts after the row has been taken out: in A B C D, moving
                    // index 0 to 2 gives B C A D.
                    rows.insert(std::clamp(destination, 0, int(rows.size())), moved);
                }
            } else {
                for (SheetRow &row : rows) {
                    if (i >= 0 && row.size() > i) {
                        SheetValue moved = row.takeAt(i);
                        row.insert(std::clamp(destination, 0, int(row.size())), moved);
                    }
                }
            }
        }
    }
}

QCoro::Task<> DemoSheetsService::applyCashbookStyling(QColor, std::vector<CashbookStyleOp>, QString)
{
    // Styling leaves no trace in the stored values, so nothing is done.
    co_return;
}

// Gives the values as they were written, with types and leading apostrophes, where getRows gives
// displayed texts. No value means the spreadsheet or tab is missing, while an existing empty tab
// gives an empty list.
std::optional<SheetRows> DemoSheetsService::storedRows(const QString &spreadsheetId, const QString &tabTitle) const
{
    const Spreadsheet *sheet = spreadsheet(spreadsheetId);
    if (!sheet)
        return std::nullopt;
    for (const Tab &t : sheet->tabs) {
        if (t.title == tabTitle)
            return t.rows;
    }
    return std::nullopt;
}

QStringList DemoSheetsService::spreadsheetIds() const
{
    QStringList ids;
    // The order is that of creation, and spreadsheets that lenient writes made on the way are
    // listed too.
    for (const Spreadsheet &s : _spreadsheets)
        ids.append(s.id);
    return ids;
}

} // namespace pq
