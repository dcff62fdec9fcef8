#pragma once
// The app's only client of Google Sheets: reads and writes cell values by rows and changes the
// structure of tabs. Callers hold it through the provider graph only: the onboarding demo
// substitutes an in-memory implementation.
//
// Values are always written as USER_ENTERED (a text that looks like a number, a date or a
// formula is read as if the user had typed it; callers that write free text protect it where
// they build the rows) and read by rows as the values the cells hold: a number whatever its
// format (a figure typed "$1.50" reads "1.5"), a date or time as the text it shows. Row and column
// numbers are 1-based unless stated. Empty inputs (no rows, no values, an empty map or op
// list) send nothing. Nothing is retried or caught: API errors (ApiException with the HTTP
// status and the server's message) and transport errors reach the caller.
//
// g++ 12: pass every argument as a named value of the exact parameter type (std::move it);
// a converted or braced temporary passed to a coroutine is destroyed twice.
#include "core/cashbook_styling.h"
#include "core/sheet_dimension_op.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

namespace pq {

// One cell: a QString, a number (double or integer), a bool, or empty (a null QVariant, sent
// as an empty cell). Reads yield QStrings: texts as they are, numbers in their plain digits
// (cellNumberText: "1234.5", "3"), booleans as "TRUE" / "FALSE", dates as shown.
using SheetValue = QVariant;
using SheetRow = QList<SheetValue>;
using SheetRows = QList<SheetRow>;

// One range of a batched read: the cell part ("A2:H") of a tab.
struct SheetRangeRequest
{
    QString range;
    QString tabTitle;
    bool operator==(const SheetRangeRequest &) const = default;
};

struct SheetTab
{
    int index = 0; // 0-based position among the tabs
    int sheetId = 0;
    QString title;
    bool operator==(const SheetTab &) const = default;
};

// Tab title → sheet id.
using SheetTabIds = QMap<QString, int>;

// One cell of a batched write.
struct SheetCellWrite
{
    QString tabTitle;
    int column = 1;
    int row = 1;
    SheetValue value;
};

class SheetsService
{
public:
    virtual ~SheetsService() = default;

    // Appends one row after the table that holds the anchor cell (rows are inserted).
    virtual QCoro::Task<> appendRow(SheetRow row, QString spreadsheetId, QString tabTitle,
                                    QString anchorCell = QStringLiteral("A1")) = 0;
    // The rows after the same table, in one request: all of them land, or none.
    virtual QCoro::Task<> appendRows(SheetRows rows, QString spreadsheetId, QString tabTitle,
                                     QString anchorCell = QStringLiteral("A1")) = 0;
    // Writes the row from column A of the given row.
    virtual QCoro::Task<> updateRow(SheetRow row, int rowNumber, QString spreadsheetId, QString tabTitle) = 0;
    virtual QCoro::Task<> writeHeaderCell(int column, int row, QString spreadsheetId, QString tabTitle,
                                          QString text) = 0;
    // Writes the block with its top-left cell at (startColumn, startRow); the range is as wide
    // as the longest row (at least one column).
    virtual QCoro::Task<> writeRange(QString spreadsheetId, int startColumn, int startRow, QString tabTitle,
                                     SheetRows rows) = 0;
    // Inserts a row at sheet row rowNumber of the tab (the rows from there move down) holding
    // the texts from column A, kept as text (never read as a formula or number), in one request.
    virtual QCoro::Task<> insertTextRow(QStringList texts, int rowNumber, int sheetId, QString spreadsheetId,
                                        QString tabTitle) = 0;
    // Inserts a column at sheet column `column` of the tab (the columns from there move right;
    // it takes the format of the one before) holding the text, kept as text, in its header row,
    // in one request: the column lands with its title or not at all. With a claim id the same
    // request protects the new title cell (warning only) under that id; the service refuses an
    // id that is already taken (400), so of two inserts claiming one id only the first lands.
    virtual QCoro::Task<> insertTextColumn(QString text, int column, int headerRow, int sheetId, QString spreadsheetId,
                                           QString tabTitle, std::optional<int> claimId) = 0;
    // Writes the values down column A from row 2, one per row.
    virtual QCoro::Task<> overwriteColumnA(QString spreadsheetId, QStringList values, QString tabTitle) = 0;
    // Writes each row from column A of its row number, in the list's order, in one request.
    virtual QCoro::Task<> batchUpdateRows(QList<std::pair<int, SheetRow>> rowsByNumber, QString spreadsheetId,
                                          QString tabTitle) = 0;
    // Writes every cell, over any number of tabs, in one request: all of them land, or none.
    virtual QCoro::Task<> writeCells(QList<SheetCellWrite> cells, QString spreadsheetId) = 0;
    // Clears columns A to lastColumn from firstRow to the end of the tab.
    virtual QCoro::Task<> clearFromRow(int lastColumn, int firstRow, QString spreadsheetId, QString tabTitle) = 0;

