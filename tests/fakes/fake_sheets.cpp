/*
 * Emulates the Google Sheets API for tests, on top of a fake Drive that decides which spreadsheets
 * exist and what they are called. handle() checks the caller, finds the spreadsheet through its
 * Drive file and picks a handler; helpers refuse bad input by throwing SheetError, which handle()
 * turns into an error answer. Handlers that change an existing spreadsheet work on a copy, swap it
 * in once nothing has failed, and then call committed(). Formulas are evaluated when cells are
 * read. Inside, rows and columns count from zero with exclusive ends, while the seeding methods
 * take A1 text or one-based numbers.
 */
#include "fake_sheets.h"

#include "a1_range.h"
#include "field_mask.h"
#include "google_request.h"

#include <algorithm>
#include <set>

namespace pq::fake {

using json = nlohmann::ordered_json;

// Stored rows and cells may stop well short of rowCount and columnCount, so null means that
// nothing is stored here, not that the position lies outside the grid. Readers treat null as an
// empty cell.
const SheetCell *SheetTab::cell(int row, int column) const
{
    if (row < 0 || row >= int(rows.size()))
        return nullptr;
    const auto &r = rows[size_t(row)];
    if (column < 0 || column >= int(r.size()))
        return nullptr;
    return &r[size_t(column)];
}

// Extends the stored rows and cells up to the asked position but leaves rowCount and columnCount
// alone; a caller that may pass the grid's edge has to call growGrid as well. Both indexes must be
// zero or more. The reference holds only until this row or the list of rows grows again.
SheetCell &SheetTab::cellRef(int row, int column)
{
    if (int(rows.size()) <= row)
        rows.resize(size_t(row) + 1);
    auto &r = rows[size_t(row)];
    if (int(r.size()) <= column)
        r.resize(size_t(column) + 1);
    return r[size_t(column)];
}

namespace {

const QByteArray sheetsPrefix = "/v4/spreadsheets";

// Carries an HTTP status and message up through nested helpers, so that they can return plain
// values. batchUpdate catches it on the way to add the index and kind of the failing request;
// handle() catches it last.
struct SheetError
{
    int status;
    QString message;
};

// Being noreturn, it may stand as the last statement of a function that returns a value, as in
// tabIndexById or renderOption, without a dummy return after it.
[[noreturn]] void fail(const QString &message, int status = 400)
{
    throw SheetError{status, message};
}

std::optional<int> findTab(const Spreadsheet &ss, const QString &title)
{
    // The exact spelling gets a full pass of its own first. If seeded tabs are called "data" and
    // "Data", each is found under its own title; a single pass that ignored case would answer the
    // earlier one for both.
    for (size_t i = 0; i < ss.tabs.size(); ++i)
        if (ss.tabs[i].title == title)
            return int(i);
    // Sheets matches tab titles in ranges without regard to letter case.
    for (size_t i = 0; i < ss.tabs.size(); ++i)
        if (ss.tabs[i].title.compare(title, Qt::CaseInsensitive) == 0)
            return int(i);
    return std::nullopt;
}

// Takes raw JSON so that a missing id, which callers can pass on as null, is refused with the same
// kind of message as an id that no tab has.
int tabIndexById(const Spreadsheet &ss, const json &sheetId)
{
    if (!sheetId.is_number_integer())
        fail(QStringLiteral("No grid with id: %1").arg(QString::fromStdString(sheetId.dump())));
    for (size_t i = 0; i < ss.tabs.size(); ++i)
        if (ss.tabs[i].sheetId == sheetId.get<int>())
            return int(i);
    fail(QStringLiteral("No grid with id: %1").arg(sheetId.get<int>()));
}

// Lets evaluateCell look up cells, tabs and grid sizes of one spreadsheet. It holds a reference
// and copies nothing, so it sees later changes to the cells and must not outlive the spreadsheet.
// The tab passed to cell() and gridSize() must be a valid index, since neither checks it.
class SpreadsheetSource : public CellSource
{
public:
    explicit SpreadsheetSource(const Spreadsheet &ss) : _ss(ss) {}
    std::optional<int> tabIndex(const QString &title) const override { return findTab(_ss, title); }
    const SheetCell *cell(int tab, int row, int column) const override
    {
        return _ss.tabs[size_t(tab)].cell(row, column);
    }
    std::pair<int, int> gridSize(int tab) const override
    {
        return {_ss.tabs[size_t(tab)].rowCount, _ss.tabs[size_t(tab)].columnCount};
    }

private:
    const Spreadsheet &_ss;
};

// A parsed range together with the tab it falls on. The range may still have open ends; bounded()
// closes them against the tab's grid.
struct ResolvedRange
{
    int tab = 0;
    A1Range a1;
};

ResolvedRange resolve(const Spreadsheet &ss, const QString &text)
{
    // The parser is given a way to ask which titles exist in this spreadsheet. A range without a
    // title keeps tab 0, the first tab; one with an unknown title fails with the same message as
    // text that cannot be parsed.
    const auto a1 = A1Range::parse(text, [&ss](const QString &t) { return findTab(ss, t).has_value(); });
    if (!a1)
        fail(QStringLiteral("Unable to parse range: %1").arg(text));
    ResolvedRange r;
    r.a1 = *a1;
    if (a1->sheetTitle) {
        const auto tab = findTab(ss, *a1->sheetTitle);
        if (!tab)
            fail(QStringLiteral("Unable to parse range: %1").arg(text));
        r.tab = *tab;
    }
    return r;
}

// Zero-based cells with exclusive ends: B2:C3 is r0 = 1, c0 = 1, r1 = 3, c1 = 3.
struct Rect
{
    int r0, c0, r1, c1;
};

// The range bounded by the tab: open ends stop at the grid, explicit ends beyond it fail.
Rect bounded(const Spreadsheet &ss, const ResolvedRange &r)
{
    // In a tab of 1000 rows, A5:C becomes rows 4 to 1000 and columns 0 to 3. The start is checked
    // as well as the end because an open end hides a start that is too far: A2000:A gives r0 =
    // 1999 but r1 = 1000, which is within the limit.
    const SheetTab &tab = ss.tabs[size_t(r.tab)];
    Rect rect{r.a1.startRow, r.a1.startColumn, r.a1.endRow.value_or(tab.rowCount),
              r.a1.endColumn.value_or(tab.columnCount)};
    if (rect.r1 > tab.rowCount || rect.c1 > tab.columnCount || rect.r0 >= tab.rowCount || rect.c0 >= tab.columnCount)
        fail(QStringLiteral("Range (%1) exceeds grid limits. Max rows: %2, max columns: %3")
                 .arg(formatA1(tab.title, rect.r0, rect.c0, std::max(rect.r1, rect.r0 + 1), std::max(rect.c1, rect.c0 + 1)))
                 .arg(tab.rowCount)
                 .arg(tab.columnCount));
    return rect;
}

enum class Render { Formatted, Unformatted, Formula };

// Whether an unformatted read answers dates as the text they show (FORMATTED_STRING) rather
// than as serial numbers (SERIAL_NUMBER, the default).
bool datesAsText(const FakeRequest &request)
{
    const QString v = queryParam(request, QStringLiteral("dateTimeRenderOption")).value_or(QStringLiteral("SERIAL_NUMBER"));
    if (v == u"SERIAL_NUMBER")
        return false;
    if (v == u"FORMATTED_STRING")
        return true;
    fail(QStringLiteral("Invalid value at 'date_time_render_option' (%1)").arg(v));
}

// What the cell shows: a number not shown as typed takes the cell's number format, else its
// column's.
QString shownText(const SheetTab &tab, const SheetCell &cell, int column, const CellValue &value)
{
    // A number that was typed in a certain form carries that form in value.text, and then no
    // format is applied. Otherwise the format is looked up, first on the cell and then on the
    // column; with neither, the value's own display text is the answer.
    if (value.kind == CellValue::Kind::Number && value.text.isEmpty()) {
        QString format = cell.numberFormat;
        if (format.isEmpty() && column < int(tab.columnProperties.size()))
            format = tab.columnProperties[size_t(column)].numberFormat;
        if (!format.isEmpty())
            return formatNumber(value.number, format);
    }
    return value.display();
}

// A cell replaced by a written value (or cleared) keeps its number format.
void replaceValue(SheetCell &cell, SheetCell value)
{
    // A format that comes with the new value wins. Passing an empty SheetCell is how the clear
    // handlers blank a cell's content and still leave its format for the next value.
    if (value.numberFormat.isEmpty())
        value.numberFormat = cell.numberFormat;
    cell = std::move(value);
}

// Settles how values are answered: as shown, as plain values, or with formulas as their text. A
// missing parameter means FORMATTED_VALUE, and an unknown word fails instead of falling back to
// it.
Render renderOption(const FakeRequest &request)
{
    const QString v = queryParam(request, QStringLiteral("valueRenderOption")).value_or(QStringLiteral("FORMATTED_VALUE"));
    if (v == u"FORMATTED_VALUE")
        return Render::Formatted;
    if (v == u"UNFORMATTED_VALUE")
        return Render::Unformatted;
    if (v == u"FORMULA")
        return Render::Formula;
    fail(QStringLiteral("Invalid value at 'value_render_option' (%1)").arg(v));
}

// An empty string counts as rows, so callers can pass a missing parameter or body member straight
// through without a check of their own.
bool columnsMajor(const QString &dimension)
{
    if (dimension.isEmpty() || dimension == u"ROWS" || dimension == u"DIMENSION_UNSPECIFIED")
        return false;
    if (dimension == u"COLUMNS")
        return true;
    fail(QStringLiteral("Invalid value at 'major_dimension' (%1)").arg(dimension));
}

// Rows become columns (majorDimension COLUMNS); short rows leave nulls where they had no cell.
std::vector<std::vector<json>> transposed(const std::vector<std::vector<json>> &grid)
{
    // [[1], [2, 3]] becomes [[1, 2], [null, 3]]: the second column had no cell in the first row,
    // so its place is filled with null. On the way out those nulls are trimmed or turned into
    // empty strings; on the way in they leave the cell untouched.
    std::vector<std::vector<json>> t;
    for (size_t i = 0; i < grid.size(); ++i)
        for (size_t j = 0; j < grid[i].size(); ++j) {
            if (t.size() <= j)
                t.resize(j + 1);
            if (t[j].size() <= i)
                t[j].resize(i + 1, nullptr);
            t[j][i] = grid[i][j];
        }
    return t;
}

// One value range as the API reads it: what the cells show, trailing empties trimmed.
json readValues(const Spreadsheet &ss, const ResolvedRange &r, Render render, bool byColumns, bool datesShown = true)
{
    // Cells are collected row by row with null for an empty one, turned to columns if asked, and
    // only then trimmed. Trimming has to come last because what counts as trailing depends on the
    // major dimension.
    const Rect rect = bounded(ss, r);
    const SheetTab &tab = ss.tabs[size_t(r.tab)];
    const SpreadsheetSource source(ss);
    std::vector<std::vector<json>> grid; // row-major, untrimmed within the stored part
    // Rows past the stored part are empty and would be trimmed anyway, so the loop ends at
    // whichever comes first, the range or the storage. The same goes for the cells of each row
    // below.
    const int lastStored = std::min<int>(rect.r1, int(tab.rows.size()));
    for (int row = rect.r0; row < lastStored; ++row) {
        std::vector<json> cells;
        const int lastColumn = std::min<int>(rect.c1, int(tab.rows[size_t(row)].size()));
        for (int col = rect.c0; col < lastColumn; ++col) {
            const SheetCell *c = tab.cell(row, col);
            if (!c || c->isEmpty()) {
                cells.push_back(nullptr);
                continue;
            }
            // Only formula cells answer with their formula here. Under the same option any other
            // cell goes on to evaluateCell and answers its unformatted value.
            if (render == Render::Formula && c->kind == SheetCell::Kind::Formula) {
                cells.push_back(c->formula.toStdString());
                continue;
            }
            // With serial numbers asked for, a date is converted from its stored text. With dates
            // shown as text this step is passed over, and the date takes the ordinary route
            // through evaluateCell and unformatted().
            if (render == Render::Unformatted && c->date && !datesShown) {
                cells.push_back(dateSerial(c->text));
                continue;
            }
            const CellValue v = evaluateCell(source, r.tab, row, col);
            if (render == Render::Formatted) {
                const QString shown = shownText(tab, *c, col, v);
                // A formula that shows nothing yields null, just like a cell without content, so
                // it can be trimmed at the end of a row.
                cells.push_back(shown.isEmpty() ? json(nullptr) : json(shown.toStdString()));
            } else {
                cells.push_back(v.kind == CellValue::Kind::Empty ? json(nullptr) : v.unformatted());
            }
        }
        grid.push_back(std::move(cells));
    }
    if (byColumns)
        grid = transposed(grid);
    json values = json::array();
    size_t lastNonEmptyRow = 0;
    std::vector<json> trimmed;
    for (size_t i = 0; i < grid.size(); ++i) {
        auto &cells = grid[i];
        // Take x in A1, y in C1, z in A3 and nothing else, read as A1:D4. The first row loses its
        // trailing null and gives ["x", "", "y"], the second stays as [], the third is ["z"], and
        // a fourth is not answered, because lastNonEmptyRow stops at 3.
        while (!cells.empty() && cells.back().is_null())
            cells.pop_back();
        json row = json::array();
        for (auto &c : cells)
            row.push_back(c.is_null() ? json("") : c);
        if (!row.empty())
            lastNonEmptyRow = i + 1;
        trimmed.push_back(std::move(row));
    }
    for (size_t i = 0; i < lastNonEmptyRow; ++i)
        values.push_back(trimmed[i]);
    return values;
}

json valueRange(const Spreadsheet &ss, const ResolvedRange &r, Render render, bool byColumns, bool datesShown)
{
    // The answer names the range with its open ends filled in from the grid, not the text that was
    // asked for. When no cell has content, "values" is left out altogether instead of being an
    // empty array, so a reader has to allow for its absence.
    const Rect rect = bounded(ss, r);
    json out;
    out["range"] = formatA1(ss.tabs[size_t(r.tab)].title, rect.r0, rect.c0, rect.r1, rect.c1).toStdString();
    out["majorDimension"] = byColumns ? "COLUMNS" : "ROWS";
    json values = readValues(ss, r, render, byColumns, datesShown);
    if (!values.empty())
        out["values"] = std::move(values);
    return out;
}

// Unlike the render options this one has no default: a write must say whether text is to be
// interpreted as if typed or stored as it is, and a missing option is refused with its own
// message.
bool userEnteredOption(const QString &option)
{
    if (option == u"USER_ENTERED")
        return true;
    if (option == u"RAW")
        return false;
    if (option.isEmpty() || option == u"INPUT_VALUE_OPTION_UNSPECIFIED")
        fail(QStringLiteral("'valueInputOption' is required but not specified"));
    fail(QStringLiteral("Invalid value at 'value_input_option' (%1)").arg(option));
}

// Grows the grid and never shrinks it. The property lists must stay exactly as long as the counts,
// since the insert, delete and update steps index them by row or column. Cell storage is left to
// cellRef.
void growGrid(SheetTab &tab, int rows, int columns)
{
    if (rows > tab.rowCount) {
        tab.rowProperties.resize(size_t(rows));
        tab.rowCount = rows;
    }
    if (columns > tab.columnCount) {
        tab.columnProperties.resize(size_t(columns));
        tab.columnCount = columns;
    }
}

// What one write did. The counts cover cells that were really written: a null adds nothing, and a
// row or column made up of nulls alone is not counted. The batch handler adds them up for its
// totals.
struct WriteResult
{
    json response;
    int rows = 0, columns = 0, cells = 0;
};

// Writes values from the range's top-left cell. A range wider than one cell bounds the data
// (the service refuses to write past it); a single cell is only an anchor. Nulls leave cells.
WriteResult writeValues(Spreadsheet &ss, const ResolvedRange &r, const json &body, bool userEntered,
                        const QString &rangeText, std::optional<int> startRowOverride = std::nullopt)
{
    if (!body.is_object())
        fail(QStringLiteral("Invalid JSON payload received."));
    // A body may repeat the range, but it has to mean the same cells. The resolved tab, start and
    // ends are compared instead of the text, so A1:B2 agrees with Sheet1!A1:B2 when Sheet1 is the
    // first tab.
    if (body.contains("range") && body["range"].is_string()) {
        const ResolvedRange other = resolve(ss, QString::fromStdString(body["range"].get<std::string>()));
        if (other.tab != r.tab || other.a1.startRow != r.a1.startRow || other.a1.startColumn != r.a1.startColumn
            || other.a1.endRow != r.a1.endRow || other.a1.endColumn != r.a1.endColumn)
            fail(QStringLiteral("Requested range [%1] does not match the range in the body [%2]")
                     .arg(rangeText, QString::fromStdString(body["range"].get<std::string>())));
    }
    const bool byColumns = columnsMajor(QString::fromStdString(body.value("majorDimension", std::string())));
    json values = body.value("values", json::array());
    if (!values.is_array())
        fail(QStringLiteral("Invalid value at 'data.values'"));
    std::vector<std::vector<json>> grid;
    for (size_t i = 0; i < values.size(); ++i) {
        if (!values[i].is_array())
            fail(QStringLiteral("Invalid value at 'data.values[%1]'").arg(i));
        std::vector<json> row(values[i].begin(), values[i].end());
        grid.push_back(std::move(row));
    }
    if (byColumns)
        grid = transposed(grid);

    SheetTab &tab = ss.tabs[size_t(r.tab)];
    const int r0 = startRowOverride.value_or(r.a1.startRow);
    const int c0 = r.a1.startColumn;
    int width = 0;
    for (const auto &row : grid)
        width = std::max(width, int(row.size()));
    // For B2:C3 the exclusive ends are row 3 and column 3. Three rows of data would reach 1 + 3 =
    // 4, so the write fails and names row 4, the first one outside; three columns fail and name
    // column D. An open end sets no limit, and the grid grows instead.
    if (!r.a1.singleCell) {
        if (r.a1.endRow && !startRowOverride && r0 + int(grid.size()) > *r.a1.endRow)
            fail(QStringLiteral("Requested writing within range [%1], but tried writing to row [%2]")
                     .arg(rangeText)
                     .arg(*r.a1.endRow + 1));
        if (r.a1.endColumn && c0 + width > *r.a1.endColumn)
            fail(QStringLiteral("Requested writing within range [%1], but tried writing to column [%2]")
                     .arg(rangeText, columnLetters(*r.a1.endColumn)));
    }
    // Each value is converted before the tab is touched, so an unsupported one, such as a nested
    // object that fromJson refuses, stops the write ahead of the first change. An empty optional
    // marks a null whose cell stays as it is.
    std::vector<std::vector<std::optional<SheetCell>>> cells;
    for (size_t i = 0; i < grid.size(); ++i) {
        std::vector<std::optional<SheetCell>> row;
        for (size_t j = 0; j < grid[i].size(); ++j) {
            if (grid[i][j].is_null()) {
                row.push_back(std::nullopt);
                continue;
            }
            const auto cell = SheetCell::fromJson(grid[i][j], userEntered);
            if (!cell)
                fail(QStringLiteral("Invalid values[%1][%2]: %3").arg(i).arg(j).arg(QString::fromStdString(grid[i][j].dump())));
            row.push_back(*cell);
        }
        cells.push_back(std::move(row));
    }

    // The grid grows by the full extent of the data, nulls included, before any cell is stored.
    // Writing first would leave cells in storage that lie beyond rowCount or columnCount.
    growGrid(tab, r0 + int(cells.size()), c0 + width);
    WriteResult result;
    std::set<int> columnsTouched;
    for (size_t i = 0; i < cells.size(); ++i) {
        bool rowTouched = false;
        for (size_t j = 0; j < cells[i].size(); ++j) {
            if (!cells[i][j])
                continue;
            replaceValue(tab.cellRef(r0 + int(i), c0 + int(j)), *cells[i][j]);
            rowTouched = true;
            columnsTouched.insert(int(j));
            ++result.cells;
        }
        if (rowTouched)
            ++result.rows;
    }
    // Columns are counted once each however many rows wrote to them: [[1, null], [2, 3]] gives 2
    // rows, 2 columns and 3 cells.
    result.columns = int(columnsTouched.size());
    json &resp = result.response;
    resp["spreadsheetId"] = ss.id.toStdString();
    // The updated range covers the whole block of data, also where nulls left cells alone. With no
    // data it names just the start cell, and the counts below are left out when they are zero.
    if (!cells.empty() && width > 0)
        resp["updatedRange"] = formatA1(tab.title, r0, c0, r0 + int(cells.size()), c0 + width).toStdString();
    else
        resp["updatedRange"] = formatA1(tab.title, r0, c0, r0 + 1, c0 + 1).toStdString();
    if (result.rows)
        resp["updatedRows"] = result.rows;
    if (result.columns)
        resp["updatedColumns"] = result.columns;
    if (result.cells)
        resp["updatedCells"] = result.cells;
    return result;
}

// --- structural changes ---------------------------------------------------------------------

const char *startKey(bool rows) { return rows ? "startRowIndex" : "startColumnIndex"; }
// With startKey, gives the member names of a grid range along the chosen axis, so that
// adjustRanges can serve rows and columns with one piece of code.
const char *endKey(bool rows) { return rows ? "endRowIndex" : "endColumnIndex"; }

// Shifts grid ranges (protected ranges, merges) of a tab after rows or columns were inserted
// or deleted; ranges that lose every row are dropped.
void adjustRanges(json &list, const char *rangeMember, bool rows, int s, int n, bool insert)
{
    // Inserting 3 rows at 2 turns [1, 4) into [1, 7) and [2, 4) into [5, 7), while [0, 2) stays,
    // as an insertion right at the end does not widen a range. A null rangeMember means that the
    // list's items are themselves the ranges, as for merges; otherwise the range sits in the named
    // member.
    json kept = json::array();
    for (auto &item : list) {
        json &range = rangeMember ? item[rangeMember] : item;
        const char *sk = startKey(rows);
        const char *ek = endKey(rows);
        const int a = range.value(sk, 0);
        const bool hasEnd = range.contains(ek);
        int b = range.value(ek, 0);
        int na = a, nb = b;
        if (insert) {
            na = a >= s ? a + n : a;
            nb = b > s ? b + n : b;
        } else {
            const int e = s + n;
            // Maps an old boundary to its place after the deletion. With s = 2 and n = 3,
            // boundaries up to 2 stay, those from 3 to 5 fall on 2, and 6 becomes 3. So [3, 6)
            // shrinks to [2, 3), and [2, 5) becomes [2, 2) and is dropped below.
            auto f = [&](int x) { return x <= s ? x : (x <= e ? s : x - n); };
            na = f(a);
            nb = f(b);
        }
        if (range.contains(sk))
            range[sk] = na;
        // A range without an end runs to the edge of the grid. It gets no end written in and is
        // never dropped, only its start is moved.
        if (hasEnd) {
            range[ek] = nb;
            if (nb <= na)
                continue;
        }
        kept.push_back(item);
    }
    list = kept;
}

// Works on one tab; the overload that takes the spreadsheet calls this and then mends the
// formulas. s may equal the count, which adds at the far end, but must not be larger, since it is
// used as an insertion point in the property list.
void insertDimension(SheetTab &tab, bool rows, int s, int n, bool inheritFromBefore)
{
    auto &props = rows ? tab.rowProperties : tab.columnProperties;
    const int count = rows ? tab.rowCount : tab.columnCount;
    SheetDimensionProperties inherited;
    // New rows and columns take their size from the neighbour, never its hidden state.
    const int from = inheritFromBefore ? s - 1 : s;
    // When adding at the far end without inheriting from before, from equals the count and there
    // is no neighbour, so the new rows or columns keep the default properties.
    if (from >= 0 && from < count) {
        inherited.pixelSize = props[size_t(from)].pixelSize;
        inherited.numberFormat = props[size_t(from)].numberFormat;
    }
    props.insert(props.begin() + s, size_t(n), inherited);
    if (rows) {
        // Stored rows are shifted only if some lie at or after s. An insertion below them changes
        // nothing but the count, as missing rows already read as empty; the same holds for the
        // cells of each row in the other branch.
        if (s < int(tab.rows.size()))
            tab.rows.insert(tab.rows.begin() + s, size_t(n), {});
        tab.rowCount += n;
    } else {
        for (auto &row : tab.rows)
            if (s < int(row.size()))
                row.insert(row.begin() + s, size_t(n), SheetCell{});
        tab.columnCount += n;
    }
    adjustRanges(tab.protectedRanges, "range", rows, s, n, true);
    adjustRanges(tab.merges, nullptr, rows, s, n, true);
    adjustRanges(tab.bandedRanges, "range", rows, s, n, true);
}

// Removes [s, e) from the properties, the stored cells and the count together. The properties
// always span the grid, so e must not pass the count; stored rows may be fewer, which is why their
// end is cut to what exists.
void deleteDimension(SheetTab &tab, bool rows, int s, int e)
{
    auto &props = rows ? tab.rowProperties : tab.columnProperties;
    props.erase(props.begin() + s, props.begin() + e);
    if (rows) {
        if (s < int(tab.rows.size()))
            tab.rows.erase(tab.rows.begin() + s, tab.rows.begin() + std::min<int>(e, int(tab.rows.size())));
        tab.rowCount -= e - s;
    } else {
        for (auto &row : tab.rows)
            if (s < int(row.size()))
                row.erase(row.begin() + s, row.begin() + std::min<int>(e, int(row.size())));
        tab.columnCount -= e - s;
    }
    adjustRanges(tab.protectedRanges, "range", rows, s, e - s, false);
    adjustRanges(tab.merges, nullptr, rows, s, e - s, false);
    adjustRanges(tab.bandedRanges, "range", rows, s, e - s, false);
}

// Moves [s, e) so that it lands before the element now at d. With a b c d e, s = 1 and e = 3, d =
// 5 gives a d e b c and d = 0 gives b c a d e. A d from s to e changes nothing. The list is first
// filled up to count, because storage may be shorter and the rotation needs each position up to d
// and e to exist.
template<typename T>
void moveSlice(std::vector<T> &v, int s, int e, int d, int count)
{
    if (int(v.size()) < count)
        v.resize(size_t(count));
    if (d < s)
        std::rotate(v.begin() + d, v.begin() + s, v.begin() + e);
    else if (d > e)
        std::rotate(v.begin() + s, v.begin() + e, v.begin() + d);
}

// destination is counted before the moved slice is taken out, as the API defines it.
void moveDimension(SheetTab &tab, bool rows, int s, int e, int d)
{
    // The cells and the properties take the same move, so hidden state, size and column format
    // travel with their row or column. For columns, the cells are rotated inside each stored row.
    if (rows) {
        moveSlice(tab.rows, s, e, d, tab.rowCount);
        moveSlice(tab.rowProperties, s, e, d, tab.rowCount);
    } else {
        for (auto &row : tab.rows)
            moveSlice(row, s, e, d, tab.columnCount);
        moveSlice(tab.columnProperties, s, e, d, tab.columnCount);
    }
}

// Formulas anywhere in the spreadsheet follow the cells of the changed tab.
void adjustFormulas(Spreadsheet &ss, int changedTab, const DimensionChange &change)
{
    // A reference with a tab title counts when that title leads to the changed tab; one without a
    // title counts when the formula itself stands on that tab. An unknown title gives an empty
    // optional, which never equals an index, so such a reference is not taken for one to the
    // changed tab.
    const auto refersToChanged = [&ss, changedTab](const QString &title) { return findTab(ss, title) == changedTab; };
    for (size_t t = 0; t < ss.tabs.size(); ++t)
        for (auto &row : ss.tabs[t].rows)
            for (auto &cell : row)
                if (cell.kind == SheetCell::Kind::Formula)
                    cell.formula = adjustFormulaReferences(cell.formula, int(t) == changedTab, refersToChanged, change);
}

// The cells shift first and the formulas are rewritten afterwards, in their new places. The change
// is described by the inserted span: 2 rows at index 3 are passed on as 3 to 5.
void insertDimension(Spreadsheet &ss, int tab, bool rows, int s, int n, bool inheritFromBefore)
{
    insertDimension(ss.tabs[size_t(tab)], rows, s, n, inheritFromBefore);
    adjustFormulas(ss, tab, DimensionChange{DimensionChange::Kind::Insert, rows, s, s + n, 0});
}

void deleteDimension(Spreadsheet &ss, int tab, bool rows, int s, int e)
{
    deleteDimension(ss.tabs[size_t(tab)], rows, s, e);
    adjustFormulas(ss, tab, DimensionChange{DimensionChange::Kind::Delete, rows, s, e, 0});
}

// Keeps the first of rows whose shown values (ignoring case) agree in the compared columns; the
// kept rows close up within the range and the range's rows left over are emptied. Nothing
// outside the range moves. Answers how many rows were removed.
int deleteDuplicateRows(Spreadsheet &ss, const json &request)
{
    // The range has to be checked against the grid beforehand, as batchUpdate does through
    // checkGridRanges, because its start and end are used here as they come.
    const json range = request.value("range", json::object());
    const int t = tabIndexById(ss, range.value("sheetId", json()));
    SheetTab &tab = ss.tabs[size_t(t)];
    const int r0 = range.value("startRowIndex", 0);
    const int r1 = range.value("endRowIndex", tab.rowCount);
    const int c0 = range.value("startColumnIndex", 0);
    const int c1 = range.value("endColumnIndex", tab.columnCount);
    std::vector<int> compared;
    // Each listed span of columns is cut to the range. If no spans are given, or none of them
    // leaves a column inside the range, the next step compares the full width instead.
    for (const json &d : request.value("comparisonColumns", json::array()))
        for (int c = std::max(c0, d.value("startIndex", c0)); c < std::min(c1, d.value("endIndex", c1)); ++c)
            compared.push_back(c);
    if (compared.empty())
        for (int c = c0; c < c1; ++c)
            compared.push_back(c);
    // The first pass reads, the second writes. Each row's key is taken from what its cells show
    // while the tab is still unchanged, and the kept cells are copies, so closing up the rows
    // cannot disturb a comparison or a row still to be moved.
    const SpreadsheetSource source(ss);
    std::set<QStringList> seen;
    std::vector<std::vector<SheetCell>> kept;
    const int stored = std::min<int>(r1, int(tab.rows.size()));
    for (int row = r0; row < stored; ++row) {
        QStringList key;
        for (int c : compared)
            key << evaluateCell(source, t, row, c).display().toLower();
        // With the rows "a 1", "A 1" and "b 2" the second is skipped, since its lower-case key is
        // already in the set. The third then moves up to the second place, its old cells are
        // emptied, and the answer is 1.
        if (!seen.insert(key).second)
            continue;
        std::vector<SheetCell> cells;
        for (int c = c0; c < c1; ++c) {
            const SheetCell *cell = tab.cell(row, c);
            cells.push_back(cell ? *cell : SheetCell{});
        }
        kept.push_back(std::move(cells));
    }
    // Only stored rows take part, so the empty rows below them are not counted as duplicates. The
    // lower limit of 0 covers a range that starts below the last stored row.
    const int removed = std::max(0, stored - r0) - int(kept.size());
    for (int row = r0; row < stored; ++row) {
        auto &cells = tab.rows[size_t(row)];
        const size_t k = size_t(row - r0);
        for (int c = c0; c < c1; ++c) {
            const SheetCell value = k < kept.size() ? kept[k][size_t(c - c0)] : SheetCell{};
            // A row that stops short of this column is lengthened only if there is something to
            // put there; an empty value leaves the storage as it is.
            if (size_t(c) >= cells.size()) {
                if (value.isEmpty())
                    continue;
                cells.resize(size_t(c) + 1);
            }
            cells[size_t(c)] = value;
        }
    }
    return removed;
}

// Callers must have refused a destination inside the moved span already. The formulas are told the
// source span and the destination in the positions from before the move.
void moveDimension(Spreadsheet &ss, int tab, bool rows, int s, int e, int d)
{
    moveDimension(ss.tabs[size_t(tab)], rows, s, e, d);
    adjustFormulas(ss, tab, DimensionChange{DimensionChange::Kind::Move, rows, s, e, d});
}

// A span of rows or columns on one tab, zero-based with an exclusive end. dimensionRange
// guarantees start >= 0 and end > start, but not that the end lies in the grid.
struct DimensionRange
{
    int tab;
    bool rows;
    int start;
    int end;
};

// Reads a span from a request. With bounded set, as for an insertion, both indexes must be given;
// otherwise a missing start means 0 and a missing end the size of the grid. A missing sheetId
// means the tab with id 0, where other requests refuse it.
DimensionRange dimensionRange(const Spreadsheet &ss, const json &range, bool bounded)
{
    if (!range.is_object())
        fail(QStringLiteral("range is required"));
    const int tab = tabIndexById(ss, range.value("sheetId", json(0)));
    const std::string dimension = range.value("dimension", std::string());
    if (dimension != "ROWS" && dimension != "COLUMNS")
        fail(QStringLiteral("dimension must be ROWS or COLUMNS"));
    const bool rows = dimension == "ROWS";
    const SheetTab &t = ss.tabs[size_t(tab)];
    const int count = rows ? t.rowCount : t.columnCount;
    if (bounded && (!range.contains("startIndex") || !range.contains("endIndex")))
        fail(QStringLiteral("Both the start and end indexes must be bounded."));
    const int start = range.value("startIndex", 0);
    // An end beyond the grid passes here on purpose of insertions, where end - start is only the
    // number to add. Requests that act on existing rows or columns call checkWithin next.
    const int end = range.value("endIndex", count);
    if (start < 0 || end <= start)
        fail(QStringLiteral("Invalid dimension range [%1, %2)").arg(start).arg(end));
    return {tab, rows, start, end};
}

void checkWithin(const Spreadsheet &ss, const DimensionRange &r)
{
    const SheetTab &t = ss.tabs[size_t(r.tab)];
    const int count = r.rows ? t.rowCount : t.columnCount;
    if (r.end > count)
        fail(QStringLiteral("Cannot delete or change a %1 that doesn't exist. Tried index %2 but there are only %3 %4.")
                 .arg(r.rows ? QStringLiteral("row") : QStringLiteral("column"))
                 .arg(r.end - 1)
                 .arg(count)
                 .arg(r.rows ? QStringLiteral("rows") : QStringLiteral("columns")));
}

// Compares without regard to case, as tab lookup does. exceptTab leaves out the tab being renamed,
// so that "data" can become "Data"; the default -1 matches no index and checks them all.
bool titleTaken(const Spreadsheet &ss, const QString &title, int exceptTab = -1)
{
    for (size_t i = 0; i < ss.tabs.size(); ++i)
        if (int(i) != exceptTab && ss.tabs[i].title.compare(title, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The index is passed in because a tab does not know its own position. Properties kept as raw JSON
// are merged in: those under gridProperties join the row and column counts, the others sit beside
// the title. hidden appears only when true.
json sheetPropertiesJson(const SheetTab &tab, int index)
{
    json p;
    p["sheetId"] = tab.sheetId;
    p["title"] = tab.title.toStdString();
    p["index"] = index;
    p["sheetType"] = "GRID";
    json grid;
    grid["rowCount"] = tab.rowCount;
    grid["columnCount"] = tab.columnCount;
    if (tab.extraProperties.contains("gridProperties"))
        for (auto it = tab.extraProperties["gridProperties"].begin(); it != tab.extraProperties["gridProperties"].end(); ++it)
            grid[it.key()] = it.value();
    p["gridProperties"] = grid;
    if (tab.hidden)
        p["hidden"] = true;
    for (auto it = tab.extraProperties.begin(); it != tab.extraProperties.end(); ++it)
        if (it.key() != "gridProperties")
            p[it.key()] = it.value();
    return p;
}

// Finds every grid range in a request (objects with a sheetId) and checks the tab exists and
// the range lies inside its grid.
void checkGridRanges(const Spreadsheet &ss, const json &value)
{
    // Walks down through arrays and objects to any depth, so one call covers a request whose
    // ranges sit in nested members, such as those of a conditional format rule. A failure anywhere
    // throws and ends the walk.
    if (value.is_array()) {
        for (const auto &v : value)
            checkGridRanges(ss, v);
        return;
    }
    if (!value.is_object())
        return;
    if (value.contains("sheetId")) {
        const int tab = tabIndexById(ss, value["sheetId"]);
        const SheetTab &t = ss.tabs[size_t(tab)];
        const int r0 = value.value("startRowIndex", 0);
        const int r1 = value.value("endRowIndex", t.rowCount);
        const int c0 = value.value("startColumnIndex", 0);
        const int c1 = value.value("endColumnIndex", t.columnCount);
        // A missing end takes the grid's size and so passes. A range with equal start and end
        // passes too; only an end before its start is refused.
        if (r0 < 0 || c0 < 0 || r1 > t.rowCount || c1 > t.columnCount || r1 < r0 || c1 < c0)
            fail(QStringLiteral("Range (%1) exceeds grid limits. Max rows: %2, max columns: %3")
                     .arg(formatA1(t.title, r0, c0, std::max(r1, r0 + 1), std::max(c1, c0 + 1)))
                     .arg(t.rowCount)
                     .arg(t.columnCount));
        // An object with a dimension names its span by startIndex and endIndex instead of the row
        // and column members, so the test above sees an unbounded range and this one does the
        // checking.
        if (value.contains("dimension")) {
            const bool rows = value["dimension"] == "ROWS";
            const int count = rows ? t.rowCount : t.columnCount;
            if (value.value("endIndex", count) > count || value.value("startIndex", 0) < 0)
                fail(QStringLiteral("Dimension range exceeds grid limits."));
        }
    }
    for (auto it = value.begin(); it != value.end(); ++it)
        checkGridRanges(ss, it.value());
}

// Missing ends count as 1 << 30, beyond any index in use, so an open range contains a closed one
// but not the other way round. A missing sheetId counts as 0 on both sides.
bool contains(const json &outer, const json &inner)
{
    return outer.value("sheetId", 0) == inner.value("sheetId", 0)
           && outer.value("startRowIndex", 0) <= inner.value("startRowIndex", 0)
           && outer.value("endRowIndex", 1 << 30) >= inner.value("endRowIndex", 1 << 30)
           && outer.value("startColumnIndex", 0) <= inner.value("startColumnIndex", 0)
           && outer.value("endColumnIndex", 1 << 30) >= inner.value("endColumnIndex", 1 << 30);
}

// Ends are exclusive, so ranges that only touch do not intersect: rows [0, 2) and [2, 4) fail the
// test because 2 < 2 is false. Both axes must overlap on the same tab.
bool intersects(const json &a, const json &b)
{
    auto overlap = [](int a0, int a1, int b0, int b1) { return a0 < b1 && b0 < a1; };
    return a.value("sheetId", 0) == b.value("sheetId", 0)
           && overlap(a.value("startRowIndex", 0), a.value("endRowIndex", 1 << 30), b.value("startRowIndex", 0),
                      b.value("endRowIndex", 1 << 30))
           && overlap(a.value("startColumnIndex", 0), a.value("endColumnIndex", 1 << 30),
                      b.value("startColumnIndex", 0), b.value("endColumnIndex", 1 << 30));
}

// Kinds that batchUpdate checks for valid ranges and records in formattingRequests for tests to
// inspect. Some of them, such as merges, banding and updateCells, also change the tab; the rest
// are only recorded. A kind that is neither here nor in a branch of its own is answered as
// unknown.
const std::set<std::string> formattingKinds{
    "repeatCell",       "updateBorders",       "mergeCells",         "unmergeCells",
    "addConditionalFormatRule", "updateConditionalFormatRule", "deleteConditionalFormatRule",
    "setDataValidation", "autoResizeDimensions", "updateCells",      "addBanding",
    "setBasicFilter",   "clearBasicFilter",    "addNamedRange",      "updateDimensionGroup",
    "deleteBanding",
};

// The cell an updateCells userEnteredValue stands for; nothing for an empty value.
SheetCell cellFromExtendedValue(const json &value)
{
    // The value must hold a single member whose JSON type fits its name: numberValue with "5" in
    // quotes fails just as an unknown member does. Nothing is interpreted here, so a stringValue
    // of "5" stays text.
    SheetCell c;
    if (!value.is_object() || value.empty())
        return c;
    if (value.size() != 1)
        fail(QStringLiteral("Invalid ExtendedValue: exactly one kind of value must be set."));
    const std::string kind = value.begin().key();
    const json &v = value.begin().value();
    if (kind == "stringValue" && v.is_string()) {
        c.kind = SheetCell::Kind::Text;
        c.text = QString::fromStdString(v.get<std::string>());
    } else if (kind == "numberValue" && v.is_number()) {
        c.kind = SheetCell::Kind::Number;
        c.number = v.get<double>();
    } else if (kind == "boolValue" && v.is_boolean()) {
        c.kind = SheetCell::Kind::Bool;
        c.boolean = v.get<bool>();
    } else if (kind == "formulaValue" && v.is_string()) {
        c.kind = SheetCell::Kind::Formula;
        c.formula = QString::fromStdString(v.get<std::string>());
    } else {
        fail(QStringLiteral("Invalid ExtendedValue.%1").arg(QString::fromStdString(kind)));
    }
    return c;
}

// The values part of updateCells (formats are kept only as requests): rows of cells from the
// start cell, each cell's userEnteredValue replacing the cell when the field mask covers it.
void updateCells(Spreadsheet &ss, const json &r)
{
    const QStringList fields = QString::fromStdString(r.value("fields", std::string())).split(u',', Qt::SkipEmptyParts);
    if (fields.isEmpty())
        fail(QStringLiteral("At least one field must be updated; fields is empty."));
    // A mask that names neither the value nor * asks for formats alone. It returns before the
    // start, the range and the rows are looked at, and the caller still records the request.
    bool values = false;
    for (const QString &f : fields)
        values = values || f.trimmed() == u"*" || f.trimmed() == u"userEnteredValue";
    if (!values)
        return;
    // The two sides are equal when both members are present or both are missing, so this one
    // comparison refuses either case.
    if (r.contains("start") == r.contains("range"))
        fail(QStringLiteral("Exactly one of start or range must be set."));
    const json anchor = r.contains("start") ? r["start"] : r["range"];
    const int t = tabIndexById(ss, anchor.value("sheetId", json()));
    SheetTab &tab = ss.tabs[size_t(t)];
    const int r0 = r.contains("start") ? anchor.value("rowIndex", 0) : anchor.value("startRowIndex", 0);
    const int c0 = r.contains("start") ? anchor.value("columnIndex", 0) : anchor.value("startColumnIndex", 0);
    const json rows = r.value("rows", json::array());
    for (size_t i = 0; i < rows.size(); ++i) {
        const json cells = rows[i].value("values", json::array());
        for (size_t j = 0; j < cells.size(); ++j) {
            const int row = r0 + int(i);
            const int column = c0 + int(j);
            // Here the grid does not grow as it does for a values write: a cell past the edge
            // fails, and the whole batch with it.
            if (row >= tab.rowCount || column >= tab.columnCount)
                fail(QStringLiteral("Range (%1) exceeds grid limits. Max rows: %2, max columns: %3")
                         .arg(formatA1(tab.title, row, column, row + 1, column + 1))
                         .arg(tab.rowCount)
                         .arg(tab.columnCount));
            // A cell without a userEnteredValue turns into an empty one, so the mask clears what
            // stood there while its number format stays.
            replaceValue(tab.cellRef(row, column), cellFromExtendedValue(cells[j].value("userEnteredValue", json::object())));
        }
    }
}

} // namespace

// Hooks the export of spreadsheets into Drive, answering nothing for other files or other target
// types. The exporter captures this object, while the Drive is shared and may live longer, so no
// export may run once this object is gone.
FakeSheets::FakeSheets(std::shared_ptr<FakeDrive> drive) : _drive(std::move(drive))
{
    _drive->setExporter([this](const DriveFile &file, const QString &mimeType) -> std::optional<QByteArray> {
        if (file.mimeType != QLatin1String(FakeDrive::spreadsheetMimeType)
            || mimeType != QLatin1String(FakeDrive::xlsxMimeType) || !spreadsheet(file.id))
            return std::nullopt;
        return exportBytes(file.id);
    });
}

int FakeSheets::newSheetId()
{
    // Large, unordered ids like the service's, so nothing can mistake them for positions.
    _sheetIdSeed = _sheetIdSeed * 1103515245u + 12345u;
    // The result lies between 100000000 and 1999999999, which fits an int. The sequence depends
    // only on the starting seed and the number of calls, so a test that repeats the same steps
    // gets the same ids.
    return int(100000000 + (_sheetIdSeed >> 1) % 1900000000);
}

Spreadsheet *FakeSheets::find(const QString &id)
{
    // A spreadsheet lives as long as its Drive file (a trashed one still opens).
    const DriveFile *f = _drive->file(id);
    // Drive is asked first each time, so an entry still held in _spreadsheets cannot be reached
    // once its file is gone or if the id belongs to another type of file.
    if (!f || f->mimeType != QLatin1String(FakeDrive::spreadsheetMimeType))
        return nullptr;
    auto it = _spreadsheets.find(f->id);
    if (it == _spreadsheets.end()) {
        // A spreadsheet file made through Drive (or seeded there) opens as an empty spreadsheet
        // with one tab, as a new Google spreadsheet does.
        Spreadsheet ss;
        ss.id = f->id;
        ss.title = f->name;
        SheetTab tab;
        tab.sheetId = 0;
        tab.title = QStringLiteral("Sheet1");
        tab.rowProperties.resize(size_t(tab.rowCount));
        tab.columnProperties.resize(size_t(tab.columnCount));
        ss.tabs.push_back(std::move(tab));
        it = _spreadsheets.emplace(f->id, std::move(ss)).first;
    }
    return &it->second;
}

// The cast is there because the first look at a spreadsheet made through Drive has to create its
// content. Even a const query may therefore add an entry to _spreadsheets.
const Spreadsheet *FakeSheets::spreadsheet(const QString &id) const
{
    return const_cast<FakeSheets *>(this)->find(id);
}

// Passes a finished change on to the Drive file. It belongs after the new content is in place.
// setCells does not call it, so the methods that build on setCells do so themselves.
void FakeSheets::committed(Spreadsheet &ss)
{
    _drive->touch(ss.id);
}

QString FakeSheets::addSpreadsheet(const QString &title, const QList<SeedTab> &tabs, const QString &parent)
{
    const QString id = _drive->addFile(title, parent, QString::fromLatin1(FakeDrive::spreadsheetMimeType));
    Spreadsheet ss;
    ss.id = id;
    ss.title = title;
    QList<SeedTab> seeds = tabs;
    if (seeds.isEmpty())
        seeds.append(SeedTab{QStringLiteral("Sheet1"), {}});
    for (const SeedTab &seed : seeds) {
        SheetTab tab;
        // Only the tab made up for an empty list gets id 0. Tabs named by the test get generated
        // ids, the first one included, so a test cannot lean on 0 by accident.
        tab.sheetId = ss.tabs.empty() && tabs.isEmpty() ? 0 : newSheetId();
        tab.title = seed.title;
        tab.rowCount = seed.rowCount;
        tab.columnCount = seed.columnCount;
        tab.rowProperties.resize(size_t(tab.rowCount));
        tab.columnProperties.resize(size_t(tab.columnCount));
        ss.tabs.push_back(std::move(tab));
    }
    // The spreadsheet has to be stored before its cells are seeded, because setCells looks it up
    // again by id.
    _spreadsheets[id] = std::move(ss);
    for (const SeedTab &seed : seeds)
        if (!seed.rows.isEmpty())
            setCells(id, seed.title, QStringLiteral("A1"), seed.rows);
    return id;
}

// Enters the texts as if typed, from the anchor's top-left cell, growing the grid as needed. An
// unknown spreadsheet, tab or anchor is passed over in silence. It assigns whole cells, so an
// earlier number format on them is not kept, unlike in a write through the API.
void FakeSheets::setCells(const QString &spreadsheetId, const QString &tabTitle, const QString &anchor,
                          const QList<QStringList> &rows)
{
    Spreadsheet *ss = find(spreadsheetId);
    if (!ss)
        return;
    const auto tabIndex = findTab(*ss, tabTitle);
    const auto a1 = A1Range::parse(anchor);
    if (!tabIndex || !a1)
        return;
    SheetTab &tab = ss->tabs[size_t(*tabIndex)];
    int width = 0;
    for (const auto &row : rows)
        width = std::max(width, int(row.size()));
    growGrid(tab, a1->startRow + int(rows.size()), a1->startColumn + width);
    for (int i = 0; i < rows.size(); ++i)
        for (int j = 0; j < rows[i].size(); ++j)
            tab.cellRef(a1->startRow + i, a1->startColumn + j) = SheetCell::fromUserEntered(rows[i][j]);
}

// Acts like another person editing the sheet. With rowNumber 3 and two rows, the insertion starts
// at index 2, the old row 3 becomes row 5, and the texts go in from A3. One past the last row is
// allowed and adds at the end. The new rows take their size from the row above, except at the top.
void FakeSheets::insertRows(const QString &spreadsheetId, const QString &tabTitle, int rowNumber,
                            const QList<QStringList> &rows)
{
    Spreadsheet *ss = find(spreadsheetId);
    const auto tabIndex = ss ? findTab(*ss, tabTitle) : std::nullopt;
    if (!tabIndex || rows.isEmpty() || rowNumber < 1 || rowNumber > ss->tabs[size_t(*tabIndex)].rowCount + 1)
        return;
    insertDimension(*ss, *tabIndex, true, rowNumber - 1, int(rows.size()), rowNumber > 1);
    setCells(spreadsheetId, tabTitle, QStringLiteral("A") + QString::number(rowNumber), rows);
    committed(*ss);
}

void FakeSheets::insertColumn(const QString &spreadsheetId, const QString &tabTitle, int columnNumber,
                              int headerRow, const QString &header)
{
    Spreadsheet *ss = find(spreadsheetId);
    const auto tabIndex = ss ? findTab(*ss, tabTitle) : std::nullopt;
    if (!tabIndex || columnNumber < 1 || columnNumber > ss->tabs[size_t(*tabIndex)].columnCount + 1)
        return;
    // columnNumber counts from one: 3 inserts at index 2, and the header then goes into column C.
    // The apostrophe put before the header makes the entry plain text, so a header such as 2024 or
    // =x is not read as a number or formula.
    insertDimension(*ss, *tabIndex, false, columnNumber - 1, 1, columnNumber > 1);
    setCells(spreadsheetId, tabTitle, columnLetters(columnNumber - 1) + QString::number(headerRow),
             {{QLatin1Char('\'') + header}});
    committed(*ss);
}

// Row 5 with a count of 2 deletes the span [4, 6). A span that reaches past the grid is ignored as
// a whole, not cut to fit.
void FakeSheets::deleteRows(const QString &spreadsheetId, const QString &tabTitle, int rowNumber, int count)
{
    Spreadsheet *ss = find(spreadsheetId);
    const auto tabIndex = ss ? findTab(*ss, tabTitle) : std::nullopt;
    if (!tabIndex || count < 1 || rowNumber < 1 || rowNumber - 1 + count > ss->tabs[size_t(*tabIndex)].rowCount)
        return;
    deleteDimension(*ss, *tabIndex, true, rowNumber - 1, rowNumber - 1 + count);
    committed(*ss);
}

void FakeSheets::setNumberFormat(const QString &spreadsheetId, const QString &tabTitle, const QString &range,
                                 const QString &pattern)
{
    Spreadsheet *ss = find(spreadsheetId);
    const auto tabIndex = ss ? findTab(*ss, tabTitle) : std::nullopt;
    const auto a1 = A1Range::parse(range);
    if (!tabIndex || !a1)
        return;
    SheetTab &tab = ss->tabs[size_t(*tabIndex)];
    // An open right end means up to the last column of the grid, a single cell just its own
    // column. The growGrid call then makes sure that columnProperties reaches as far as the loop
    // below will index.
    const int c1 = a1->endColumn.value_or(a1->singleCell ? a1->startColumn + 1 : tab.columnCount);
    growGrid(tab, a1->startRow + 1, c1);
    // A range of whole columns, such as C:C, sets the format on the column, where cells written
    // later find it too. Any other range sets it cell by cell, which creates storage for cells
    // that were empty; these keep the format when a value is written.
    if (!a1->singleCell && a1->startRow == 0 && !a1->endRow) {
        for (int column = a1->startColumn; column < c1; ++column)
            tab.columnProperties[size_t(column)].numberFormat = pattern;
    } else {
        const int r1 = a1->endRow.value_or(a1->singleCell ? a1->startRow + 1 : tab.rowCount);
        for (int row = a1->startRow; row < r1; ++row)
            for (int column = a1->startColumn; column < c1; ++column)
                tab.cellRef(row, column).numberFormat = pattern;
    }
    committed(*ss);
}

// Matches the title exactly, where findTab also accepts another case, so a test that asks for the
// wrong spelling gets null. The pointer refers into the spreadsheet's list of tabs and must not be
// kept across a change.
const SheetTab *FakeSheets::tab(const QString &spreadsheetId, const QString &title) const
{
    const Spreadsheet *ss = spreadsheet(spreadsheetId);
    if (!ss)
        return nullptr;
    for (const auto &t : ss->tabs)
        if (t.title == title)
            return &t;
    return nullptr;
}

QStringList FakeSheets::tabTitles(const QString &spreadsheetId) const
{
    QStringList out;
    if (const Spreadsheet *ss = spreadsheet(spreadsheetId))
        for (const auto &t : ss->tabs)
            out.append(t.title);
    return out;
}

std::optional<int> FakeSheets::sheetId(const QString &spreadsheetId, const QString &title) const
{
    const SheetTab *t = tab(spreadsheetId, title);
    return t ? std::optional<int>(t->sheetId) : std::nullopt;
}

// Answers what a user would see in one cell, with formulas evaluated and number formats applied. A
// cell that is not stored has no format to consult, so its plain display text is used.
QString FakeSheets::displayed(const QString &spreadsheetId, const QString &tabTitle, const QString &cell) const
{
    const Spreadsheet *ss = spreadsheet(spreadsheetId);
    const auto a1 = A1Range::parse(cell);
    if (!ss || !a1)
        return {};
    const auto t = findTab(*ss, tabTitle);
    if (!t)
        return {};
    const SheetTab &tab = ss->tabs[size_t(*t)];
    const SheetCell *c = tab.cell(a1->startRow, a1->startColumn);
    const CellValue value = evaluateCell(SpreadsheetSource(*ss), *t, a1->startRow, a1->startColumn);
    return c ? shownText(tab, *c, a1->startColumn, value) : value.display();
}

// Answers what was put into the cell rather than what it shows, so a formula comes back as
// entered. The tab title must match exactly here.
QString FakeSheets::entered(const QString &spreadsheetId, const QString &tabTitle, const QString &cell) const
{
    const SheetTab *t = tab(spreadsheetId, tabTitle);
    const auto a1 = A1Range::parse(cell);
    if (!t || !a1)
        return {};
    const SheetCell *c = t->cell(a1->startRow, a1->startColumn);
    return c ? c->entered() : QString();
}

// Reads the whole tab through the same code as a formatted API read, so it is trimmed in the same
// way: rows can differ in length, and trailing empty rows are missing. That path yields only
// strings, which is why each value can be taken as one.
QList<QStringList> FakeSheets::displayedRows(const QString &spreadsheetId, const QString &tabTitle) const
{
    QList<QStringList> out;
    const Spreadsheet *ss = spreadsheet(spreadsheetId);
    if (!ss)
        return out;
    const auto t = findTab(*ss, tabTitle);
    if (!t)
        return out;
    ResolvedRange r;
    r.tab = *t;
    r.a1.sheetTitle = tabTitle;
    const json values = readValues(*ss, r, Render::Formatted, false);
    for (const auto &row : values) {
        QStringList cells;
        for (const auto &c : row)
            cells.append(QString::fromStdString(c.get<std::string>()));
        out.append(cells);
    }
    return out;
}

// The positions count from zero, as for hiddenRows. A tab that is not found gives the same empty
// list as a tab with nothing hidden.
QList<int> FakeSheets::hiddenColumns(const QString &spreadsheetId, const QString &tabTitle) const
{
    QList<int> out;
    if (const SheetTab *t = tab(spreadsheetId, tabTitle))
        for (size_t i = 0; i < t->columnProperties.size(); ++i)
            if (t->columnProperties[i].hiddenByUser)
                out.append(int(i));
    return out;
}

QList<int> FakeSheets::hiddenRows(const QString &spreadsheetId, const QString &tabTitle) const
{
    QList<int> out;
    if (const SheetTab *t = tab(spreadsheetId, tabTitle))
        for (size_t i = 0; i < t->rowProperties.size(); ++i)
            if (t->rowProperties[i].hiddenByUser)
                out.append(int(i));
    return out;
}

json FakeSheets::protectedRanges(const QString &spreadsheetId, const QString &tabTitle) const
{
    const SheetTab *t = tab(spreadsheetId, tabTitle);
    return t ? t->protectedRanges : json::array();
}

// The requests are answered as they arrived, in the order applied. Those of a failed batch do not
// appear, since they were added to the copy that was thrown away.
json FakeSheets::formattingRequests(const QString &spreadsheetId) const
{
    const Spreadsheet *ss = spreadsheet(spreadsheetId);
    return ss ? ss->formattingRequests : json::array();
}

QByteArray FakeSheets::exportBytes(const QString &spreadsheetId) const
{
    const Spreadsheet *ss = spreadsheet(spreadsheetId);
    if (!ss)
        return {};
    QByteArray out("PK\x03\x04", 4);
    out += "fake-xlsx\nspreadsheetId: " + ss->id.toUtf8() + "\ntitle: " + _drive->file(ss->id)->name.toUtf8() + "\n";
    for (const auto &t : ss->tabs) {
        out += "sheet: " + t.title.toUtf8() + "\n";
        for (const QStringList &row : displayedRows(ss->id, t.title))
            out += row.join(u'\t').toUtf8() + "\n";
    }
    return out;
}

// An empty optional means that the path is not for this service; from there on each request gets
// an answer. The authoriser, if one is set, takes the place of the plain bearer check, and it runs
// before the id is looked up, so an unauthorised caller cannot learn whether a spreadsheet exists.
std::optional<FakeResponse> FakeSheets::handle(const FakeRequest &request)
{
    const auto segments = pathSegmentsAfter(request, sheetsPrefix);
    if (!segments)
        return std::nullopt;
    if (auto refused = _authoriser ? _authoriser(request) : requireBearer(request))
        return refused;
    try {
        const QByteArray &m = request.method;
        if (segments->isEmpty()) {
            if (m == "POST")
                return create(request);
            return FakeResponse::googleError(404, QStringLiteral("Not Found"));
        }
        QString id = segments->at(0);
        QString action;
        // The action hangs on the id itself, as in ID:batchUpdate, and is split off at the last
        // colon. This is done only for a lone segment; in the longer paths the action is part of a
        // later segment.
        if (segments->size() == 1 && id.contains(u':')) {
            action = id.mid(id.lastIndexOf(u':') + 1);
            id = id.left(id.lastIndexOf(u':'));
        }
        Spreadsheet *ss = find(id);
        if (!ss)
            return FakeResponse::googleError(404, QStringLiteral("Requested entity was not found."));
        if (segments->size() == 1) {
            if (action.isEmpty() && m == "GET")
                return get(request, *ss);
            if (action == u"batchUpdate" && m == "POST")
                return batchUpdate(request, *ss);
        } else if (segments->size() == 2) {
            const QString &s = segments->at(1);
            if (s == u"values:batchGet" && m == "GET")
                return valuesBatchGet(request, *ss);
            if (s == u"values:batchUpdate" && m == "POST")
                return valuesBatchUpdate(request, *ss);
            if (s == u"values:batchClear" && m == "POST")
                return valuesBatchClear(request, *ss);
        } else if (segments->size() == 3 && segments->at(1) == u"values") {
            const QString &range = segments->at(2);
            if (m == "GET")
                return valuesGet(request, *ss, range);
            if (m == "PUT")
                return valuesUpdate(request, *ss, range);
            // A range holds colons of its own, as in A1:B2:append, so the action is recognised by
            // its ending and cut off by length: 7 characters for ":append" and 6 for ":clear".
            // What is left, here A1:B2, is the range.
            if (m == "POST" && range.endsWith(u":append"))
                return valuesAppend(request, *ss, range.chopped(7));
            if (m == "POST" && range.endsWith(u":clear"))
                return valuesClear(request, *ss, range.chopped(6));
        }
        return FakeResponse::googleError(404, QStringLiteral("Not Found"));
    } catch (const SheetError &e) {
        return FakeResponse::googleError(e.status, e.message);
    }
}

FakeResponse FakeSheets::create(const FakeRequest &request)
{
    const auto body = jsonBody(request);
    if (!body || !body->is_object())
        fail(QStringLiteral("Invalid JSON payload received."));
    const json props = body->value("properties", json::object());
    const QString title = props.contains("title") && props["title"].is_string()
                              ? QString::fromStdString(props["title"].get<std::string>())
                              : QStringLiteral("Untitled spreadsheet");
    // The spreadsheet is built up in full before Drive hears of it. A bad sheet list or a repeated
    // title fails while ss is still a local object, and so leaves no file behind.
    Spreadsheet ss;
    const json sheets = body->value("sheets", json::array());
    if (!sheets.is_array())
        fail(QStringLiteral("Invalid value at 'spreadsheet.sheets'"));
    for (const auto &sheet : sheets) {
        const json p = sheet.value("properties", json::object());
        SheetTab tab;
        // A sheet without a title is named after its position, so the second becomes Sheet2. The
        // check that follows covers these names too, and fails if an earlier sheet already took
        // that title.
        tab.title = p.contains("title") ? QString::fromStdString(p["title"].get<std::string>())
                                        : QStringLiteral("Sheet%1").arg(ss.tabs.size() + 1);
        if (titleTaken(ss, tab.title))
            fail(QStringLiteral("Invalid sheet properties: A sheet with the name \"%1\" already exists. Please enter "
                                "another name.")
                     .arg(tab.title));
        tab.sheetId = p.contains("sheetId") ? p["sheetId"].get<int>() : newSheetId();
        if (p.contains("gridProperties")) {
            tab.rowCount = p["gridProperties"].value("rowCount", tab.rowCount);
            tab.columnCount = p["gridProperties"].value("columnCount", tab.columnCount);
        }
        tab.rowProperties.resize(size_t(tab.rowCount));
        tab.columnProperties.resize(size_t(tab.columnCount));
        ss.tabs.push_back(std::move(tab));
    }
    if (ss.tabs.empty()) {
        SheetTab tab;
        tab.sheetId = 0;
        tab.title = QStringLiteral("Sheet1");
        tab.rowProperties.resize(size_t(tab.rowCount));
        tab.columnProperties.resize(size_t(tab.columnCount));
        ss.tabs.push_back(std::move(tab));
    }
    // The new file lands at the top of My Drive, as the service creates it.
    ss.id = _drive->addFile(title, QStringLiteral("root"), QString::fromLatin1(FakeDrive::spreadsheetMimeType));
    ss.title = title;
    if (props.contains("locale") && props["locale"].is_string())
        ss.locale = QString::fromStdString(props["locale"].get<std::string>());
    if (props.contains("timeZone") && props["timeZone"].is_string())
        ss.timeZone = QString::fromStdString(props["timeZone"].get<std::string>());
    // The id is copied out first because ss is moved away in the next step. Answering through
    // get() means that a fields parameter on the request also shapes the answer to a create.
    const QString id = ss.id;
    _spreadsheets[id] = std::move(ss);
    return get(request, _spreadsheets[id]);
}

FakeResponse FakeSheets::get(const FakeRequest &request, Spreadsheet &ss)
{
    const auto mask = FieldMask::parse(queryParam(request, QStringLiteral("fields")).value_or(QString()));
    if (!mask)
        fail(QStringLiteral("Request contains an invalid argument."));
    return jsonResponse(200, mask->apply(resourceOf(ss)));
}

// Builds the full resource without cell values; get() cuts it down with the field mask afterwards.
// The title is read from the Drive file, so a rename made there is seen at once. Lists such as
// merges and protected ranges are left out when empty, so readers must allow for their absence.
json FakeSheets::resourceOf(const Spreadsheet &ss) const
{
    json out;
    out["spreadsheetId"] = ss.id.toStdString();
    json props;
    props["title"] = _drive->file(ss.id)->name.toStdString();
    props["locale"] = ss.locale.toStdString();
    props["autoRecalc"] = "ON_CHANGE";
    props["timeZone"] = ss.timeZone.toStdString();
    out["properties"] = props;
    out["sheets"] = json::array();
    for (size_t i = 0; i < ss.tabs.size(); ++i) {
        const SheetTab &tab = ss.tabs[i];
        json sheet;
        sheet["properties"] = sheetPropertiesJson(tab, int(i));
        if (!tab.protectedRanges.empty())
            sheet["protectedRanges"] = tab.protectedRanges;
        if (!tab.merges.empty())
            sheet["merges"] = tab.merges;
        if (!tab.conditionalFormats.empty())
            sheet["conditionalFormats"] = tab.conditionalFormats;
        if (!tab.bandedRanges.empty())
            sheet["bandedRanges"] = tab.bandedRanges;
        out["sheets"].push_back(sheet);
    }
    out["spreadsheetUrl"] = QStringLiteral("https://docs.google.com/spreadsheets/d/%1/edit").arg(ss.id).toStdString();
    return out;
}

FakeResponse FakeSheets::valuesGet(const FakeRequest &request, Spreadsheet &ss, const QString &range)
{
    const ResolvedRange r = resolve(ss, range);
    const bool byColumns = columnsMajor(queryParam(request, QStringLiteral("majorDimension")).value_or(QString()));
    json answer = valueRange(ss, r, renderOption(request), byColumns, datesAsText(request));
    // With _readsLag set, the values vanish from the answer, which then looks like that of an
    // empty range even though the cells are stored. Only this single-range read does so; the batch
    // read still shows them.
    if (_readsLag)
        answer.erase("values");
    return jsonResponse(200, answer);
}

// The options are checked once, before any range, and apply to all of them. One range that fails
// to resolve fails the whole read. Without ranges the answer holds just the id, with no
// valueRanges member.
FakeResponse FakeSheets::valuesBatchGet(const FakeRequest &request, Spreadsheet &ss)
{
    const bool byColumns = columnsMajor(queryParam(request, QStringLiteral("majorDimension")).value_or(QString()));
    const Render render = renderOption(request);
    const bool dates = datesAsText(request);
    json out;
    out["spreadsheetId"] = ss.id.toStdString();
    const QStringList ranges = queryParams(request, QStringLiteral("ranges"));
    if (ranges.isEmpty())
        return jsonResponse(200, out);
    out["valueRanges"] = json::array();
    for (const QString &range : ranges)
        out["valueRanges"].push_back(valueRange(ss, resolve(ss, range), render, byColumns, dates));
    return jsonResponse(200, out);
}

FakeResponse FakeSheets::valuesUpdate(const FakeRequest &request, Spreadsheet &ss, const QString &range)
{
    const bool userEntered = userEnteredOption(queryParam(request, QStringLiteral("valueInputOption")).value_or(QString()));
    const auto body = jsonBody(request);
    if (!body)
        fail(QStringLiteral("Invalid JSON payload received."));
    // Both the write and its checks run on the copy, and the assignment happens only after
    // writeValues has returned. A throw in between leaves ss exactly as it was and does not touch
    // the Drive file.
    Spreadsheet copy = ss;
    const ResolvedRange r = resolve(copy, range);
    WriteResult result = writeValues(copy, r, *body, userEntered, range);
    ss = std::move(copy);
    committed(ss);
    return jsonResponse(200, result.response);
}

FakeResponse FakeSheets::valuesAppend(const FakeRequest &request, Spreadsheet &ss, const QString &range)
{
    const bool userEntered = userEnteredOption(queryParam(request, QStringLiteral("valueInputOption")).value_or(QString()));
    const QString insertOption = queryParam(request, QStringLiteral("insertDataOption")).value_or(QStringLiteral("OVERWRITE"));
    if (insertOption != u"OVERWRITE" && insertOption != u"INSERT_ROWS")
        fail(QStringLiteral("Invalid value at 'insert_data_option' (%1)").arg(insertOption));
    const auto body = jsonBody(request);
    if (!body || !body->is_object())
        fail(QStringLiteral("Invalid JSON payload received."));

    // The search for the table, any inserted rows and the write all act on this copy, so rows that
    // were pushed down are not left behind when the write itself fails.
    Spreadsheet copy = ss;
    const ResolvedRange r = resolve(copy, range);
    SheetTab &tab = copy.tabs[size_t(r.tab)];
    // The table is looked for in the range's columns (all columns from its first when the range
    // is one cell or open to the right), starting at its first row: the first non-empty row at
    // or below it begins the table, and the first empty row after that ends it.
    const int c0 = r.a1.startColumn;
    const int c1 = r.a1.singleCell || !r.a1.endColumn ? tab.columnCount : *r.a1.endColumn;
    const int searchEnd = r.a1.singleCell || !r.a1.endRow ? tab.rowCount : std::min(*r.a1.endRow, tab.rowCount);
    auto rowEmpty = [&](int row) {
        for (int col = c0; col < c1; ++col)
            if (const SheetCell *c = tab.cell(row, col); c && !c->isEmpty())
                return false;
        return true;
    };
    // No row past the storage can begin a table, so the search may end there. If it finds none,
    // tableStart stays -1, the values go to the range's own first row, and the answer has no
    // tableRange.
    const int storedRows = int(tab.rows.size());
    int tableStart = -1;
    for (int row = r.a1.startRow; row < std::min(searchEnd, storedRows); ++row)
        if (!rowEmpty(row)) {
            tableStart = row;
            break;
        }
    int writeRow = r.a1.startRow;
    json tableRange;
    if (tableStart >= 0) {
        int end = tableStart;
        // Rows beyond the storage read as empty and end the table, and so does the edge of the
        // grid. With content in rows 1 to 3 and nothing in row 4, tableStart is 0, end becomes 3,
        // and the values start in row 4.
        while (end < tab.rowCount && !rowEmpty(end))
            ++end;
        writeRow = end;
        // Narrows the reported table to the columns it uses. The two start crossed over, so the
        // first non-empty cell sets both; there is one at least, since tableStart is a row with
        // content.
        int firstCol = c1, lastCol = c0;
        for (int row = tableStart; row < end; ++row)
            for (int col = c0; col < c1; ++col)
                if (const SheetCell *c = tab.cell(row, col); c && !c->isEmpty()) {
                    firstCol = std::min(firstCol, col);
                    lastCol = std::max(lastCol, col + 1);
                }
        tableRange = formatA1(tab.title, tableStart, firstCol, end, lastCol).toStdString();
    }
    const json values = body->value("values", json::array());
    const int newRows = values.is_array() ? int(values.size()) : 0;
    // Suppose the table ends in row 3 and row 5 holds something else. Two rows appended with
    // OVERWRITE fill rows 4 and 5 and replace it; with INSERT_ROWS they push it down to row 7.
    // When the table reaches the end of the grid there is nothing to push, so the grid just grows.
    if (insertOption == u"INSERT_ROWS" && newRows > 0) {
        if (writeRow < tab.rowCount)
            insertDimension(copy, r.tab, true, writeRow, newRows, writeRow > 0);
        else
            growGrid(tab, writeRow + newRows, tab.columnCount);
    }
    // The target keeps the original start and ends, because writeValues still compares them with a
    // range given in the body. The row to write to is therefore passed separately as an override.
    ResolvedRange target = r;
    target.a1.singleCell = true; // the values go below the table whatever the range's size
    WriteResult result = writeValues(copy, target, *body, userEntered, range, writeRow);
    ss = std::move(copy);
    committed(ss);
    json out;
    out["spreadsheetId"] = ss.id.toStdString();
    if (!tableRange.is_null())
        out["tableRange"] = tableRange;
    out["updates"] = result.response;
    return jsonResponse(200, out);
}

FakeResponse FakeSheets::valuesClear(const FakeRequest &request, Spreadsheet &ss, const QString &range)
{
    Q_UNUSED(request);
    Spreadsheet copy = ss;
    const ResolvedRange r = resolve(copy, range);
    const Rect rect = bounded(copy, r);
    SheetTab &tab = copy.tabs[size_t(r.tab)];
    // Only stored cells need clearing. The loops stop at the storage, so a clear of an open range
    // does not create thousands of empty cells, while the answer still names the full range.
    for (int row = rect.r0; row < std::min<int>(rect.r1, int(tab.rows.size())); ++row)
        for (int col = rect.c0; col < std::min<int>(rect.c1, int(tab.rows[size_t(row)].size())); ++col)
            replaceValue(tab.rows[size_t(row)][size_t(col)], SheetCell{});
    ss = std::move(copy);
    committed(ss);
    json out;
    out["spreadsheetId"] = ss.id.toStdString();
    out["clearedRange"] = formatA1(tab.title, rect.r0, rect.c0, rect.r1, rect.c1).toStdString();
    return jsonResponse(200, out);
}

FakeResponse FakeSheets::valuesBatchUpdate(const FakeRequest &request, Spreadsheet &ss)
{
    const auto body = jsonBody(request);
    if (!body || !body->is_object())
        fail(QStringLiteral("Invalid JSON payload received."));
    const bool userEntered = userEnteredOption(QString::fromStdString(body->value("valueInputOption", std::string())));
    const json data = body->value("data", json::array());
    if (!data.is_array())
        fail(QStringLiteral("Invalid value at 'data'"));
    // The value ranges are written to one copy in their given order, so a later one overwrites an
    // earlier one where they overlap, and a failure in any of them discards them all.
    Spreadsheet copy = ss;
    json out;
    out["spreadsheetId"] = ss.id.toStdString();
    int rows = 0, columns = 0, cells = 0;
    std::set<int> sheets;
    json responses = json::array();
    for (const auto &item : data) {
        if (!item.is_object() || !item.contains("range") || !item["range"].is_string())
            fail(QStringLiteral("Invalid data: every value range needs a range"));
        const QString range = QString::fromStdString(item["range"].get<std::string>());
        const ResolvedRange r = resolve(copy, range);
        WriteResult result = writeValues(copy, r, item, userEntered, range);
        // Rows, columns and cells are plain sums, so a column written by two of the ranges counts
        // twice. Tabs are gathered in a set and count once each, and only if a cell was written
        // there.
        rows += result.rows;
        columns += result.columns;
        cells += result.cells;
        if (result.cells)
            sheets.insert(r.tab);
        responses.push_back(result.response);
    }
    ss = std::move(copy);
    committed(ss);
    if (rows)
        out["totalUpdatedRows"] = rows;
    if (columns)
        out["totalUpdatedColumns"] = columns;
    if (cells)
        out["totalUpdatedCells"] = cells;
    if (!sheets.empty())
        out["totalUpdatedSheets"] = int(sheets.size());
    out["responses"] = responses;
    return jsonResponse(200, out);
}

FakeResponse FakeSheets::valuesBatchClear(const FakeRequest &request, Spreadsheet &ss)
{
    const auto body = jsonBody(request);
    if (!body || !body->is_object() || !body->value("ranges", json()).is_array())
        fail(QStringLiteral("Invalid JSON payload received."));
    // As in the other writes, the copy is what makes this all or nothing: a bad second range also
    // undoes the clearing of the first.
    Spreadsheet copy = ss;
    json cleared = json::array();
    for (const auto &range : (*body)["ranges"]) {
        if (!range.is_string())
            fail(QStringLiteral("Invalid value at 'ranges'"));
        const ResolvedRange r = resolve(copy, QString::fromStdString(range.get<std::string>()));
        const Rect rect = bounded(copy, r);
        SheetTab &tab = copy.tabs[size_t(r.tab)];
        for (int row = rect.r0; row < std::min<int>(rect.r1, int(tab.rows.size())); ++row)
            for (int col = rect.c0; col < std::min<int>(rect.c1, int(tab.rows[size_t(row)].size())); ++col)
                replaceValue(tab.rows[size_t(row)][size_t(col)], SheetCell{});
        cleared.push_back(formatA1(tab.title, rect.r0, rect.c0, rect.r1, rect.c1).toStdString());
    }
    ss = std::move(copy);
    committed(ss);
    json out;
    out["spreadsheetId"] = ss.id.toStdString();
    out["clearedRanges"] = cleared;
    return jsonResponse(200, out);
}

FakeResponse FakeSheets::batchUpdate(const FakeRequest &request, Spreadsheet &ss)
{
    const auto body = jsonBody(request);
    if (!body || !body->is_object())
        fail(QStringLiteral("Invalid JSON payload received."));
    const json requests = body->value("requests", json::array());
    if (!requests.is_array())
        fail(QStringLiteral("Invalid value at 'requests'"));

    // The Drive file may have been renamed since the title was last stored. Taking its name now
    // lets the comparison at the end detect only a rename made by this batch, and keeps an old
    // title from being written back to Drive.
    ss.title = _drive->file(ss.id)->name;
    // Applied in order to a copy; the copy replaces the spreadsheet only when every request
    // succeeded, so an invalid request leaves nothing applied.
    Spreadsheet copy = ss;
    json replies = json::array();
    for (size_t i = 0; i < requests.size(); ++i) {
        const json &req = requests[i];
        if (!req.is_object() || req.size() != 1)
            fail(QStringLiteral("Invalid requests[%1]: exactly one kind of request must be set.").arg(i));
        const std::string kind = req.begin().key();
        const json &r = req.begin().value();
        // Kinds with nothing to report leave this object empty, but it is still added, so that
        // replies[i] always belongs to requests[i].
        json reply = json::object();
        try {
            if (!r.is_object())
                fail(QStringLiteral("Invalid request body"));
            if (kind == "addSheet") {
                const json p = r.value("properties", json::object());
                SheetTab tab;
                if (p.contains("title") && p["title"].is_string())
                    tab.title = QString::fromStdString(p["title"].get<std::string>());
                else
                    for (int n = int(copy.tabs.size()) + 1;; ++n)
                        if (!titleTaken(copy, QStringLiteral("Sheet%1").arg(n))) {
                            tab.title = QStringLiteral("Sheet%1").arg(n);
                            break;
                        }
                if (tab.title.isEmpty() || titleTaken(copy, tab.title))
                    fail(QStringLiteral("A sheet with the name \"%1\" already exists. Please enter another name.")
                             .arg(tab.title));
                if (p.contains("sheetId")) {
                    tab.sheetId = p["sheetId"].get<int>();
                    for (const auto &t : copy.tabs)
                        if (t.sheetId == tab.sheetId)
                            fail(QStringLiteral("A sheet with the ID %1 already exists.").arg(tab.sheetId));
                } else {
                    // This counter belongs to the fake and not to the copy, so an id drawn by a
                    // batch that later fails is not handed out again. The ids of protected and
                    // banded ranges come from the copy and are given back in that case.
                    tab.sheetId = newSheetId();
                }
                if (p.contains("gridProperties")) {
                    tab.rowCount = p["gridProperties"].value("rowCount", tab.rowCount);
                    tab.columnCount = p["gridProperties"].value("columnCount", tab.columnCount);
                }
                tab.hidden = p.value("hidden", false);
                tab.rowProperties.resize(size_t(tab.rowCount));
                tab.columnProperties.resize(size_t(tab.columnCount));
                // Without an index the tab goes to the end. An index outside the list is moved to
                // the nearest valid place, and the reply reports the place that was really used.
                const int index = std::clamp(p.value("index", int(copy.tabs.size())), 0, int(copy.tabs.size()));
                copy.tabs.insert(copy.tabs.begin() + index, tab);
                reply["addSheet"]["properties"] = sheetPropertiesJson(tab, index);
            } else if (kind == "deleteSheet") {
                const int tab = tabIndexById(copy, r.value("sheetId", json()));
                if (copy.tabs.size() == 1)
                    fail(QStringLiteral("You can't remove all the sheets in a document."));
                copy.tabs.erase(copy.tabs.begin() + tab);
            } else if (kind == "insertDimension") {
                const DimensionRange d = dimensionRange(copy, r.value("range", json()), true);
                SheetTab &tab = copy.tabs[size_t(d.tab)];
                const int count = d.rows ? tab.rowCount : tab.columnCount;
                const bool inherit = r.value("inheritFromBefore", false);
                // A start equal to the size is allowed and adds at the far end. The end index may
                // lie beyond the grid, as only the difference matters: start 10 and end 15 insert
                // five rows.
                if (d.start > count)
                    fail(QStringLiteral("Cannot insert beyond the end of the grid (start %1, size %2).").arg(d.start).arg(count));
                if (inherit && d.start == 0)
                    fail(QStringLiteral("Cannot inherit from before the first %1.")
                             .arg(d.rows ? QStringLiteral("row") : QStringLiteral("column")));
                insertDimension(copy, d.tab, d.rows, d.start, d.end - d.start, inherit);
            } else if (kind == "deleteDimension") {
                const DimensionRange d = dimensionRange(copy, r.value("range", json()), false);
                checkWithin(copy, d);
                SheetTab &tab = copy.tabs[size_t(d.tab)];
                // Only a span that covers the whole axis meets both conditions. Refusing it keeps
                // at least one row and one column on the tab.
                if (d.start == 0 && d.end == (d.rows ? tab.rowCount : tab.columnCount))
                    fail(QStringLiteral("You can't delete all the %1 on the sheet.")
                             .arg(d.rows ? QStringLiteral("rows") : QStringLiteral("columns")));
                deleteDimension(copy, d.tab, d.rows, d.start, d.end);
            } else if (kind == "deleteDuplicates") {
                checkGridRanges(copy, r.value("range", json()));
                reply["deleteDuplicates"]["duplicatesRemovedCount"] = deleteDuplicateRows(copy, r);
            } else if (kind == "moveDimension") {
                const DimensionRange d = dimensionRange(copy, r.value("source", json()), false);
                checkWithin(copy, d);
                SheetTab &tab = copy.tabs[size_t(d.tab)];
                const int count = d.rows ? tab.rowCount : tab.columnCount;
                if (!r.contains("destinationIndex") || !r["destinationIndex"].is_number_integer())
                    fail(QStringLiteral("destinationIndex is required"));
                const int dest = r["destinationIndex"].get<int>();
                if (dest < 0 || dest > count)
                    fail(QStringLiteral("destinationIndex %1 is outside the grid (size %2).").arg(dest).arg(count));
                // The edges are allowed: a destination equal to the start or the end of the span
                // passes and leaves everything in place. Anything strictly between would ask to
                // put the span inside itself.
                if (dest > d.start && dest < d.end)
                    fail(QStringLiteral("Cannot move a range into itself."));
                moveDimension(copy, d.tab, d.rows, d.start, d.end, dest);
            } else if (kind == "updateDimensionProperties") {
                const DimensionRange d = dimensionRange(copy, r.value("range", json()), false);
                checkWithin(copy, d);
                const QStringList fields = QString::fromStdString(r.value("fields", std::string())).split(u',', Qt::SkipEmptyParts);
                if (fields.isEmpty())
                    fail(QStringLiteral("At least one field must be updated; fields is empty."));
                const json p = r.value("properties", json::object());
                SheetTab &tab = copy.tabs[size_t(d.tab)];
                auto &props = d.rows ? tab.rowProperties : tab.columnProperties;
                // The mask decides what changes and the properties supply the values. A field that
                // is named but not given is reset: hiddenByUser to false and pixelSize to no size
                // of its own. A field that is given but not named is ignored.
                for (QString field : fields) {
                    field = field.trimmed();
                    const bool all = field == u"*";
                    if (!all && field != u"hiddenByUser" && field != u"pixelSize")
                        fail(QStringLiteral("Unsupported field: %1").arg(field));
                    for (int i2 = d.start; i2 < d.end; ++i2) {
                        if (all || field == u"hiddenByUser")
                            props[size_t(i2)].hiddenByUser = p.value("hiddenByUser", false);
                        if (all || field == u"pixelSize")
                            props[size_t(i2)].pixelSize = p.contains("pixelSize") ? std::optional<int>(p["pixelSize"].get<int>())
                                                                                   : std::nullopt;
                    }
                }
            } else if (kind == "updateSheetProperties") {
                const json p = r.value("properties", json::object());
                const int t = tabIndexById(copy, p.value("sheetId", json()));
                const QStringList fields = QString::fromStdString(r.value("fields", std::string())).split(u',', Qt::SkipEmptyParts);
                if (fields.isEmpty())
                    fail(QStringLiteral("At least one field must be updated; fields is empty."));
                // A move is only noted while the fields are worked through and carried out after
                // the loop. t is a position in the list, so moving the tab at once would make the
                // remaining fields change whichever tab had taken its place.
                int moveTo = -1;
                for (QString field : fields) {
                    field = field.trimmed();
                    SheetTab &tab = copy.tabs[size_t(t)];
                    const bool all = field == u"*";
                    if (all || field == u"title") {
                        const QString title = QString::fromStdString(p.value("title", std::string()));
                        if (title.isEmpty())
                            fail(QStringLiteral("The sheet title cannot be empty."));
                        if (titleTaken(copy, title, t))
                            fail(QStringLiteral("A sheet with the name \"%1\" already exists. Please enter another name.").arg(title));
                        tab.title = title;
                    }
                    if (all || field == u"index")
                        moveTo = p.contains("index") ? p["index"].get<int>() : int(copy.tabs.size());
                    if (all || field == u"hidden")
                        tab.hidden = p.value("hidden", false);
                    // If gridProperties is named as a whole but gives no rowCount, the present
                    // count is used and nothing changes. A smaller count also cuts off the stored
                    // rows past the new end, as otherwise they would come back into view when the
                    // grid grew again.
                    if (all || field == u"gridProperties.rowCount" || field == u"gridProperties") {
                        const int rows = p.value("gridProperties", json::object()).value("rowCount", tab.rowCount);
                        if (rows < 1)
                            fail(QStringLiteral("Invalid row count %1").arg(rows));
                        tab.rowCount = rows;
                        tab.rowProperties.resize(size_t(rows));
                        if (int(tab.rows.size()) > rows)
                            tab.rows.resize(size_t(rows));
                    }
                    if (all || field == u"gridProperties.columnCount" || field == u"gridProperties") {
                        const int columns = p.value("gridProperties", json::object()).value("columnCount", tab.columnCount);
                        if (columns < 1)
                            fail(QStringLiteral("Invalid column count %1").arg(columns));
                        tab.columnCount = columns;
                        tab.columnProperties.resize(size_t(columns));
                        for (auto &row : tab.rows)
                            if (int(row.size()) > columns)
                                row.resize(size_t(columns));
                    }
                    // These settings have no effect inside the fake and are kept as raw JSON for
                    // sheetPropertiesJson to hand back. One that the mask names but the properties
                    // lack is removed.
                    static const QStringList gridExtras{QStringLiteral("frozenRowCount"), QStringLiteral("frozenColumnCount"),
                                                        QStringLiteral("hideGridlines")};
                    for (const QString &extra : gridExtras)
                        if (all || field == u"gridProperties" || field == QStringLiteral("gridProperties.") + extra) {
                            const json grid = p.value("gridProperties", json::object());
                            if (grid.contains(extra.toStdString()))
                                tab.extraProperties["gridProperties"][extra.toStdString()] = grid[extra.toStdString()];
                            else if (tab.extraProperties.contains("gridProperties"))
                                tab.extraProperties["gridProperties"].erase(extra.toStdString());
                        }
                    for (const char *extra : {"tabColor", "tabColorStyle", "rightToLeft"})
                        if (all || field == QLatin1String(extra)) {
                            if (p.contains(extra))
                                tab.extraProperties[extra] = p[extra];
                            else
                                tab.extraProperties.erase(extra);
                        }
                    static const QStringList known{
                        QStringLiteral("*"), QStringLiteral("title"), QStringLiteral("index"), QStringLiteral("hidden"),
                        QStringLiteral("gridProperties"), QStringLiteral("gridProperties.rowCount"),
                        QStringLiteral("gridProperties.columnCount"), QStringLiteral("gridProperties.frozenRowCount"),
                        QStringLiteral("gridProperties.frozenColumnCount"), QStringLiteral("gridProperties.hideGridlines"),
                        QStringLiteral("tabColor"), QStringLiteral("tabColorStyle"), QStringLiteral("rightToLeft")};
                    // Comes after the branches above, none of which react to an unknown name.
                    // Changes already made for earlier fields do no harm, because the throw
                    // discards the whole copy.
                    if (!known.contains(field))
                        fail(QStringLiteral("Unsupported field: %1").arg(field));
                }
                if (moveTo >= 0) {
                    // The index counts positions before the move: moving a tab to i places it
                    // before the tab now at i; its own index or the next one change nothing.
                    const int count = int(copy.tabs.size());
                    const int target = std::clamp(moveTo, 0, count);
                    // Take the tabs A B C D with B at 1 and a requested index of 3. After B is
                    // taken out, D has moved from 3 to 2, so B goes in at 3 - 1 = 2, giving A C B
                    // D. A move to the left needs no such correction.
                    if (target != t && target != t + 1) {
                        SheetTab moved = copy.tabs[size_t(t)];
                        copy.tabs.erase(copy.tabs.begin() + t);
                        copy.tabs.insert(copy.tabs.begin() + (target > t ? target - 1 : target), moved);
                    }
                }
            } else if (kind == "addProtectedRange") {
                json pr = r.value("protectedRange", json());
                if (!pr.is_object() || !pr.contains("range") || !pr["range"].is_object())
                    fail(QStringLiteral("protectedRange.range is required"));
                checkGridRanges(copy, pr["range"]);
                if (pr.value("warningOnly", false) && pr.contains("editors"))
                    fail(QStringLiteral("A warning-only protected range cannot have editors."));
                // checkGridRanges passes over a range that has no sheetId, so this lookup is also
                // what refuses one: the missing member reads as null and fails as an unknown tab.
                const int t = tabIndexById(copy, pr["range"]["sheetId"]);
                if (pr.contains("protectedRangeId")) {
                    // As the service documents: an id of a range that already exists is an error.
                    const int id = pr["protectedRangeId"].get<int>();
                    for (const auto &other : copy.tabs)
                        for (const auto &existing : other.protectedRanges)
                            if (existing.value("protectedRangeId", -1) == id)
                                fail(QStringLiteral("A protected range with ID %1 already exists.").arg(id));
                } else {
                    // Numbered only after the checks above, and before the range is stored and
                    // echoed, so that both carry the id a client needs for a later
                    // deleteProtectedRange.
                    pr["protectedRangeId"] = copy.nextProtectedRangeId++;
                }
                copy.tabs[size_t(t)].protectedRanges.push_back(pr);
                reply["addProtectedRange"]["protectedRange"] = pr;
            } else if (kind == "deleteProtectedRange") {
                // The two defaults differ on purpose: -1 for the request and -2 for a stored
                // range. A request without an id therefore cannot match a range that has none.
                const int id = r.value("protectedRangeId", -1);
                bool found = false;
                for (auto &tab : copy.tabs)
                    for (size_t k = 0; k < tab.protectedRanges.size(); ++k)
                        if (tab.protectedRanges[k].value("protectedRangeId", -2) == id) {
                            tab.protectedRanges.erase(k);
                            found = true;
                            break;
                        }
                if (!found)
                    fail(QStringLiteral("No protected range with id: %1").arg(id));
            } else if (kind == "updateSpreadsheetProperties") {
                const QStringList fields = QString::fromStdString(r.value("fields", std::string())).split(u',', Qt::SkipEmptyParts);
                if (fields.isEmpty())
                    fail(QStringLiteral("At least one field must be updated; fields is empty."));
                const json p = r.value("properties", json::object());
                for (const QString &field : fields) {
                    const QString f = field.trimmed();
                    if (f == u"title" && p.contains("title"))
                        copy.title = QString::fromStdString(p["title"].get<std::string>());
                    else if (f == u"locale" && p.contains("locale"))
                        copy.locale = QString::fromStdString(p["locale"].get<std::string>());
                    else if (f == u"timeZone" && p.contains("timeZone"))
                        copy.timeZone = QString::fromStdString(p["timeZone"].get<std::string>());
                }
                // Any field other than these three changes nothing in the fake. The request is
                // recorded in full all the same, so a test can still see what was asked.
                copy.formattingRequests.push_back(req);
            } else if (formattingKinds.count(kind)) {
                checkGridRanges(copy, r);
                if (kind == "mergeCells") {
                    // Merges lying wholly inside the new one are absorbed; one that sticks out
                    // of it cannot be merged over.
                    const json range = r.value("range", json::object());
                    const int t = tabIndexById(copy, range.value("sheetId", json()));
                    json kept = json::array();
                    for (const auto &m : copy.tabs[size_t(t)].merges) {
                        // Merging A1:C3 drops an existing merge of A1:B2, which lies wholly
                        // inside. One of C3:D4 overlaps but sticks out, so the request fails.
                        // Merges that do not overlap are kept.
                        if (!intersects(m, range)) {
                            kept.push_back(m);
                            continue;
                        }
                        if (!contains(range, m))
                            fail(QStringLiteral("You must select all cells in a merged region to merge or unmerge them."));
                    }
                    kept.push_back(range);
                    copy.tabs[size_t(t)].merges = kept;
                } else if (kind == "unmergeCells") {
                    const json range = r.value("range", json::object());
                    const int t = tabIndexById(copy, range.value("sheetId", json()));
                    json kept = json::array();
                    // Each merge that the range overlaps is dissolved as a whole, even if part of
                    // it lies outside the range. A range that overlaps none leaves the list
                    // unchanged and is no error.
                    for (const auto &m : copy.tabs[size_t(t)].merges)
                        if (!intersects(m, range))
                            kept.push_back(m);
                    copy.tabs[size_t(t)].merges = kept;
                } else if (kind == "addBanding") {
                    json banded = r.value("bandedRange", json::object());
                    const json range = banded.value("range", json::object());
                    const int t = tabIndexById(copy, range.value("sheetId", json()));
                    for (const auto &b : copy.tabs[size_t(t)].bandedRanges)
                        if (intersects(b.value("range", json::object()), range))
                            fail(QStringLiteral("You cannot add alternating colors to a range that already has alternating colors."));
                    // Written over any id the request brought along, so ids of banded ranges come
                    // only from this counter. The reply returns the stored form, which is how a
                    // client learns the id.
                    banded["bandedRangeId"] = copy.nextBandedRangeId++;
                    copy.tabs[size_t(t)].bandedRanges.push_back(banded);
                    reply["addBanding"]["bandedRange"] = banded;
                } else if (kind == "deleteBanding") {
                    const int id = r.value("bandedRangeId", -1);
                    bool found = false;
                    for (auto &tab : copy.tabs)
                        for (size_t k = 0; k < tab.bandedRanges.size() && !found; ++k)
                            if (tab.bandedRanges[k].value("bandedRangeId", -2) == id) {
                                tab.bandedRanges.erase(k);
                                found = true;
                            }
                    if (!found)
                        fail(QStringLiteral("No banded range with id: %1").arg(id));
                } else if (kind == "deleteConditionalFormatRule" || kind == "updateConditionalFormatRule") {
                    const int t = tabIndexById(copy, r.value("sheetId", json()));
                    auto &list = copy.tabs[size_t(t)].conditionalFormats;
                    // The default of -1 makes a request without an index fail in the same way as
                    // one past the end of the list.
                    const int at = r.value("index", -1);
                    if (at < 0 || at >= int(list.size()))
                        fail(QStringLiteral("No conditional format on sheet %1 at index %2").arg(copy.tabs[size_t(t)].sheetId).arg(at));
                    if (kind == "deleteConditionalFormatRule")
                        list.erase(size_t(at));
                    else if (r.contains("rule"))
                        list[size_t(at)] = r["rule"];
                } else if (kind == "addConditionalFormatRule") {
                    const json rule = r.value("rule", json::object());
                    const json ranges = rule.value("ranges", json::array());
                    if (ranges.empty())
                        fail(QStringLiteral("A conditional format rule needs at least one range."));
                    // A rule is stored on the tab of its first range. It goes to the front unless
                    // an index is given, which shifts the rules behind it and so changes the
                    // indexes that later update and delete requests must use.
                    const int t = tabIndexById(copy, ranges[0].value("sheetId", json()));
                    auto &list = copy.tabs[size_t(t)].conditionalFormats;
                    const int at = std::clamp(r.value("index", 0), 0, int(list.size()));
                    list.insert(list.begin() + at, rule);
                } else if (kind == "updateCells") {
                    updateCells(copy, r);
                }
                // Reached only when the checks and any change above went through. Nothing else
                // reads the record back while requests are applied; it is there for
                // formattingRequests().
                copy.formattingRequests.push_back(req);
            } else {
                throw SheetError{400, QStringLiteral("Invalid JSON payload received. Unknown name \"%1\" at 'requests[%2]': "
                                                     "Cannot find field.")
                                          .arg(QString::fromStdString(kind))
                                          .arg(i)};
            }
        } catch (const SheetError &e) {
            // The message for an unknown kind already names the position of the request, so it
            // goes on unchanged. Other failures get the index and kind put in front, as in
            // "Invalid requests[2].deleteSheet: ...".
            if (e.message.startsWith(QLatin1String("Invalid JSON payload")))
                throw;
            throw SheetError{e.status, QStringLiteral("Invalid requests[%1].%2: %3").arg(i).arg(QString::fromStdString(kind), e.message)};
        } catch (const json::exception &e) {
            // Values of the wrong JSON type, such as a text where get<int>() expects a number,
            // surface as exceptions of the JSON library. They become a 400 here, because handle()
            // catches only SheetError.
            throw SheetError{400, QStringLiteral("Invalid requests[%1].%2: %3").arg(i).arg(QString::fromStdString(kind), QString::fromUtf8(e.what()))};
        }
        replies.push_back(reply);
    }
    // Has to be worked out before the copy is moved into ss, since afterwards the old title is
    // gone. Drive is renamed only now, when no request can fail any more.
    const bool renamed = copy.title != ss.title;
    ss = std::move(copy);
    if (renamed)
        _drive->setName(ss.id, ss.title); // the spreadsheet's title is its Drive file's name
    committed(ss);
    json out;
    out["spreadsheetId"] = ss.id.toStdString();
    out["replies"] = replies;
    // Built after the swap and the rename, because resourceOf takes the title from the Drive file
    // and would otherwise answer the old one.
    if (body->value("includeSpreadsheetInResponse", false))
        out["updatedSpreadsheet"] = resourceOf(ss);
    return jsonResponse(200, out);
}

} // namespace pq::fake
