#include "services/logbook/logbook_spreadsheet_resolver.h"

#include "base/bounded_json.h"
#include "base/exceptions.h"
#include "base/private_file.h"
#include "base/shared_task.h"
#include "base/utf8.h"
#include "core/cell_text.h"
#include "core/invoice_record.h"
#include "core/sheet_columns.h"
#include "core/sheet_dimension_op.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/google/lost_answer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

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

QString LogbookSpreadsheetResolver::oldTabCopiedAgainText(const QStringList &trips)
{
    return QStringLiteral("These trips from the cashbook's old Vehicle Logbook tab were copied here again because an "
                          "earlier copy was cut short: ")
        + trips.join(QStringLiteral(", "))
        + QStringLiteral(". If you had deleted one of them here, delete it again.");
}

std::optional<QString> LogbookSpreadsheetResolver::oldTabProblem(const QString &logbookSpreadsheetId) const
{
    QStringList texts;
    if (const auto it = _oldTabProblems.constFind(logbookSpreadsheetId); it != _oldTabProblems.cend())
        texts << *it;
    if (const auto it = _copiedAgain.constFind(logbookSpreadsheetId); it != _copiedAgain.cend())
        texts << oldTabCopiedAgainText(*it);
    return texts.isEmpty() ? std::nullopt : std::optional<QString>(texts.join(QLatin1Char(' ')));
}

