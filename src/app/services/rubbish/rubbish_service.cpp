/*
 * Lists a Drive folder, moves files out of it, and tells a document's kind from its name. A
 * restore collects its results in one outcome instead of throwing when a move fails, so callers
 * learn how a batch went from moved and failedIds together.
 */
#include "services/rubbish/rubbish_service.h"

#include "services/diagnostics/diagnostic_log.h"

#include <QRegularExpression>

namespace pq {

RubbishService::RubbishService(DriveService &drive, DiagnosticLog &log)
    : _drive(drive)
    , _log(log)
{
}

QCoro::Task<QList<DriveFileSummary>> RubbishService::listFiles(std::optional<QString> rubbishFolderId)
{
    if (!rubbishFolderId)
        co_return QList<DriveFileSummary>();
    QString folderId = *rubbishFolderId;
    QList<DriveFileSummary> files = co_await _drive.listFiles(std::move(folderId), DriveFileSort::name, false);
    co_return files;
}

QCoro::Task<RubbishRestoreOutcome> RubbishService::restore(QStringList fileIds, QString inboxFolderId)
{
    RubbishRestoreOutcome outcome;
    for (const QString &id : fileIds) {
        try {
            QString fileId = id;
            QString target = inboxFolderId;
            co_await _drive.moveFile(std::move(fileId), std::move(target));
            ++outcome.moved;
        } catch (...) {
            const ErrorInfo failure = ErrorInfo::current();
            _log.log(QStringLiteral("Rubbish restore: file=%1 failed \u2014 %2").arg(id, failure.rawText));
            outcome.failedIds.append(id);
            // A later failure replaces an earlier one: if the first two of three files fail, moved
            // is 1, failedIds holds two ids and this is the second error.
            outcome.lastFailure = failure;
        }
    }
    co_return outcome;
}

std::optional<QString> RubbishService::documentKind(const DriveFileSummary &file)
{
    if (!file.isPdf())
        return std::nullopt;
    // "Quote 17 - Garden work.pdf" gives "Quote"; "Receipt.pdf" gives nothing, lacking the number
    // and dash. Case counts, so a name ending in ".PDF" does not match.
    static const QRegularExpression invoiceName(QStringLiteral("^(Invoice|Quote|Receipt) \\S+ - .+\\.pdf$"));
    const QRegularExpressionMatch match = invoiceName.match(file.name);
    if (!match.hasMatch())
        return std::nullopt;
    const QString kind = match.captured(1);
    return kind == QLatin1String("Receipt") ? QStringLiteral("Customer receipt") : kind;
}

} // namespace pq
