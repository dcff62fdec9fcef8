#include "services/logbook/logbook_spreadsheet_resolver.h"

#include "base/bounded_json.h"
#include "base/exceptions.h"
#include "base/private_file.h"
#include "base/shared_task.h"
#include "base/utf8.h"
#include "core/cell_text.h"
#include "core/sheet_columns.h"
#include "core/sheet_dimension_op.h"
#include "services/diagnostics/diagnostic_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pq {

LogbookSpreadsheetIdStore::LogbookSpreadsheetIdStore(DirectoryLocator documentsDirectory, DiagnosticLog &log)
    : _documentsDirectory(std::move(documentsDirectory)), _log(log)
{
}

std::optional<QString> LogbookSpreadsheetIdStore::filePath() const
{
    const std::optional<QString> dir = _documentsDirectory ? _documentsDirectory() : std::nullopt;
    if (!dir || dir->isEmpty())
        return std::nullopt;
    return QDir(*dir).filePath(QStringLiteral("logbook_spreadsheets.json"));
}

namespace {
nlohmann::json readLogbookIds(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nlohmann::json::object();
    nlohmann::json ids = parseBoundedJson(file.readAll());
    return ids.is_object() ? ids : nlohmann::json::object();
}
} // namespace

std::optional<QString> LogbookSpreadsheetIdStore::read(const QString &rootFolderId) const
{
    const std::optional<QString> path = filePath();
    if (!path)
        return std::nullopt;
    const nlohmann::json ids = readLogbookIds(*path);
    const auto it = ids.find(utf8(rootFolderId));
    if (it == ids.end() || !it->is_string() || it->get<std::string>().empty())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

void LogbookSpreadsheetIdStore::remember(const QString &rootFolderId, const QString &spreadsheetId)
{
    const std::optional<QString> path = filePath();
    if (!path)
        return;
    nlohmann::json ids = readLogbookIds(*path);
    if (ids.value(utf8(rootFolderId), std::string()) == utf8(spreadsheetId))
        return;
    ids[utf8(rootFolderId)] = utf8(spreadsheetId);
    QString error;
    if (!makePrivateFolder(QFileInfo(*path).absolutePath()) || !writePrivateFile(*path, QByteArray::fromStdString(ids.dump()), &error))
        _log.log(QStringLiteral("Vehicle Logbook: could not remember the logbook spreadsheet on this device — ") + error);
}

bool isUnreachableError(const std::exception_ptr &error)
{
    if (isLostResponse(error))
        return true;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ApiException &api) {
        return api.status() == 429 || api.status() >= 500 || api.rateLimited();
    } catch (...) {
    }
    return false;
}

LogbookSpreadsheetResolver::LogbookSpreadsheetResolver(std::shared_ptr<DriveService> drive,
                                                       std::shared_ptr<SheetsService> sheets,
                                                       std::shared_ptr<LogbookTrackingService> tracking,
                                                       std::shared_ptr<LogbookSpreadsheetIdStore> remembered,
                                                       DiagnosticLog &log)
    : _drive(std::move(drive)), _sheets(std::move(sheets)), _tracking(std::move(tracking)),
      _remembered(std::move(remembered)), _log(log)
{
}

QCoro::Task<QString> LogbookSpreadsheetResolver::resolveLogbookSpreadsheet(QString cashbookSpreadsheetId,
                                                                           QString rootFolderId)
{
    QFuture<QString> future;
    if (auto it = _resolving.constFind(rootFolderId); it != _resolving.cend()) {
        future = *it;
    } else {
        std::weak_ptr<LogbookSpreadsheetResolver> self = weak_from_this();
        future = shareTask(resolve(std::move(cashbookSpreadsheetId), rootFolderId), [self, rootFolderId] {
            if (auto alive = self.lock())
                alive->_resolving.remove(rootFolderId);
        });
        if (!future.isFinished())
            _resolving.insert(rootFolderId, future);
    }
    co_return co_await future;
}

