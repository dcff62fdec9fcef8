#pragma once
// Finds or creates a project's "Vehicle Logbook" spreadsheet: a Google spreadsheet tagged
// pqrpLogbook = "true" in the project folder, holding the "Vehicle Logbook" tab.
//
// - The spreadsheet is created by one Drive request with its folder and tag, so no device ever
//   sees it untagged or outside the folder; of several, every device uses the oldest.
// - One resolution runs at a time per project; callers arriving meanwhile share it.
// - The id is remembered on this device per project: when Drive cannot be reached (no
//   connection, time-outs, 429 or 5xx) the remembered id is the answer, so trips can still be
//   queued and the queued ones seen offline.
// - An older app kept the trips in a "Vehicle Logbook" tab of the cashbook. That tab's trips
//   are copied into the spreadsheet in one append (ids already there are skipped); each row is
//   marked in that tab (column I) as being copied before the append and as copied once its trip
//   was seen there, so a trip deleted after that is never copied again. A row still marked as
//   being copied whose trip is missing is copied again, and the user is told which (it may
//   have been deleted, but it may never have arrived). The tab is renamed
//   "Vehicle Logbook (old)" (or "(old 2)"... when taken) once every row is marked copied; it is
//   deleted only when empty. A copy that could not finish is taken up again at a later
//   resolution.
#include "services/google/drive_service.h"
#include "services/google/sheets_service.h"
#include "services/logbook/logbook_tracking_service.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>

#include <functional>
#include <memory>
#include <optional>

namespace pq {

class DiagnosticLog;

// Logbook spreadsheet ids by project folder id, in "logbook_spreadsheets.json" of the
// application documents directory. Never fails its caller: an unreadable file remembers nothing.
class LogbookSpreadsheetIdStore
{
public:
    using DirectoryLocator = std::function<std::optional<QString>()>;
    LogbookSpreadsheetIdStore(DirectoryLocator documentsDirectory, DiagnosticLog &log);

    std::optional<QString> read(const QString &rootFolderId) const;
    void remember(const QString &rootFolderId, const QString &spreadsheetId);

private:
    std::optional<QString> filePath() const;

    DirectoryLocator _documentsDirectory;
    DiagnosticLog &_log;
};

// Whether a failure means the service could not be reached or was busy (transport failures,
// time-outs, 429, 5xx) rather than a refusal the user has to see.
bool isUnreachableError(const std::exception_ptr &error);

class LogbookSpreadsheetResolver : public std::enable_shared_from_this<LogbookSpreadsheetResolver>
{
public:
    static inline const QString spreadsheetTitle = QStringLiteral("Vehicle Logbook");
    static inline const QString oldTabTitle = QStringLiteral("Vehicle Logbook (old)");
    // Column I of an old tab's row whose trip was copied.
    static inline const QString oldTabCopiedMarker = QStringLiteral("Copied to the Vehicle Logbook spreadsheet");
    // Column I of an old tab's row whose trip was sent, before its copy was confirmed.
    static inline const QString oldTabSendingMarker = QStringLiteral("Being copied to the Vehicle Logbook spreadsheet");

    LogbookSpreadsheetResolver(std::shared_ptr<DriveService> drive, std::shared_ptr<SheetsService> sheets,
                               std::shared_ptr<LogbookTrackingService> tracking,
                               std::shared_ptr<LogbookSpreadsheetIdStore> remembered, DiagnosticLog &log);

    static inline const QString oldTabUnfinishedText = QStringLiteral(
        "Some trips in the cashbook's old Vehicle Logbook tab couldn't be copied here yet. They'll be copied the "
        "next time you open the logbook.");

    // The logbook spreadsheet's id, created when the project has none.
    QCoro::Task<QString> resolveLogbookSpreadsheet(QString cashbookSpreadsheetId, QString rootFolderId);
    // The trips of the old tab copied again in this run, as the user is told of them.
    static QString oldTabCopiedAgainText(const QStringList &trips);

    // What the user is told while the old tab's trips are not all copied (the last attempt
    // failed), and of the trips copied again in this run.
    std::optional<QString> oldTabProblem(const QString &logbookSpreadsheetId) const;

private:
    QCoro::Task<QString> resolve(QString cashbookSpreadsheetId, QString rootFolderId);
    QCoro::Task<QString> findOrCreate(QString cashbookSpreadsheetId, QString rootFolderId);
    QCoro::Task<> moveOldTab(QString cashbookSpreadsheetId, QString logbookSpreadsheetId);

    std::shared_ptr<DriveService> _drive;
    std::shared_ptr<SheetsService> _sheets;
    std::shared_ptr<LogbookTrackingService> _tracking;
    std::shared_ptr<LogbookSpreadsheetIdStore> _remembered;
    DiagnosticLog &_log;
    QHash<QString, QFuture<QString>> _resolving; // by project folder id
    QHash<QString, QString> _oldTabProblems;     // by logbook spreadsheet id
    QHash<QString, QStringList> _copiedAgain;    // their labels, by logbook spreadsheet id
};

} // namespace pq
