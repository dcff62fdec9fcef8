#pragma once
// Sheets over in-memory spreadsheets, for the example workspace of the demos. Tabs keep the
// order they were added in (changed only by setTabIndices and deleteTab); a tab is a list of
// rows of any length; rows are appended after the last stored row whatever the anchor cell.
// It makes no network request at all.
//
// Reads answer the values the cells hold, as the Google client does: texts (a leading
// apostrophe that kept typed text as text is not part of the value), numbers in their
// shortest form, TRUE/FALSE, "" for an empty cell. Cells hold what was written (no format
// ever applies) and formulas are not evaluated.
//
// Lenient (the demo): reads of a missing spreadsheet or tab answer nothing and writes create
// what they need. Strict (tests): a read of a missing tab, a write to a missing spreadsheet,
// ensureTab of a title that exists and a rename onto a title in use fail with StateError.
// batchGetRows and setTabIndices fail on a missing tab in both modes.
#include "services/google/sheets_service.h"

#include <optional>
#include <vector>

namespace pq {

// The parsed form of a cell range without a tab name ("A2:H", "B3"). A part the text does not
// give (or a piece that is not capital letters followed by digits) is absent.
struct ParsedA1Range
{
    std::optional<int> startColumn;
    std::optional<int> startRow;
    std::optional<int> endColumn;
    std::optional<int> endRow;

    static ParsedA1Range parse(const QString &range);
    bool operator==(const ParsedA1Range &) const = default;
};

class DemoSheetsService final : public SheetsService
{
public:
    enum class Mode { lenient, strict };

    explicit DemoSheetsService(Mode mode = Mode::lenient);

    QCoro::Task<> appendRow(SheetRow row, QString spreadsheetId, QString tabTitle,
                            QString anchorCell = QStringLiteral("A1")) override;
    QCoro::Task<> appendRows(SheetRows rows, QString spreadsheetId, QString tabTitle,
                             QString anchorCell = QStringLiteral("A1")) override;
    QCoro::Task<> updateRow(SheetRow row, int rowNumber, QString spreadsheetId, QString tabTitle) override;
    QCoro::Task<> writeHeaderCell(int column, int row, QString spreadsheetId, QString tabTitle, QString text) override;
    QCoro::Task<> writeRange(QString spreadsheetId, int startColumn, int startRow, QString tabTitle,
                             SheetRows rows) override;
    QCoro::Task<> insertTextRow(QStringList texts, int rowNumber, int sheetId, QString spreadsheetId,
                                QString tabTitle) override;
    QCoro::Task<> insertTextColumn(QString text, int column, int headerRow, int sheetId, QString spreadsheetId,
                                   QString tabTitle, std::optional<int> claimId) override;
    QCoro::Task<> overwriteColumnA(QString spreadsheetId, QStringList values, QString tabTitle) override;
    QCoro::Task<> batchUpdateRows(QList<std::pair<int, SheetRow>> rowsByNumber, QString spreadsheetId,
                                  QString tabTitle) override;
    QCoro::Task<> writeCells(QList<SheetCellWrite> cells, QString spreadsheetId) override;
    QCoro::Task<> clearFromRow(int lastColumn, int firstRow, QString spreadsheetId, QString tabTitle) override;
    QCoro::Task<SheetRows> getRows(QString cellRange, QString spreadsheetId, QString tabTitle) override;
    QCoro::Task<QList<SheetRows>> batchGetRows(QList<SheetRangeRequest> requests, QString spreadsheetId) override;
    QCoro::Task<SheetTabIds> getTabIds(QString spreadsheetId) override;
    QCoro::Task<QList<SheetTab>> getTabOrder(QString spreadsheetId) override;
    QCoro::Task<QMap<QString, int>> getTabColumnCounts(QString spreadsheetId) override;
    QCoro::Task<> setTabIndices(QList<std::pair<int, int>> indexBySheetId, QString spreadsheetId) override;
    QCoro::Task<> ensureTab(SheetTabIds existing, QStringList headers, QString spreadsheetId, QString tabTitle,
                            int headerRowNumber = 1) override;
    QCoro::Task<QString> createSpreadsheet(QStringList tabTitles, QString title) override;
    QCoro::Task<> deleteTab(int sheetId, QString spreadsheetId) override;
    QCoro::Task<> deleteRow(int rowIndex, int sheetId, QString spreadsheetId) override;
    QCoro::Task<> renameTab(int sheetId, QString spreadsheetId, QString newTitle) override;
    QCoro::Task<> protectHeaderRow(int headerRow, int sheetId, QString spreadsheetId) override;
    QCoro::Task<> setColumnsHidden(int lastColumn, int sheetId, QString spreadsheetId, int firstColumn) override;
    QCoro::Task<> applyStructuralOps(QList<SheetDimensionOp> ops, QString spreadsheetId) override;
    QCoro::Task<> applyCashbookStyling(QColor accent, std::vector<CashbookStyleOp> ops,
                                       QString spreadsheetId) override;

    // The stored cells of a tab as written (nothing when it is missing), for tests.
    std::optional<SheetRows> storedRows(const QString &spreadsheetId, const QString &tabTitle) const;
    QStringList spreadsheetIds() const;

private:
    struct Tab
    {
        QString title;
        int sheetId = 0;
        SheetRows rows;
    };
    struct Spreadsheet
    {
        QString id;
        QList<Tab> tabs;
    };

    Spreadsheet *spreadsheet(const QString &id);
    const Spreadsheet *spreadsheet(const QString &id) const;
    Tab *tab(const QString &spreadsheetId, const QString &title);
    Tab *tabById(Spreadsheet &spreadsheet, int sheetId);
    // A tab that writes go to: created with its spreadsheet when missing (strict: a missing
    // spreadsheet fails).
    Tab &tabToWrite(const QString &spreadsheetId, const QString &title);
    Spreadsheet &spreadsheetToWrite(const QString &id);
    static void padRows(Tab &tab, int count);
    static SheetRows window(const Tab &tab, const ParsedA1Range &range);

    Mode _mode;
    std::vector<Spreadsheet> _spreadsheets;
    int _nextSpreadsheetId = 0;
    int _nextSheetId = 0;
};

} // namespace pq