    // The rows of the cell part ("A2:H") of the tab; an empty list when the range has none.
    virtual QCoro::Task<SheetRows> getRows(QString cellRange, QString spreadsheetId, QString tabTitle) = 0;
    // One row list per request, in the same order; a range the answer lacks yields an empty list.
    virtual QCoro::Task<QList<SheetRows>> batchGetRows(QList<SheetRangeRequest> requests, QString spreadsheetId) = 0;

    virtual QCoro::Task<SheetTabIds> getTabIds(QString spreadsheetId) = 0;
    virtual QCoro::Task<QList<SheetTab>> getTabOrder(QString spreadsheetId) = 0;
    // Tab title → the column count of its grid.
    virtual QCoro::Task<QMap<QString, int>> getTabColumnCounts(QString spreadsheetId) = 0;
    // Sheet id → new 0-based index, applied in the list's order in one batch.
    virtual QCoro::Task<> setTabIndices(QList<std::pair<int, int>> indexBySheetId, QString spreadsheetId) = 0;

    // Adds the tab (with the headers in headerRowNumber) unless its title is in `existing`.
    // `existing` is not updated: read the tab ids again for the new sheet id. With headers, a
    // tab of that title added elsewhere meanwhile is taken as is (its headers written again);
    // without, that fails with the server's "already exists".
    virtual QCoro::Task<> ensureTab(SheetTabIds existing, QStringList headers, QString spreadsheetId,
                                    QString tabTitle, int headerRowNumber = 1) = 0;
    // A new spreadsheet at the top of My Drive (move it with DriveService::moveNewFileToFolder);
    // no tab titles gives one tab "Sheet1". Yields its id.
    virtual QCoro::Task<QString> createSpreadsheet(QStringList tabTitles, QString title) = 0;
    virtual QCoro::Task<> deleteTab(int sheetId, QString spreadsheetId) = 0;
    // rowIndex is 0-based.
    virtual QCoro::Task<> deleteRow(int rowIndex, int sheetId, QString spreadsheetId) = 0;
    virtual QCoro::Task<> renameTab(int sheetId, QString spreadsheetId, QString newTitle) = 0;
    // Protects the header row with a warning (editing stays possible).
    virtual QCoro::Task<> protectHeaderRow(int headerRow, int sheetId, QString spreadsheetId) = 0;
    // Hides columns firstColumn..lastColumn (inclusive); nothing when lastColumn < firstColumn.
    virtual QCoro::Task<> setColumnsHidden(int lastColumn, int sheetId, QString spreadsheetId, int firstColumn) = 0;
    // All ops in one batch, in list order.
    virtual QCoro::Task<> applyStructuralOps(QList<SheetDimensionOp> ops, QString spreadsheetId) = 0;
    // Turns the styling operations into one batch update per tab (tabs in order of first
    // appearance), sent at the same time; fails with the first failed batch once all are
    // answered (the others stay applied). The accent colour only tints banded rows.
    virtual QCoro::Task<> applyCashbookStyling(QColor accent, std::vector<CashbookStyleOp> ops,
                                               QString spreadsheetId) = 0;
};

} // namespace pq