QCoro::Task<QString> LogbookSpreadsheetResolver::resolve(QString cashbookSpreadsheetId, QString rootFolderId)
{
    // Held for the whole run: the shared result outlives the caller that started it.
    std::shared_ptr<LogbookSpreadsheetResolver> keep = shared_from_this();
    std::exception_ptr failure;
    try {
        QString id = co_await findOrCreate(std::move(cashbookSpreadsheetId), rootFolderId);
        _remembered->remember(rootFolderId, id);
        co_return id;
    } catch (...) {
        failure = std::current_exception();
    }
    if (isUnreachableError(failure))
        if (std::optional<QString> known = _remembered->read(rootFolderId))
            co_return *known;
    std::rethrow_exception(failure);
}

QCoro::Task<QString> LogbookSpreadsheetResolver::findOrCreate(QString cashbookSpreadsheetId, QString rootFolderId)
{
    if (std::optional<QString> found = co_await _drive->findLogbookSpreadsheet(rootFolderId)) {
        // A copy of the old tab cut short on an earlier opening goes on where it stopped.
        co_await moveOldTab(std::move(cashbookSpreadsheetId), *found);
        co_return *found;
    }

    QString title = spreadsheetTitle;
    QString mimeType = QString(DriveMimeTypes::spreadsheet);
    QString parent = rootFolderId;
    DriveAppProperties tag{{QString(DriveKeys::logbook), QStringLiteral("true")}};
    const QString created = co_await _drive->createFileWithProperties(std::move(title), std::move(mimeType),
                                                                      std::move(parent), std::move(tag));
    // Another device may have created one at the same moment: every device settles on the oldest.
    const std::optional<QString> oldest = co_await _drive->findLogbookSpreadsheet(rootFolderId);
    if (oldest && *oldest != created) {
        _log.log(QStringLiteral("Vehicle Logbook: another logbook spreadsheet was created at the same time; using %1, "
                                "%2 is left unused")
                     .arg(*oldest, created));
        co_return *oldest;
    }

    const SheetTabIds tabs = co_await _sheets->getTabIds(created);
    const std::optional<int> sheet1 =
        tabs.contains(QStringLiteral("Sheet1")) ? std::optional<int>(tabs.value(QStringLiteral("Sheet1"))) : std::nullopt;
    co_await _tracking->ensureTab(created);
    if (sheet1) {
        QString id = created;
        co_await _sheets->deleteTab(*sheet1, std::move(id));
    }
    co_await moveOldTab(std::move(cashbookSpreadsheetId), created);
    co_return created;
}

std::optional<QString> LogbookSpreadsheetResolver::oldTabProblem(const QString &logbookSpreadsheetId) const
{
    const auto it = _oldTabProblems.constFind(logbookSpreadsheetId);
    return it == _oldTabProblems.cend() ? std::nullopt : std::optional<QString>(*it);
}

namespace {

// Column I of the old tab: set on each row once its trip is in the logbook spreadsheet, so a
// later opening (on any device) copies it never again, even after the trip was deleted there.
constexpr int oldTabMarkerColumn = 9;

// The old tab's new title: "Vehicle Logbook (old)", or the first "(old 2)", "(old 3)"... free.
QString freeOldTabTitle(const SheetTabIds &tabs)
{
    QString title = LogbookSpreadsheetResolver::oldTabTitle;
    for (int n = 2; tabs.contains(title); ++n)
        title = QStringLiteral("Vehicle Logbook (old %1)").arg(n);
    return title;
}

} // namespace

