#include "services/google/google_sheets_service.h"

#include "base/endpoint_url.h"
#include "base/exceptions.h"
#include "base/join_tasks.h"
#include "base/utf8.h"
#include "core/a1_range.h"
#include "core/number_text.h"
#include "core/sheet_columns.h"

#include "base/shared_task.h"

#include <QRandomGenerator>

#include <algorithm>
#include <limits>

namespace pq {

namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

ordered_json cellJson(const SheetValue &value)
{
    if (value.isNull() || !value.isValid())
        return nullptr;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
        return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    default:
        return utf8(value.toString());
    }
}

// One cell of an unformatted read, as the text its readers parse: a number in its plain
// digits whatever format the spreadsheet shows it in ("$1.50", "1,234.50"), a boolean as the
// spreadsheet writes it.
SheetValue cellFromJson(const json &value)
{
    if (value.is_string()) {
        // Straight from the parsed text: a year tab holds tens of thousands of cells.
        const std::string &text = value.get_ref<const std::string &>();
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    if (value.is_number_unsigned())
        return QString::number(value.get<quint64>());
    if (value.is_number())
        return cellNumberText(value.get<double>());
    return SheetValue();
}

// Reads ask for the values the cells hold, not their display: a figure typed as "$1.50" or
// shown with a thousands separator reads as its number. Dates and times still come as the
// text the cell shows, which is what the date readers parse.
QueryItems valueReadOptions()
{
    return {{QStringLiteral("valueRenderOption"), QStringLiteral("UNFORMATTED_VALUE")},
            {QStringLiteral("dateTimeRenderOption"), QStringLiteral("FORMATTED_STRING")}};
}

// The optional member `key` as an int, or nothing when absent or not a number.
std::optional<int> intMember(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<int>();
}

const json &sheetsOf(const json &spreadsheet)
{
    static const json empty = json::array();
    const auto it = spreadsheet.find("sheets");
    return it != spreadsheet.end() && it->is_array() ? *it : empty;
}

const json &propertiesOf(const json &sheet)
{
    static const json empty = json::object();
    const auto it = sheet.find("properties");
    return it != sheet.end() && it->is_object() ? *it : empty;
}

std::optional<QString> textMember(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

QString rowRange(int rowNumber)
{
    return QStringLiteral("A") + QString::number(rowNumber);
}

} // namespace

const QString GoogleSheetsService::headerProtectionDescription = QStringLiteral(
    "Column titles used by Plumquill — renaming or reordering these here can stop the app from saving "
    "correctly. Reorder columns from the app's Settings instead.");

GoogleSheetsService::GoogleSheetsService(AuthenticatedHttpClient &http, QUrl apiBase)
    : _http(http), _apiBase(requireAllowedEndpoint(apiBase, "Sheets API"))
{
}

ordered_json GoogleSheetsService::rowsJson(const SheetRows &rows)
{
    ordered_json values = ordered_json::array();
    for (const SheetRow &row : rows) {
        ordered_json cells = ordered_json::array();
        for (const SheetValue &value : row)
            cells.push_back(cellJson(value));
        values.push_back(std::move(cells));
    }
    return values;
}

SheetRows GoogleSheetsService::rowsFromJson(const json &values)
{
    SheetRows rows;
    if (!values.is_array())
        return rows;
    rows.reserve(qsizetype(values.size()));
    for (const auto &row : values) {
        SheetRow cells;
        if (row.is_array()) {
            cells.reserve(qsizetype(row.size()));
            for (const auto &value : row)
                cells.append(cellFromJson(value));
        }
        rows.append(std::move(cells));
    }
    return rows;
}

QUrl GoogleSheetsService::spreadsheetUrl(const QString &spreadsheetId, const QByteArray &suffix,
                                         const QueryItems &query) const
{
    QByteArray path = "/v4/spreadsheets";
    if (!spreadsheetId.isEmpty())
        path += '/' + percentEncodeComponent(spreadsheetId);
    path += suffix;
    return googleApiUrl(_apiBase, path, query);
}

QUrl GoogleSheetsService::valuesUrl(const QString &spreadsheetId, const QString &range, const QByteArray &method,
                                    const QueryItems &query) const
{
    // The range is one path segment: its quotes, "!" and ":" are encoded; the method suffix
    // (":append", ":clear") is not.
    return spreadsheetUrl(spreadsheetId, "/values/" + percentEncodeComponent(range) + method, query);
}

namespace {

// The spreadsheet a request changes: every request but a GET (and a values:batchGet) writes.
std::optional<QString> changedSpreadsheet(const HttpRequest &request)
{
    const QString path = request.url.path();
    if (request.method == "GET" || path.endsWith(QLatin1String(":batchGet")))
        return std::nullopt;
    static const QString prefix = QStringLiteral("/v4/spreadsheets/");
    const qsizetype at = path.indexOf(prefix);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = at + prefix.size();
    qsizetype end = start;
    while (end < path.size() && path.at(end) != u'/' && path.at(end) != u':')
        ++end;
    return path.mid(start, end - start);
}

QString snapshotKey(const QString &spreadsheetId)
{
    return QStringLiteral("sheet:") + spreadsheetId;
}

// A write of cell values only ("…/values/…", "…/values:batchUpdate"): it leaves the tabs' ids,
// titles and order as they were.
bool writesValuesOnly(const HttpRequest &request)
{
    return request.url.path().contains(QLatin1String("/values"));
}

// Every property the tab look-ups take, read once for all of them.
const QString allTabProperties = QStringLiteral("sheets.properties(sheetId,title,index,gridProperties(columnCount))");

// The tab properties of a spreadsheet resource, as a read of allTabProperties answers them;
// nothing when it holds no tab list.
std::optional<json> tabPropertiesOf(const json &spreadsheet)
{
    if (!spreadsheet.is_object() || !spreadsheet.contains("sheets") || !spreadsheet["sheets"].is_array())
        return std::nullopt;
    json sheets = json::array();
    for (const json &sheet : spreadsheet["sheets"]) {
        if (!sheet.is_object() || !sheet.contains("properties") || !sheet["properties"].is_object())
            return std::nullopt;
        const json &p = sheet["properties"];
        json kept = json::object();
        for (const char *name : {"sheetId", "title", "index"}) {
            if (p.contains(name))
                kept[name] = p[name];
        }
        if (p.contains("gridProperties") && p["gridProperties"].is_object() && p["gridProperties"].contains("columnCount"))
            kept["gridProperties"]["columnCount"] = p["gridProperties"]["columnCount"];
        sheets.push_back(json{{"properties", std::move(kept)}});
    }
    return json{{"sheets", std::move(sheets)}};
}

} // namespace

QCoro::Task<json> GoogleSheetsService::send(HttpRequest request)
{
    const std::optional<QString> changed = changedSpreadsheet(request);
    if (!changed || !_snapshot)
        co_return co_await sendForJson(_http, std::move(request));
    // Dropped before the write and again once it is answered (or failed): a read that ran
    // meanwhile may hold the old state.
    // A values write keeps the tab properties, and drops only what was kept of the tabs' cells.
    std::shared_ptr<ReadSnapshot> snapshot = _snapshot;
    const QString key = writesValuesOnly(request) ? snapshotKey(*changed) + u'#' : snapshotKey(*changed);
    snapshot->forget(key);
    std::exception_ptr failure;
    json answer;
    try {
        answer = co_await sendForJson(_http, std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    snapshot->forget(key);
    if (failure)
        std::rethrow_exception(failure);
    co_return answer;
}

QCoro::Task<> GoogleSheetsService::updateValues(QString spreadsheetId, QString range, SheetRows rows)
{
    HttpRequest request = jsonRequest(
        "PUT", valuesUrl(spreadsheetId, range, {}, {{QStringLiteral("valueInputOption"), QStringLiteral("USER_ENTERED")}}),
        ordered_json{{"values", rowsJson(rows)}});
    co_await send(std::move(request));
}

QCoro::Task<> GoogleSheetsService::appendValues(QString spreadsheetId, QString range, SheetRows rows)
{
    HttpRequest request = jsonRequest("POST",
                                      valuesUrl(spreadsheetId, range, ":append",
                                                {{QStringLiteral("valueInputOption"), QStringLiteral("USER_ENTERED")},
                                                 {QStringLiteral("insertDataOption"), QStringLiteral("INSERT_ROWS")}}),
                                      ordered_json{{"values", rowsJson(rows)}});
    co_await send(std::move(request));
}

QCoro::Task<> GoogleSheetsService::sendBatchUpdate(QString spreadsheetId, ordered_json requests)
{
    HttpRequest request = jsonRequest("POST", spreadsheetUrl(spreadsheetId, ":batchUpdate", {}),
                                      ordered_json{{"requests", std::move(requests)}});
    co_await send(std::move(request));
}

QCoro::Task<json> GoogleSheetsService::getSheetProperties(QString spreadsheetId, QString fields)
{
    if (!_snapshot || !_snapshot->isOpen())
        co_return co_await fetchSheetProperties(std::move(spreadsheetId), std::move(fields));
    std::shared_ptr<ReadSnapshot> snapshot = _snapshot;
    const QString key = snapshotKey(spreadsheetId);
    std::function<QCoro::Task<json>()> fetch = [this, spreadsheetId] {
        return fetchSheetProperties(spreadsheetId, allTabProperties);
    };
    co_return co_await snapshot->read(key, std::move(fetch));
}

QCoro::Task<json> GoogleSheetsService::fetchSheetProperties(QString spreadsheetId, QString fields)
{
    HttpRequest request = getRequest(spreadsheetUrl(spreadsheetId, {}, {{QStringLiteral("fields"), fields}}));
    co_return co_await send(std::move(request));
}

// ---- Values ----

QCoro::Task<> GoogleSheetsService::appendRow(SheetRow row, QString spreadsheetId, QString tabTitle, QString anchorCell)
{
    QString range = a1Range(tabTitle, anchorCell);
    SheetRows rows{std::move(row)};
    co_await appendValues(std::move(spreadsheetId), std::move(range), std::move(rows));
}

QCoro::Task<> GoogleSheetsService::appendRows(SheetRows rows, QString spreadsheetId, QString tabTitle,
                                              QString anchorCell)
{
    if (rows.isEmpty())
        co_return;
    QString range = a1Range(tabTitle, anchorCell);
    co_await appendValues(std::move(spreadsheetId), std::move(range), std::move(rows));
}

QCoro::Task<> GoogleSheetsService::updateRow(SheetRow row, int rowNumber, QString spreadsheetId, QString tabTitle)
{
    QString range = a1Range(tabTitle, rowRange(rowNumber));
    SheetRows rows{std::move(row)};
    co_await updateValues(std::move(spreadsheetId), std::move(range), std::move(rows));
}

QCoro::Task<> GoogleSheetsService::writeHeaderCell(int column, int row, QString spreadsheetId, QString tabTitle,
                                                   QString text)
{
    QString range = a1Range(tabTitle, columnLetter(column) + QString::number(row));
    SheetRows rows{SheetRow{SheetValue(text)}};
    co_await updateValues(std::move(spreadsheetId), std::move(range), std::move(rows));
}

QCoro::Task<> GoogleSheetsService::writeRange(QString spreadsheetId, int startColumn, int startRow, QString tabTitle,
                                              SheetRows rows)
{
    if (rows.isEmpty())
        co_return;
    qsizetype width = 0;
    for (const SheetRow &row : rows)
        width = std::max(width, row.size());
    const int endColumn = std::max(startColumn + int(width) - 1, startColumn);
    const int endRow = startRow + int(rows.size()) - 1;
    QString range = a1Range(tabTitle, columnLetter(startColumn) + QString::number(startRow) + QLatin1Char(':')
                                          + columnLetter(endColumn) + QString::number(endRow));
    co_await updateValues(std::move(spreadsheetId), std::move(range), std::move(rows));
}

QCoro::Task<> GoogleSheetsService::overwriteColumnA(QString spreadsheetId, QStringList values, QString tabTitle)
{
    if (values.isEmpty())
        co_return;
    QString range = a1Range(tabTitle, QStringLiteral("A2:A") + QString::number(values.size() + 1));
    SheetRows rows;
    for (const QString &value : values)
        rows.append(SheetRow{SheetValue(value)});
    co_await updateValues(std::move(spreadsheetId), std::move(range), std::move(rows));
}

QCoro::Task<> GoogleSheetsService::batchUpdateRows(QList<std::pair<int, SheetRow>> rowsByNumber,
                                                   QString spreadsheetId, QString tabTitle)
{
    if (rowsByNumber.isEmpty())
        co_return;
    ordered_json data = ordered_json::array();
    for (const auto &[rowNumber, row] : rowsByNumber) {
        data.push_back({{"range", utf8(a1Range(tabTitle, rowRange(rowNumber)))}, {"values", rowsJson(SheetRows{row})}});
    }
    HttpRequest request = jsonRequest("POST", spreadsheetUrl(spreadsheetId, "/values:batchUpdate", {}),
                                      ordered_json{{"valueInputOption", "USER_ENTERED"}, {"data", std::move(data)}});
    co_await send(std::move(request));
}

QCoro::Task<> GoogleSheetsService::writeCells(QList<SheetCellWrite> cells, QString spreadsheetId)
{
    if (cells.isEmpty())
        co_return;
    ordered_json data = ordered_json::array();
    for (const SheetCellWrite &cell : cells) {
        const QString at = columnLetter(cell.column) + QString::number(cell.row);
        data.push_back({{"range", utf8(a1Range(cell.tabTitle, at))}, {"values", rowsJson(SheetRows{SheetRow{cell.value}})}});
    }
    HttpRequest request = jsonRequest("POST", spreadsheetUrl(spreadsheetId, "/values:batchUpdate", {}),
                                      ordered_json{{"valueInputOption", "USER_ENTERED"}, {"data", std::move(data)}});
    co_await send(std::move(request));
}

QCoro::Task<> GoogleSheetsService::clearFromRow(int lastColumn, int firstRow, QString spreadsheetId, QString tabTitle)
{
    const QString range = a1Range(tabTitle, QStringLiteral("A") + QString::number(firstRow) + QLatin1Char(':')
                                                + columnLetter(lastColumn));
    HttpRequest request = jsonRequest("POST", valuesUrl(spreadsheetId, range, ":clear", {}), ordered_json::object());
    co_await send(std::move(request));
}

QCoro::Task<SheetRows> GoogleSheetsService::getRows(QString cellRange, QString spreadsheetId, QString tabTitle)
{
    QueryItems query{{QStringLiteral("majorDimension"), QStringLiteral("ROWS")}};
    query.append(valueReadOptions());
    HttpRequest request = getRequest(valuesUrl(spreadsheetId, a1Range(tabTitle, cellRange), {}, query));
    const json answer = co_await send(std::move(request));
    const auto values = answer.find("values");
    co_return values == answer.end() ? SheetRows() : rowsFromJson(*values);
}

QCoro::Task<QList<SheetRows>> GoogleSheetsService::batchGetRows(QList<SheetRangeRequest> requests, QString spreadsheetId)
{
    QList<SheetRows> result;
    if (requests.isEmpty())
        co_return result;
    QueryItems query;
    for (const SheetRangeRequest &r : requests)
        query.append({QStringLiteral("ranges"), a1Range(r.tabTitle, r.range)});
    query.append({QStringLiteral("majorDimension"), QStringLiteral("ROWS")});
    query.append(valueReadOptions());
    HttpRequest request = getRequest(spreadsheetUrl(spreadsheetId, "/values:batchGet", query));
    const json answer = co_await send(std::move(request));

    // Value ranges are matched by position; a missing one yields an empty list.
    const auto ranges = answer.find("valueRanges");
    for (qsizetype i = 0; i < requests.size(); ++i) {
        SheetRows rows;
        if (ranges != answer.end() && ranges->is_array() && size_t(i) < ranges->size()) {
            const json &valueRange = (*ranges)[size_t(i)];
            const auto values = valueRange.is_object() ? valueRange.find("values") : valueRange.end();
            if (valueRange.is_object() && values != valueRange.end())
                rows = rowsFromJson(*values);
        }
        result.append(std::move(rows));
    }
    co_return result;
}

// ---- Tabs ----

QCoro::Task<SheetTabIds> GoogleSheetsService::getTabIds(QString spreadsheetId)
{
    QString fields = QStringLiteral("sheets.properties(sheetId,title)");
    const json answer = co_await getSheetProperties(std::move(spreadsheetId), std::move(fields));
    SheetTabIds ids;
    for (const auto &sheet : sheetsOf(answer)) {
        const json &p = propertiesOf(sheet);
        const auto id = intMember(p, "sheetId");
        const auto title = textMember(p, "title");
        if (id && title)
            ids.insert(*title, *id);
    }
    co_return ids;
}

QCoro::Task<QList<SheetTab>> GoogleSheetsService::getTabOrder(QString spreadsheetId)
{
    QString fields = QStringLiteral("sheets.properties(sheetId,title,index)");
    const json answer = co_await getSheetProperties(std::move(spreadsheetId), std::move(fields));
    QList<SheetTab> tabs;
    for (const auto &sheet : sheetsOf(answer)) {
        const json &p = propertiesOf(sheet);
        const auto id = intMember(p, "sheetId");
        const auto title = textMember(p, "title");
        const auto index = intMember(p, "index");
        if (id && title && index)
            tabs.append(SheetTab{*index, *id, *title});
    }
    co_return tabs;
}

QCoro::Task<QMap<QString, int>> GoogleSheetsService::getTabColumnCounts(QString spreadsheetId)
{
    QString fields = QStringLiteral("sheets.properties(title,gridProperties(columnCount))");
    const json answer = co_await getSheetProperties(std::move(spreadsheetId), std::move(fields));
    QMap<QString, int> counts;
    for (const auto &sheet : sheetsOf(answer)) {
        const json &p = propertiesOf(sheet);
        const auto title = textMember(p, "title");
        const auto grid = p.find("gridProperties");
        const auto count = grid != p.end() && grid->is_object() ? intMember(*grid, "columnCount") : std::nullopt;
        if (title && count)
            counts.insert(*title, *count);
    }
    co_return counts;
}

QCoro::Task<> GoogleSheetsService::setTabIndices(QList<std::pair<int, int>> indexBySheetId, QString spreadsheetId)
{
    if (indexBySheetId.isEmpty())
        co_return;
    ordered_json requests = ordered_json::array();
    for (const auto &[sheetId, index] : indexBySheetId) {
        requests.push_back({{"updateSheetProperties",
                             {{"properties", {{"sheetId", sheetId}, {"index", index}}}, {"fields", "index"}}}});
    }
    co_await sendBatchUpdate(std::move(spreadsheetId), std::move(requests));
}

namespace {

// One row of cells for updateCells, each text kept as text.
ordered_json textCellsRow(const QStringList &headers)
{
    ordered_json values = ordered_json::array();
    for (const QString &h : headers)
        values.push_back({{"userEnteredValue", {{"stringValue", utf8(h)}}}});
    return ordered_json{{"values", std::move(values)}};
}

ordered_json writeTextRowRequest(const QStringList &headers, int sheetId, int headerRowNumber)
{
    return {{"updateCells",
             {{"rows", ordered_json::array({textCellsRow(headers)})},
              {"fields", "userEnteredValue"},
              {"start", {{"sheetId", sheetId}, {"rowIndex", headerRowNumber - 1}, {"columnIndex", 0}}}}}};
}

// An empty row inserted at rowNumber (1-based); the rows from there move down.
ordered_json insertRowRequest(int sheetId, int rowNumber, bool inheritFromBefore)
{
    ordered_json range{{"sheetId", sheetId}, {"dimension", "ROWS"}, {"startIndex", rowNumber - 1}, {"endIndex", rowNumber}};
    return {{"insertDimension", {{"range", std::move(range)}, {"inheritFromBefore", inheritFromBefore}}}};
}

// A sheet id no tab of the spreadsheet has: the new tab's header is written in the same batch
// that adds it, and updateCells addresses the tab by id.
int unusedSheetId(const SheetTabIds &existing)
{
    const QList<int> taken = existing.values();
    for (;;) {
        const int id = int(QRandomGenerator::global()->bounded(1, std::numeric_limits<int>::max()));
        if (!taken.contains(id))
            return id;
    }
}

// The row holds the header when a cell equals the named header of its column; a renamed title
// alone does not make it a data row. A column without a name says nothing: its blank header
// cell would match any blank cell of a data row.
bool isHeaderRow(const SheetRow &row, const QStringList &headers)
{
    for (qsizetype i = 0; i < std::min(row.size(), headers.size()); ++i) {
        const QString name = headers.at(i).trimmed();
        if (!name.isEmpty() && row.at(i).toString().trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isBlankHeaderRow(const SheetRow &row)
{
    return std::all_of(row.begin(), row.end(), [](const SheetValue &v) { return v.toString().trimmed().isEmpty(); });
}

} // namespace

QCoro::Task<> GoogleSheetsService::insertTextRow(QStringList texts, int rowNumber, int sheetId, QString spreadsheetId,
                                                 QString)
{
    ordered_json requests = ordered_json::array();
    requests.push_back(insertRowRequest(sheetId, rowNumber, rowNumber > 1));
    requests.push_back(writeTextRowRequest(texts, sheetId, rowNumber));
    co_await sendBatchUpdate(std::move(spreadsheetId), std::move(requests));
}

QCoro::Task<> GoogleSheetsService::insertTextColumn(QString text, int column, int headerRow, int sheetId,
                                                    QString spreadsheetId, QString, std::optional<int> claimId)
{
    ordered_json range{{"sheetId", sheetId}, {"dimension", "COLUMNS"}, {"startIndex", column - 1}, {"endIndex", column}};
    ordered_json requests = ordered_json::array();
    requests.push_back({{"insertDimension", {{"range", std::move(range)}, {"inheritFromBefore", column > 1}}}});
    requests.push_back({{"updateCells",
                         {{"rows", ordered_json::array({textCellsRow({text})})},
                          {"fields", "userEnteredValue"},
                          {"start", {{"sheetId", sheetId}, {"rowIndex", headerRow - 1}, {"columnIndex", column - 1}}}}}});
    if (claimId) {
        // The service refuses a protected range id that is taken: a batch that claims an id
        // another device's batch claimed first fails whole, so its column never lands.
        ordered_json cell{{"sheetId", sheetId}, {"startRowIndex", headerRow - 1}, {"endRowIndex", headerRow},
                          {"startColumnIndex", column - 1}, {"endColumnIndex", column}};
        requests.push_back({{"addProtectedRange",
                             {{"protectedRange",
                               {{"protectedRangeId", *claimId},
                                {"range", std::move(cell)},
                                {"description", utf8(headerProtectionDescription)},
                                {"warningOnly", true}}}}}});
    }
    co_await sendBatchUpdate(std::move(spreadsheetId), std::move(requests));
}

QCoro::Task<> GoogleSheetsService::ensureTab(SheetTabIds existing, QStringList headers, QString spreadsheetId,
                                             QString tabTitle, int headerRowNumber)
{
    if (existing.contains(tabTitle)) {
        const int knownId = existing.value(tabTitle);
        if (!headers.isEmpty())
            co_await ensureHeaderRow(knownId, std::move(headers), std::move(spreadsheetId), std::move(tabTitle),
                                     headerRowNumber);
        co_return;
    }
    // The tab and its header in one batch: the batch lands whole or not at all, so a lost
    // answer or a failed write never leaves a tab without its header.
    const int sheetId = unusedSheetId(existing);
    ordered_json properties{{"sheetId", sheetId}, {"title", utf8(tabTitle)}};
    if (headers.size() > 26)
        properties["gridProperties"] = {{"rowCount", 1000}, {"columnCount", headers.size()}};
    ordered_json requests = ordered_json::array();
    requests.push_back({{"addSheet", {{"properties", std::move(properties)}}}});
    if (!headers.isEmpty())
        requests.push_back(writeTextRowRequest(headers, sheetId, headerRowNumber));
    // Within an operation the answer brings the tabs as they now stand, so the look-ups that
    // follow (the new tab's id, its columns, the tab order) need no read of their own.
    std::shared_ptr<ReadSnapshot> snapshot = _snapshot && _snapshot->isOpen() ? _snapshot : nullptr;
    ordered_json body{{"requests", std::move(requests)}};
    if (snapshot)
        body["includeSpreadsheetInResponse"] = true;
    HttpRequest request = jsonRequest("POST", spreadsheetUrl(spreadsheetId, ":batchUpdate", {}), std::move(body));
    const QString key = snapshotKey(spreadsheetId);
    // send() forgets the key before the write and once it is answered: any other count means
    // another write to the spreadsheet overlapped this one.
    const quint64 expected = snapshot ? snapshot->generation(key) + 2 : 0;
    try {
        const json answer = co_await send(std::move(request));
        if (snapshot) {
            const json updated = answer.is_object() ? answer.value("updatedSpreadsheet", json()) : json();
            if (std::optional<json> tabs = tabPropertiesOf(updated))
                snapshot->keep(key, std::move(*tabs), expected);
        }
        if (!headers.isEmpty())
            _checkedHeaders.insert(headerKey(spreadsheetId, tabTitle));
        co_return;
    } catch (const ApiException &e) {
        // Another window or device added the tab since `existing` was read: with headers to
        // write it is the tab asked for, and its header row is checked as any other's. A
        // caller without headers finishes a new tab itself and hears of it.
        if (headers.isEmpty() || e.status() != 400 || !e.serverMessage().contains(QLatin1String("already exists")))
            throw;
    }
    const SheetTabIds now = co_await getTabIds(spreadsheetId);
    if (!now.contains(tabTitle))
        throw StateError(UserWords(u"Google Sheets did not add the tab \"%1\".").arg(tabTitle));
    const int addedId = now.value(tabTitle);
    co_await ensureHeaderRow(addedId, std::move(headers), std::move(spreadsheetId), std::move(tabTitle),
                             headerRowNumber);
}

QString GoogleSheetsService::headerKey(const QString &spreadsheetId, const QString &tabTitle)
{
    return spreadsheetId + u'\n' + tabTitle;
}

QCoro::Task<> GoogleSheetsService::ensureHeaderRow(int sheetId, QStringList headers, QString spreadsheetId,
                                                   QString tabTitle, int headerRowNumber)
{
    const QString key = headerKey(spreadsheetId, tabTitle);
    if (_checkedHeaders.contains(key))
        co_return;
    // Callers in parallel share one check, so a repair is never applied twice.
    auto running = _headerChecks.find(key);
    if (running == _headerChecks.end()) {
        QFuture<bool> check = shareTask(repairHeaderRow(sheetId, std::move(headers), spreadsheetId, tabTitle,
                                                        headerRowNumber),
                                        [this, key] { _headerChecks.remove(key); });
        running = _headerChecks.insert(key, check);
    }
    QFuture<bool> check = *running;
    const bool checked = co_await check; // rethrows a failed check
    if (checked)
        _checkedHeaders.insert(key);
}

QCoro::Task<bool> GoogleSheetsService::repairHeaderRow(int sheetId, QStringList headers, QString spreadsheetId,
                                                       QString tabTitle, int headerRowNumber)
{
    // The whole row: a range past the tab's last column would be refused.
    const QString row = QString::number(headerRowNumber);
    QString cells = row + QLatin1Char(':') + row;
    const SheetRows read = co_await getRows(std::move(cells), spreadsheetId, tabTitle);
    const SheetRow found = read.value(0);
    if (isHeaderRow(found, headers))
        co_return true;
    // A tab made without its header (by an older two-step creation whose second step failed)
    // holds data where the header belongs: a row is inserted for the header, so that row moves
    // down and stays.
    ordered_json requests = ordered_json::array();
    const QMap<QString, int> columnCounts = co_await getTabColumnCounts(spreadsheetId);
    if (const int columns = columnCounts.value(tabTitle, 0); columns > 0 && columns < headers.size())
        requests.push_back({{"updateSheetProperties",
                             {{"properties", {{"sheetId", sheetId}, {"gridProperties", {{"columnCount", headers.size()}}}}},
                              {"fields", "gridProperties.columnCount"}}}});
    const bool inserting = !isBlankHeaderRow(found);
    if (inserting)
        requests.push_back(insertRowRequest(sheetId, headerRowNumber, false));
    requests.push_back(writeTextRowRequest(headers, sheetId, headerRowNumber));
    // Another window or device that read the same headless row inserts its header as well: in
    // the same batch, a header right below the header is removed. Decided by the server on the
    // rows as they then stand, so whichever repair lands second leaves one header and the data.
    // (Writing into a blank row twice gives one header anyway.)
    if (inserting)
        requests.push_back({{"deleteDuplicates",
                             {{"range",
                               {{"sheetId", sheetId},
                                {"startRowIndex", headerRowNumber - 1},
                                {"endRowIndex", headerRowNumber + 1}}}}}});
    co_await sendBatchUpdate(std::move(spreadsheetId), std::move(requests));
    co_return true;
}

QCoro::Task<QString> GoogleSheetsService::createSpreadsheet(QStringList tabTitles, QString title)
{
    if (tabTitles.isEmpty())
        tabTitles = QStringList{QStringLiteral("Sheet1")};
    ordered_json sheets = ordered_json::array();
    for (const QString &tab : tabTitles)
        sheets.push_back({{"properties", {{"title", utf8(tab)}}}});
    HttpRequest request = jsonRequest("POST", spreadsheetUrl({}, {}, {}),
                                      ordered_json{{"properties", {{"title", utf8(title)}}}, {"sheets", std::move(sheets)}});
    const json answer = co_await send(std::move(request));
    const auto id = textMember(answer, "spreadsheetId");
    if (!id || id->isEmpty())
        throw StateError(UserWords(u"Google Sheets did not return the id of the new spreadsheet."));
    co_return *id;
}

QCoro::Task<> GoogleSheetsService::deleteTab(int sheetId, QString spreadsheetId)
{
    ordered_json requests = ordered_json::array({{{"deleteSheet", {{"sheetId", sheetId}}}}});
    co_await sendBatchUpdate(std::move(spreadsheetId), std::move(requests));
}

QCoro::Task<> GoogleSheetsService::deleteRow(int rowIndex, int sheetId, QString spreadsheetId)
{
    const SheetDimensionOp op = DeleteDimensionOp{sheetId, SheetDimension::rows, rowIndex};
    ordered_json requests = ordered_json::array({sheetDimensionOpRequest(op)});
    co_await sendBatchUpdate(std::move(spreadsheetId), std::move(requests));
}

QCoro::Task<> GoogleSheetsService::renameTab(int sheetId, QString spreadsheetId, QString newTitle)
{
    ordered_json requests = ordered_json::array(
        {{{"updateSheetProperties",
           {{"properties", {{"sheetId", sheetId}, {"title", utf8(newTitle)}}}, {"fields", "title"}}}}});
    co_await sendBatchUpdate(std::move(spreadsheetId), std::move(requests));
}

QCoro::Task<> GoogleSheetsService::protectHeaderRow(int headerRow, int sheetId, QString spreadsheetId)
{
    ordered_json range{{"sheetId", sheetId}, {"startRowIndex", headerRow - 1}, {"endRowIndex", headerRow}};
    ordered_json requests = ordered_json::array(
        {{{"addProtectedRange",
           {{"protectedRange",
             {{"range", std::move(range)}, {"description", utf8(headerProtectionDescription)}, {"warningOnly", true}}}}}}});
    co_await sendBatchUpdate(std::move(spreadsheetId), std::move(requests));
}

QCoro::Task<> GoogleSheetsService::setColumnsHidden(int lastColumn, int sheetId, QString spreadsheetId, int firstColumn)
{
    if (lastColumn < firstColumn)
        co_return;
    ordered_json range{{"sheetId", sheetId}, {"dimension", "COLUMNS"}, {"startIndex", firstColumn - 1}, {"endIndex", lastColumn}};
    ordered_json requests = ordered_json::array(
        {{{"updateDimensionProperties",
           {{"range", std::move(range)}, {"properties", {{"hiddenByUser", true}}}, {"fields", "hiddenByUser"}}}}});
    co_await sendBatchUpdate(std::move(spreadsheetId), std::move(requests));
}

QCoro::Task<> GoogleSheetsService::applyStructuralOps(QList<SheetDimensionOp> ops, QString spreadsheetId)
{
    if (ops.isEmpty())
        co_return;
    ordered_json requests = ordered_json::array();
    for (const SheetDimensionOp &op : ops)
        requests.push_back(sheetDimensionOpRequest(op));
    co_await sendBatchUpdate(std::move(spreadsheetId), std::move(requests));
}

QCoro::Task<> GoogleSheetsService::applyCashbookStyling(QColor accent, std::vector<CashbookStyleOp> ops,
                                                       QString spreadsheetId)
{
    // Start every tab's batch before awaiting any, so they run at the same time.
    std::vector<QCoro::Task<>> running;
    for (CashbookStyleBatch &batch : cashbookStyleBatches(accent, ops))
        running.push_back(sendBatchUpdate(spreadsheetId, std::move(batch.requests)));
    co_await joinTasks(std::move(running));
}

} // namespace pq
