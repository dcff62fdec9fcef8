#pragma once
// SheetsService over the Sheets v4 REST API, through the authorised HTTP client. Keeps no
// state besides the client, the tab properties an operation's read snapshot holds, and which
// tabs' header rows it has already checked.
#include "services/google/google_api_call.h"
#include "services/google/read_snapshot.h"
#include "services/google/sheets_service.h"

#include <QFuture>
#include <QHash>
#include <QSet>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace pq {

class GoogleSheetsService : public SheetsService
{
public:
    // The description of the warning-only protection of header rows.
    static const QString headerProtectionDescription;

    // apiBase: the Sheets API origin ("https://sheets.googleapis.com"; a loopback fake in tests).
    GoogleSheetsService(AuthenticatedHttpClient &http, QUrl apiBase);

    // While the snapshot is open, the tab look-ups (ids, order, column counts) of a spreadsheet
    // share one read of its tab properties, until this service writes to it.
    void setReadSnapshot(std::shared_ptr<ReadSnapshot> snapshot) { _snapshot = std::move(snapshot); }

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

    // Cell values as the API's JSON: texts, numbers and booleans as such, a null QVariant as
    // null (which the API skips, leaving the cell as it is).
    static nlohmann::ordered_json rowsJson(const SheetRows &rows);
    static SheetRows rowsFromJson(const nlohmann::json &values);

protected:
    // One spreadsheets.batchUpdate with the given requests, in order. For the styling
    // operations that subclasses add.
    QCoro::Task<> sendBatchUpdate(QString spreadsheetId, nlohmann::ordered_json requests);

private:
    QUrl spreadsheetUrl(const QString &spreadsheetId, const QByteArray &suffix, const QueryItems &query) const;
    QUrl valuesUrl(const QString &spreadsheetId, const QString &range, const QByteArray &method,
                   const QueryItems &query) const;
    QCoro::Task<nlohmann::json> send(HttpRequest request);
    QCoro::Task<> updateValues(QString spreadsheetId, QString range, SheetRows rows);
    QCoro::Task<> appendValues(QString spreadsheetId, QString range, SheetRows rows);
    QCoro::Task<nlohmann::json> getSheetProperties(QString spreadsheetId, QString fields);
    QCoro::Task<nlohmann::json> fetchSheetProperties(QString spreadsheetId, QString fields);
    static QString headerKey(const QString &spreadsheetId, const QString &tabTitle);
    // Once per tab and service: puts the header back where a tab lacks it.
    QCoro::Task<> ensureHeaderRow(int sheetId, QStringList headers, QString spreadsheetId, QString tabTitle,
                                  int headerRowNumber);
    QCoro::Task<bool> repairHeaderRow(int sheetId, QStringList headers, QString spreadsheetId, QString tabTitle,
                                      int headerRowNumber);

    AuthenticatedHttpClient &_http;
    QUrl _apiBase;
    std::shared_ptr<ReadSnapshot> _snapshot;
    QSet<QString> _checkedHeaders;
    QHash<QString, QFuture<bool>> _headerChecks;
};

} // namespace pq
