#pragma once
// The fake Sheets v4: spreadsheets that are also files of the fake Drive, with tabs (sheet id,
// title, index, grid size, hidden rows and columns, protected ranges), cells holding what
// USER_ENTERED made of the typed values (with the number format typing gives them), values
// reads that answer what the spreadsheet displays (or, asked, the values unformatted), append
// after the table, and batch updates applied in order, all or nothing.
// Formatting requests are kept as they arrived (not interpreted) so tests can assert them.
#include "fake_drive.h"
#include "sheet_values.h"

#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace pq::fake {

struct SheetDimensionProperties
{
    bool hiddenByUser = false;
    std::optional<int> pixelSize;
    // Columns only: the number format of every cell of the column without one of its own (a
    // whole column formatted as currency), moved with the column and taken by one inserted
    // beside it.
    QString numberFormat;
    bool operator==(const SheetDimensionProperties &) const = default;
};

struct SheetTab
{
    int sheetId = 0;
    QString title;
    int rowCount = 1000;
    int columnCount = 26;
    bool hidden = false;
    nlohmann::ordered_json extraProperties = nlohmann::ordered_json::object(); // tabColor, frozen counts, ...
    std::vector<std::vector<SheetCell>> rows; // may be shorter than rowCount; rows shorter than columnCount
    std::vector<SheetDimensionProperties> rowProperties;    // rowCount entries
    std::vector<SheetDimensionProperties> columnProperties; // columnCount entries
    nlohmann::ordered_json protectedRanges = nlohmann::ordered_json::array();
    nlohmann::ordered_json merges = nlohmann::ordered_json::array();
    nlohmann::ordered_json bandedRanges = nlohmann::ordered_json::array();
    nlohmann::ordered_json conditionalFormats = nlohmann::ordered_json::array();

    const SheetCell *cell(int row, int column) const;
    SheetCell &cellRef(int row, int column); // grows the storage, not the grid
};

struct Spreadsheet
{
    QString id;
    QString title;
    QString locale = QStringLiteral("en_US");
    QString timeZone = QStringLiteral("Etc/GMT");
    std::vector<SheetTab> tabs; // in index order
    // Formatting requests of batch updates, each as it arrived ({"repeatCell":{…}}), in order.
    nlohmann::ordered_json formattingRequests = nlohmann::ordered_json::array();
    int nextProtectedRangeId = 1000001;
    int nextBandedRangeId = 2000001;
};

class FakeSheets : public FakeService
{
public:
    explicit FakeSheets(std::shared_ptr<FakeDrive> drive);

    std::optional<FakeResponse> handle(const FakeRequest &request) override;

    using Authoriser = FakeDrive::Authoriser;
    void setAuthoriser(Authoriser authoriser) { _authoriser = std::move(authoriser); }

    // Seeding. Rows are typed into the tab from A1 as USER_ENTERED values.
    struct SeedTab
    {
        QString title;
        QList<QStringList> rows;
        int rowCount = 1000;
        int columnCount = 26;
    };
    // Creates the spreadsheet in the Drive folder (no tabs: one "Sheet1").
    QString addSpreadsheet(const QString &title, const QList<SeedTab> &tabs = {},
                           const QString &parent = QStringLiteral("root"));
    // Types rows into the tab from the anchor cell ("B4"), growing the grid when needed.
    void setCells(const QString &spreadsheetId, const QString &tabTitle, const QString &anchor,
                  const QList<QStringList> &rows);

    // Another device's edits, applied at once as the service would apply its batch update:
    // inserts rows typed as USER_ENTERED before the 1-based row number (rows below move down),
    // or deletes count rows from the row number (rows below move up). Nothing when the
    // spreadsheet, the tab or the rows do not exist.
    void insertRows(const QString &spreadsheetId, const QString &tabTitle, int rowNumber,
                    const QList<QStringList> &rows);
    void deleteRows(const QString &spreadsheetId, const QString &tabTitle, int rowNumber, int count = 1);
    // Inserts a column before the 1-based column number (columns from there move right) whose
    // cell in the header row holds the header as text.
    void insertColumn(const QString &spreadsheetId, const QString &tabTitle, int columnNumber, int headerRow,
                      const QString &header);

    // The user gives cells a number format pattern ("$#,##0.00"), as Format > Number does:
    // whole columns ("E:E") or the cells of a range ("E2:E5"). The format stays when values are
    // written or cleared; reads show numbers in it, unformatted reads ignore it.
    void setNumberFormat(const QString &spreadsheetId, const QString &tabTitle, const QString &range,
                         const QString &pattern);

    // Inspection (nothing / empty when the spreadsheet or tab does not exist). Pointers stay
    // valid only until the next request changes the spreadsheet.
    const Spreadsheet *spreadsheet(const QString &id) const;
    const SheetTab *tab(const QString &spreadsheetId, const QString &title) const;
    QStringList tabTitles(const QString &spreadsheetId) const; // in index order
    std::optional<int> sheetId(const QString &spreadsheetId, const QString &title) const;
    QString displayed(const QString &spreadsheetId, const QString &tabTitle, const QString &cell) const;
    QString entered(const QString &spreadsheetId, const QString &tabTitle, const QString &cell) const;
    // The whole tab as values.get shows it (trailing empty cells and rows trimmed).
    QList<QStringList> displayedRows(const QString &spreadsheetId, const QString &tabTitle) const;
    QList<int> hiddenColumns(const QString &spreadsheetId, const QString &tabTitle) const; // 0-based
    QList<int> hiddenRows(const QString &spreadsheetId, const QString &tabTitle) const;
    nlohmann::ordered_json protectedRanges(const QString &spreadsheetId, const QString &tabTitle) const;
    nlohmann::ordered_json formattingRequests(const QString &spreadsheetId) const;

    // While set, values reads answer without any cells, as a replica that has not caught up
    // with the writes yet.
    void setReadsLag(bool lag) { _readsLag = lag; }

    // The bytes an xlsx export yields: a zip signature, then a text that names the spreadsheet
    // and lists each tab's displayed rows.
    QByteArray exportBytes(const QString &spreadsheetId) const;

private:
    Spreadsheet *find(const QString &id);
    FakeResponse create(const FakeRequest &request);
    FakeResponse get(const FakeRequest &request, Spreadsheet &ss);
    // The spreadsheet resource as a full GET answers it.
    nlohmann::ordered_json resourceOf(const Spreadsheet &ss) const;
    FakeResponse batchUpdate(const FakeRequest &request, Spreadsheet &ss);
    FakeResponse valuesGet(const FakeRequest &request, Spreadsheet &ss, const QString &range);
    FakeResponse valuesBatchGet(const FakeRequest &request, Spreadsheet &ss);
    FakeResponse valuesUpdate(const FakeRequest &request, Spreadsheet &ss, const QString &range);
    FakeResponse valuesAppend(const FakeRequest &request, Spreadsheet &ss, const QString &range);
    FakeResponse valuesClear(const FakeRequest &request, Spreadsheet &ss, const QString &range);
    FakeResponse valuesBatchUpdate(const FakeRequest &request, Spreadsheet &ss);
    FakeResponse valuesBatchClear(const FakeRequest &request, Spreadsheet &ss);

    int newSheetId();
    void committed(Spreadsheet &ss);

    std::shared_ptr<FakeDrive> _drive;
    Authoriser _authoriser;
    std::map<QString, Spreadsheet> _spreadsheets;
    quint32 _sheetIdSeed = 20250107;
    bool _readsLag = false;
};

} // namespace pq::fake