QCoro::Task<> LogbookSpreadsheetResolver::moveOldTab(QString cashbookSpreadsheetId, QString logbookSpreadsheetId)
{
    if (cashbookSpreadsheetId.isEmpty())
        co_return;
    // Alive throughout: the resolution that calls this holds the resolver.
    _oldTabProblems.remove(logbookSpreadsheetId);
    std::exception_ptr failure;
    bool deleting = false;
    SheetTabIds tabs;
    int sheetId = 0;
    try {
        tabs = co_await _sheets->getTabIds(cashbookSpreadsheetId);
        if (!tabs.contains(LogbookTrip::tabTitle))
            co_return;
        sheetId = tabs.value(LogbookTrip::tabTitle);
        QString range = QStringLiteral("A1:") + columnLetter(oldTabMarkerColumn);
        QString tab = LogbookTrip::tabTitle;
        const SheetRows rows = co_await _sheets->getRows(std::move(range), cashbookSpreadsheetId, std::move(tab));
        // Trips are the rows with an id below the header row (or anywhere, without one).
        qsizetype first = 0;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QStringList texts;
            for (const QVariant &cell : rows[i].mid(0, 8))
                texts << cell.toString();
            if (texts == LogbookTrip::headers()) {
                first = i + 1;
                break;
            }
        }
        SheetRows tripRows;
        QStringList tripIds;
        QList<int> unmarked; // sheet rows of the trips not yet copied
        bool anyTrip = false;
        for (qsizetype i = first; i < rows.size(); ++i) {
            const SheetRow &row = rows[i];
            const std::optional<LogbookTrip> trip = LogbookTrip::fromRow(row, QDateTime());
            if (!trip || trip->id == LogbookTrip::headers().last())
                continue;
            anyTrip = true;
            if (row.value(oldTabMarkerColumn - 1).toString().trimmed() == oldTabCopiedMarker)
                continue;
            tripIds << trip->id;
            unmarked << int(i) + 1;
            if (!trip->unreadable) {
                tripRows << trip->toRow();
                continue;
            }
            // Copied as the cells read, never with stand-ins for what did not read.
            SheetRow copy;
            for (const QVariant &cell : row.mid(0, 8))
                copy << textCell(cell.toString());
            tripRows << copy;
        }
        if (!anyTrip) {
            deleting = true;
            QString id = cashbookSpreadsheetId;
            co_await _sheets->deleteTab(sheetId, std::move(id));
            co_return;
        }
        if (!tripRows.isEmpty()) {
            const QStringList present = co_await _tracking->listTripIds(logbookSpreadsheetId);
            SheetRows missing;
            for (qsizetype i = 0; i < tripRows.size(); ++i)
                if (!present.contains(tripIds[i]))
                    missing << tripRows[i];
            co_await _tracking->appendTripRows(logbookSpreadsheetId, std::move(missing));
            // The trips found already there count as copied: a row whose mark was lost with an
            // answer is not copied again once the user has deleted its trip.
            const QMap<QString, int> columns = co_await _sheets->getTabColumnCounts(cashbookSpreadsheetId);
            if (columns.value(LogbookTrip::tabTitle, oldTabMarkerColumn) < oldTabMarkerColumn) {
                QList<SheetDimensionOp> ops{
                    InsertDimensionOp{sheetId, SheetDimension::columns, columns.value(LogbookTrip::tabTitle)}};
                co_await _sheets->applyStructuralOps(std::move(ops), cashbookSpreadsheetId);
            }
            QList<std::pair<int, SheetRow>> marks;
            for (const int sheetRow : unmarked) {
                SheetRow mark(oldTabMarkerColumn - 1);
                mark << oldTabCopiedMarker;
                marks.append({sheetRow, std::move(mark)});
            }
            QString title = LogbookTrip::tabTitle;
            co_await _sheets->batchUpdateRows(std::move(marks), cashbookSpreadsheetId, std::move(title));
            _log.log(QStringLiteral("Vehicle Logbook: copied %1 trips from the cashbook's old tab into %2")
                         .arg(tripRows.size())
                         .arg(logbookSpreadsheetId));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!deleting)
            _oldTabProblems.insert(logbookSpreadsheetId, oldTabUnfinishedText);
        if (deleting)
            _log.log(QStringLiteral("Vehicle Logbook: could not remove the old in-ledger tab after creating its own "
                                    "spreadsheet — %1 (harmless; it just sits there unused from now on)")
                         .arg(errorMessage(failure)));
        else
            _log.log(QStringLiteral("Vehicle Logbook: could not copy the trips of the cashbook's old tab — %1 (the tab "
                                    "and its trips are left as they are; the copy goes on at the next opening)")
                         .arg(errorMessage(failure)));
        co_return;
    }
    // Every trip is copied; the new title only shows it. A rename that fails is tried again at
    // a later opening, which finds nothing left to copy.
    try {
        QString id = cashbookSpreadsheetId;
        const QString title = freeOldTabTitle(tabs);
        co_await _sheets->renameTab(sheetId, std::move(id), title);
        _log.log(QStringLiteral("Vehicle Logbook: the cashbook's old logbook tab is now \"%1\"").arg(title));
    } catch (...) {
        _log.log(QStringLiteral("Vehicle Logbook: could not rename the cashbook's old logbook tab — %1 (its trips are "
                                "all copied)")
                     .arg(errorMessage(std::current_exception())));
    }
}

} // namespace pq
