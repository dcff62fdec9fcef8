/*
 * Clears the requested years one after another and words the outcome for the user. For each year,
 * clear() first runs clearReceipts(), which moves the files and then deletes the year's tab, and
 * after that deletes the year's records and moves their files. Moves go through withRetry(); a
 * file or record that still fails is logged and counted, the rest of that year's batch is tried,
 * and only then does an exception end the run. Nothing is rolled back, so the order of the steps
 * decides what a stopped run leaves behind.
 */
#include "services/housekeeping/clear_spreadsheet_service.h"

#include "base/error_info.h"
#include "base/exceptions.h"

namespace pq {

QString clearPhaseLabel(ClearPhase phase)
{
    switch (phase) {
    case ClearPhase::listingFiles:
        return QStringLiteral("Looking for files");
    case ClearPhase::movingFiles:
        return QStringLiteral("Moving files");
    case ClearPhase::updatingSpreadsheet:
        return QStringLiteral("Updating the spreadsheet");
    case ClearPhase::clearingInvoices:
        return QStringLiteral("Clearing quotes & invoices");
    }
    // Reached only by a value outside the enum. Without a default case, compilers can warn when a
    // new phase lacks its label.
    return {};
}

ClearSpreadsheetService::ClearSpreadsheetService(std::shared_ptr<DriveService> drive,
                                                 std::shared_ptr<SheetsService> sheets,
                                                 std::shared_ptr<InvoiceTrackingService> invoices, Clock &clock,
                                                 DiagnosticLog &log)
    : _drive(std::move(drive)), _sheets(std::move(sheets)), _invoices(std::move(invoices)), _clock(clock), _log(log)
{
}

QString ClearSpreadsheetService::destinationText(ClearDestination destination)
{
    if (destination == ClearDestination::rubbish)
        return WorkspaceFolders::rubbish;
    return QLatin1Char('"') + WorkspaceFolders::receiptsToBeProcessed + QLatin1Char('"');
}

static QString clearPlural(int n)
{
    // Zero takes the plural too: "0 files".
    return n == 1 ? QString() : QStringLiteral("s");
}

QString ClearSpreadsheetService::finishedMessage(const QStringList &years, ClearDestination destination,
                                                 const ClearSummary &summary)
{
    QString text = QStringLiteral("Cleared ");
    // A single year is named and several are counted: "Cleared 2024" but "Cleared 2 financial
    // years".
    text += years.size() == 1 ? years.front() : QString::number(years.size()) + QStringLiteral(" financial years");
    QStringList parts;
    if (summary.movedFiles > 0)
        parts << QStringLiteral("moved ") + QString::number(summary.movedFiles) + QStringLiteral(" receipt file")
                     + clearPlural(summary.movedFiles) + QStringLiteral(" to ") + destinationText(destination);
    if (summary.deletedRecords > 0)
        parts << QStringLiteral("deleted ") + QString::number(summary.deletedRecords) + QStringLiteral(" quote/invoice")
                     + clearPlural(summary.deletedRecords);
    if (summary.keptOutstanding > 0)
        parts << QStringLiteral("kept ") + QString::number(summary.keptOutstanding)
                     + QStringLiteral(" outstanding invoice") + clearPlural(summary.keptOutstanding)
                     + QStringLiteral(" still awaiting payment");
    // Counts of zero were left out above, so a run that found nothing reads "Cleared 2024." With 5
    // files moved and 1 record deleted, the two parts follow the dash, separated by a comma.
    if (!parts.isEmpty())
        text += QStringLiteral(" \u2014 ") + parts.join(QStringLiteral(", "));
    return text + QLatin1Char('.');
}

UserWords ClearSpreadsheetService::filesFailedMessage(int failed, int total, const QString &year,
                                                      const QStringList &names)
{
    QStringList quoted;
    // Five names give the first three in quotes, then ", and 2 more"; exactly three give no such
    // ending.
    for (qsizetype i = 0; i < names.size() && i < 3; ++i)
        quoted << QLatin1Char('"') + names.at(i) + QLatin1Char('"');
    QString listed = quoted.join(QStringLiteral(", "));
    if (names.size() > 3)
        listed += QStringLiteral(", and ") + QString::number(names.size() - 3) + QStringLiteral(" more");
    return UserWords(u"%1 of %2 file%3 couldn't be moved for \"%4\" (%5) \u2014 it was left in place, and nothing "
                     u"after it was touched, so nothing is lost. Try again.")
        .arg(QString::number(failed), QString::number(total), clearPlural(total), year, listed);
}

UserWords ClearSpreadsheetService::recordsFailedMessage(int failed, int total, const QString &year)
{
    return UserWords(u"%1 of %2 quote/invoice record(s) for \"%3\" couldn't be fully cleared \u2014 anything already "
                     u"cleared stays cleared. Try again.")
        .arg(QString::number(failed), QString::number(total), year);
}

// Calls the operation afresh for each attempt, as a task that has failed can't be run again. The
// last attempt's exception goes to the caller, which decides whether to go on.
QCoro::Task<> ClearSpreadsheetService::withRetry(std::function<QCoro::Task<>()> operation)
{
    for (int attempt = 1;; ++attempt) {
        // Kept outside the handler because co_await is not allowed inside a catch block; the
        // logging and the pause therefore follow it.
        std::optional<ErrorInfo> failure;
        try {
            QCoro::Task<> started = operation();
            co_await started;
            co_return;
        } catch (...) {
            if (attempt >= moveAttempts)
                throw;
            failure = ErrorInfo::current();
        }
        _log.log(QStringLiteral("Clear spreadsheet: move attempt ") + QString::number(attempt)
                 + QStringLiteral(" failed \u2014 ") + failure->rawText + QStringLiteral(" \u2014 retrying"));
        // Attempt 1 is followed by 1 s and attempt 2 by 3 s; a failed attempt 3 has already been
        // rethrown above.
        co_await _clock.sleep(attempt == 1 ? firstRetryPause : secondRetryPause);
    }
}

// Returns the number of files moved, which is the whole listing, since any failed move ends in an
// exception instead.
QCoro::Task<int> ClearSpreadsheetService::clearReceipts(ClearRequest request, QString year, int index,
                                                        ProgressSink progress)
{
    const int count = int(request.years.size());
    const auto report = [&](ClearPhase phase, int done, int total) {
        if (progress)
            progress(ClearProgress{year, index, count, phase, done, total});
    };
    report(ClearPhase::listingFiles, 0, 0);
    QString folderName = year;
    // Dereferenced without a check: clear() has made sure this folder exists before it calls here.
    QString processed = *request.workspace.subfolderId(WorkspaceFolders::processedReceipts);
    const QString yearFolder = co_await _drive->ensureProcessedSubfolder(std::move(folderName), std::move(processed));
    QString listed = yearFolder;
    const QList<DriveFileSummary> files = co_await _drive->listFiles(std::move(listed));
    const int total = int(files.size());
    report(ClearPhase::movingFiles, 0, total);

    const std::optional<QString> rubbish = request.workspace.subfolderId(WorkspaceFolders::rubbish);
    const std::optional<QString> inbox = request.workspace.subfolderId(WorkspaceFolders::receiptsToBeProcessed);
    QStringList failedNames;
    int handled = 0;
    for (const DriveFileSummary &file : files) {
        // Tested inside the loop, so a year without files can be cleared even when the destination
        // folder is missing.
        if (request.destination == ClearDestination::rubbish && !rubbish)
            throw StateError(UserWords(u"Rubbish folder not found."));
        if (request.destination == ClearDestination::inbox && !inbox)
            throw StateError(UserWords(u"Inbox folder not found."));
        std::shared_ptr<DriveService> drive = _drive;
        const QString fileId = file.id;
        const QString target = request.destination == ClearDestination::rubbish ? *rubbish : *inbox;
        const bool toRubbish = request.destination == ClearDestination::rubbish;
        // Owns copies of all it needs, because it may be called up to three times. Each call makes
        // fresh strings to move into the request, leaving the captured ones intact for the next
        // attempt.
        std::function<QCoro::Task<>()> move = [drive, fileId, target, toRubbish]() -> QCoro::Task<> {
            QString id = fileId;
            QString folder = target;
            if (toRubbish)
                return drive->moveFileToRubbish(std::move(id), std::move(folder));
            return drive->moveFileIntoFolder(std::move(id), std::move(folder));
        };
        // One file's failure must not keep the others from being tried, so it is only noted here
        // and acted on after the loop.
        try {
            co_await withRetry(std::move(move));
        } catch (...) {
            _log.log(QStringLiteral("Clear spreadsheet: moving file=") + file.id + QStringLiteral(" for ") + year
                     + QStringLiteral(" failed \u2014 ") + ErrorInfo::current().rawText);
            failedNames << file.name;
        }
        // Failed files count as handled too, so the progress reaches the total either way.
        report(ClearPhase::movingFiles, ++handled, total);
    }
    // Must stay ahead of the tab's deletion: while files are left behind, the year keeps its tab.
    // Files already moved are not brought back.
    if (!failedNames.isEmpty())
        throw StateError(filesFailedMessage(int(failedNames.size()), total, year, failedNames));

    report(ClearPhase::updatingSpreadsheet, total, total);
    QString cashbook = request.workspace.spreadsheetId;
    const SheetTabIds tabs = co_await _sheets->getTabIds(std::move(cashbook));
    // Needed because value() gives 0 for a missing title, and 0 can be the id of a real tab.
    if (!tabs.contains(year))
        throw StateError(UserWords(u"Could not find the \"%1\" tab to delete.").arg(year));
    QString spreadsheet = request.workspace.spreadsheetId;
    co_await _sheets->deleteTab(tabs.value(year), std::move(spreadsheet));
    co_return total;
}

// The checks that need no request come first, so a missing folder or region stops the run before
// anything is changed.
QCoro::Task<ClearSummary> ClearSpreadsheetService::clear(ClearRequest request, ProgressSink progress)
{
    if (request.includeReceipts && !request.workspace.subfolderId(WorkspaceFolders::processedReceipts))
        throw StateError(UserWords(u"Processed Receipts folder not found."));
    // The region is dereferenced below to work out each record's year.
    if (request.includeInvoices && !request.region)
        throw StateError(UserWords(u"Region settings not loaded yet \u2014 try again."));

    QString tabBook = request.workspace.spreadsheetId;
    // Runs even when only receipts are cleared. Google Sheets refuses to delete the last tab of a
    // spreadsheet, and the year tabs are deleted further down.
    co_await _invoices->ensureTab(std::move(tabBook));
    QList<InvoiceRecord> records;
    if (request.includeInvoices) {
        QString listBook = request.workspace.spreadsheetId;
        // Read once for all years; the loop below picks each year's records out of this list.
        records = co_await _invoices->listRecords(std::move(listBook));
    }
    // Optional for the records: without this folder they are still deleted, but their files stay
    // where they are.
    const std::optional<QString> rubbish = request.workspace.subfolderId(WorkspaceFolders::rubbish);

    ClearSummary summary;
    const int count = int(request.years.size());
    for (int i = 0; i < count; ++i) {
        const QString year = request.years.at(i);
        if (request.includeReceipts) {
            // The request and the sink are copied because later years, and the invoice part of
            // this one, still need them.
            ClearRequest copy = request;
            QString label = year;
            ProgressSink sink = progress;
            const int moved = co_await clearReceipts(std::move(copy), std::move(label), i + 1, std::move(sink));
            summary.movedFiles += moved;
        }
        if (!request.includeInvoices)
            continue;

        QList<InvoiceRecord> doomed;
        for (const InvoiceRecord &record : records) {
            // A paid invoice belongs to the year it was paid in.
            const QDateTime when = record.paymentDate.value_or(record.issueDate);
            if (_years.sheetLabelFor(when, *request.region) != year)
                continue;
            // Only invoices are held back. Given a sent invoice, a sent quote and a paid invoice
            // in the year, one is kept and two are deleted.
            if (record.kind == InvoiceRecordKind::invoice && record.status == InvoiceRecordStatus::sent)
                ++summary.keptOutstanding;
            else
                doomed << record;
        }
        const int total = int(doomed.size());
        // Sent even when the year has no records, so the phase shows as 0 of 0.
        if (progress)
            progress(ClearProgress{year, i + 1, count, ClearPhase::clearingInvoices, 0, total});
        int failed = 0;
        int handled = 0;
        for (const InvoiceRecord &record : doomed) {
            try {
                QString book = request.workspace.spreadsheetId;
                QString id = record.id;
                // The deletion itself is not retried, only the file moves after it are. An
                // exception from either counts the record once as failed, and the loop goes on to
                // the next.
                co_await _invoices->deleteRecord(std::move(book), std::move(id));
                ++summary.deletedRecords;
                if (rubbish) {
                    // Either id may be absent or empty, and such a file is skipped.
                    for (const std::optional<QString> &file : {record.processedFileId, record.receiptFileId}) {
                        if (!file || file->isEmpty())
                            continue;
                        std::shared_ptr<DriveService> drive = _drive;
                        const QString fileId = *file;
                        const QString target = *rubbish;
                        std::function<QCoro::Task<>()> move = [drive, fileId, target]() -> QCoro::Task<> {
                            QString moved = fileId;
                            QString folder = target;
                            return drive->moveFileToRubbish(std::move(moved), std::move(folder));
                        };
                        co_await withRetry(std::move(move));
                    }
                }
            } catch (...) {
                _log.log(QStringLiteral("Clear spreadsheet: clearing invoice/quote id=") + record.id
                         + QStringLiteral(" for ") + year + QStringLiteral(" failed \u2014 ")
                         + ErrorInfo::current().rawText);
                ++failed;
            }
            ++handled;
            if (progress)
                progress(ClearProgress{year, i + 1, count, ClearPhase::clearingInvoices, handled, total});
        }
        // Thrown only after every record of the year was tried. With receipts included, the year's
        // tab is already gone by now; stopping here keeps the later years untouched. The summary
        // gathered so far is lost, and the user sees this message instead.
        if (failed > 0)
            throw StateError(recordsFailedMessage(failed, total, year));
    }
    co_return summary;
}

} // namespace pq