namespace {

// Column I of the old tab: a row is marked "being copied" before its trip is sent to the logbook
// spreadsheet and "copied" once it was seen there. A row marked copied is never sent again (on
// any device), even after its trip was deleted there. One still marked "being copied" whose trip
// is not there was either deleted since or never arrived, which cannot be told apart: it is sent
// again and the user is told.
constexpr int oldTabMarkerColumn = 9;

// How the user knows an old trip: its date, description and readings, as the old tab has them
// when they do not read.
QString oldTripLabel(const LogbookTrip &trip, const SheetRow &row)
{
    const QString date = trip.unreadable ? row.value(0).toString() : formatDocumentDate(trip.date);
    const QString start = trip.unreadable ? row.value(1).toString() : formatReading(trip.startOdometer);
    const QString end = trip.unreadable ? row.value(2).toString() : formatReading(trip.endOdometer);
    QString label = date;
    if (!trip.description.isEmpty())
        label += QLatin1Char(' ') + trip.description;
    return label + QStringLiteral(" (") + start + QStringLiteral(" → ") + end + QLatin1Char(')');
}

// The old tab's new title: "Vehicle Logbook (old)", or the first "(old 2)", "(old 3)"... free.
QString freeOldTabTitle(const SheetTabIds &tabs)
{
    QString title = LogbookSpreadsheetResolver::oldTabTitle;
    for (int n = 2; tabs.contains(title); ++n)
        title = QStringLiteral("Vehicle Logbook (old %1)").arg(n);
    return title;
}

// The text in column I of each sheet row (an empty text clears the cell); the other cells stay.
QList<std::pair<int, SheetRow>> oldTabMarks(const QList<int> &sheetRows, const QString &text)
{
    QList<std::pair<int, SheetRow>> marks;
    for (const int sheetRow : sheetRows) {
        SheetRow mark(oldTabMarkerColumn - 1);
        mark << text;
        marks.append({sheetRow, std::move(mark)});
    }
    return marks;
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
    bool marksMissing = false; // every trip is copied, but not every row says so yet
    SheetTabIds tabs;
    int sheetId = 0;
    try {
        tabs = co_await _sheets->getTabIds(cashbookSpreadsheetId);
        if (!tabs.contains(LogbookTrip::tabTitle))
            co_return;
        sheetId = tabs.value(LogbookTrip::tabTitle);
        // The older app made the tab eight columns wide, and a range past a tab's last column is
        // refused: the read stops at the grid's edge.
        const QMap<QString, int> columns = co_await _sheets->getTabColumnCounts(cashbookSpreadsheetId);
        const int width = columns.value(LogbookTrip::tabTitle, oldTabMarkerColumn);
        QString range = QStringLiteral("A1:") + columnLetter(std::clamp(width, 1, oldTabMarkerColumn));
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
        // The trips whose rows are not marked copied.
        QList<int> openRows; // sheet rows
        QStringList openIds;
        SheetRows openCopies;
        QStringList openLabels;
        QList<bool> openSending; // marked "being copied" at an earlier opening
        bool anyTrip = false;
        for (qsizetype i = first; i < rows.size(); ++i) {
            const SheetRow &row = rows[i];
            const std::optional<LogbookTrip> trip = LogbookTrip::fromRow(row, QDateTime());
            if (!trip || trip->id == LogbookTrip::headers().last())
                continue;
            anyTrip = true;
            const QString mark = row.value(oldTabMarkerColumn - 1).toString().trimmed();
            if (mark == oldTabCopiedMarker)
                continue;
            openRows << int(i) + 1;
            openIds << trip->id;
            openLabels << oldTripLabel(*trip, row);
            openSending << (mark == oldTabSendingMarker);
            if (!trip->unreadable) {
                openCopies << trip->toRow();
                continue;
            }
            // Copied as the cells read, never with stand-ins for what did not read.
            SheetRow copy;
            for (const QVariant &cell : row.mid(0, 8))
                copy << textCell(cell.toString());
            openCopies << copy;
        }
        if (!anyTrip) {
            deleting = true;
            QString id = cashbookSpreadsheetId;
            co_await _sheets->deleteTab(sheetId, std::move(id));
            co_return;
        }
        if (!openRows.isEmpty()) {
            const QStringList present = co_await _tracking->listTripIds(logbookSpreadsheetId);
            QList<int> landedRows; // their trips are there: only the mark is missing
            QList<int> freshRows;  // sent for the first time
            QList<int> sendingRows;
            QStringList sendingIds;
            SheetRows sendingCopies;
            QStringList againLabels;
            for (qsizetype i = 0; i < openRows.size(); ++i) {
                if (present.contains(openIds[i])) {
                    landedRows << openRows[i];
                    continue;
                }
                // Sent before but not there: it never arrived, or it was deleted since. A trip
                // that comes back can be deleted again; one never copied would be lost.
                if (openSending[i])
                    againLabels << openLabels[i];
                else
                    freshRows << openRows[i];
                sendingRows << openRows[i];
                sendingIds << openIds[i];
                sendingCopies << openCopies[i];
            }
            if (!landedRows.isEmpty() || !sendingRows.isEmpty()) {
                if (width < oldTabMarkerColumn) {
                    QList<SheetDimensionOp> ops;
                    for (int column = width; column < oldTabMarkerColumn; ++column)
                        ops << InsertDimensionOp{sheetId, SheetDimension::columns, column};
                    co_await _sheets->applyStructuralOps(std::move(ops), cashbookSpreadsheetId);
                }
                std::exception_ptr sendFailure;
                bool appending = false;
                try {
                    QList<std::pair<int, SheetRow>> marks =
                        oldTabMarks(landedRows, oldTabCopiedMarker) + oldTabMarks(freshRows, oldTabSendingMarker);
                    if (!marks.isEmpty()) {
                        QString title = LogbookTrip::tabTitle;
                        co_await _sheets->batchUpdateRows(std::move(marks), cashbookSpreadsheetId, std::move(title));
                    }
                    if (!sendingCopies.isEmpty()) {
                        appending = true;
                        SheetRows copies = sendingCopies;
                        QString id = logbookSpreadsheetId;
                        co_await _tracking->appendTripRows(std::move(id), std::move(copies));
                    }
                } catch (...) {
                    sendFailure = std::current_exception();
                }
                // The trips go in one request, so they landed all or none: with its answer lost,
                // the logbook says which.
                bool landed = !sendFailure;
                bool outcomeKnown = true;
                if (sendFailure && appending && writeOutcomeUnknown(sendFailure)) {
                    try {
                        const QStringList now = co_await _tracking->listTripIds(logbookSpreadsheetId);
                        landed = std::all_of(sendingIds.cbegin(), sendingIds.cend(),
                                             [&](const QString &id) { return now.contains(id); });
                    } catch (...) {
                        outcomeKnown = false;
                    }
                }
                if (!landed) {
                    // Not copied after all: the rows marked for this copy lose their mark, so a
                    // later opening sends them as new. When it cannot be known whether they
                    // landed, they keep it: a later opening finds them there or copies them again
                    // and says so.
                    if (outcomeKnown && !freshRows.isEmpty()) {
                        try {
                            QList<std::pair<int, SheetRow>> marks = oldTabMarks(freshRows, QStringLiteral(""));
                            QString title = LogbookTrip::tabTitle;
                            co_await _sheets->batchUpdateRows(std::move(marks), cashbookSpreadsheetId,
                                                              std::move(title));
                        } catch (...) {
                            _log.log(QStringLiteral("Vehicle Logbook: could not take back the marks of %1 trips of the "
                                                    "cashbook's old tab that were not copied — %2 (a later opening "
                                                    "copies them again and says so)")
                                         .arg(QString::number(freshRows.size()),
                                              errorMessage(std::current_exception())));
                        }
                    }
                    std::rethrow_exception(sendFailure);
                }
                if (!againLabels.isEmpty()) {
                    QStringList &told = _copiedAgain[logbookSpreadsheetId];
                    told << againLabels;
                    told.removeDuplicates();
                    _log.log(QStringLiteral("Vehicle Logbook: %1 trips of the cashbook's old tab were sent at an earlier "
                                            "opening and were not in %2; they are copied again")
                                 .arg(QString::number(againLabels.size()), logbookSpreadsheetId));
                }
                if (!sendingRows.isEmpty()) {
                    try {
                        QList<std::pair<int, SheetRow>> marks = oldTabMarks(sendingRows, oldTabCopiedMarker);
                        QString title = LogbookTrip::tabTitle;
                        co_await _sheets->batchUpdateRows(std::move(marks), cashbookSpreadsheetId, std::move(title));
                    } catch (...) {
                        marksMissing = true;
                        _log.log(QStringLiteral("Vehicle Logbook: could not mark %1 copied trips in the cashbook's old "
                                                "tab — %2 (they stay marked as being copied: a later opening marks "
                                                "those it finds in the logbook and copies the others again)")
                                     .arg(QString::number(sendingRows.size()), errorMessage(std::current_exception())));
                    }
                }
                _log.log(QStringLiteral("Vehicle Logbook: copied %1 trips from the cashbook's old tab into %2")
                             .arg(QString::number(sendingRows.size()), logbookSpreadsheetId));
            }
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
    // The next opening settles the rows still marked as being copied, and renames the tab then.
    if (marksMissing)
        co_return;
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
