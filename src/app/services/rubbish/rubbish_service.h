#pragma once
// The workspace's "Rubbish" folder: what lies in it, and moving chosen files back into the
// receipt inbox, one after another, where they are processed again like new receipts.
#include "base/error_info.h"
#include "services/google/drive_service.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <optional>

namespace pq {

class DiagnosticLog;

struct RubbishRestoreOutcome
{
    int moved = 0;
    QStringList failedIds; // in the order tried
    std::optional<ErrorInfo> lastFailure;
};

class RubbishService
{
public:
    RubbishService(DriveService &drive, DiagnosticLog &log);

    // The folder's files by name; none without a Rubbish folder.
    QCoro::Task<QList<DriveFileSummary>> listFiles(std::optional<QString> rubbishFolderId);
    // Moves each file into the inbox (its only parent, name kept); a failure is logged and the
    // next file is tried.
    QCoro::Task<RubbishRestoreOutcome> restore(QStringList fileIds, QString inboxFolderId);

    // "Invoice", "Quote" or "Customer receipt" for the PDFs the invoice screens name
    // "<Kind> <number> - <client>.pdf"; none for anything else (an expense receipt).
    static std::optional<QString> documentKind(const DriveFileSummary &file);

private:
    DriveService &_drive;
    DiagnosticLog &_log;
};

} // namespace pq
