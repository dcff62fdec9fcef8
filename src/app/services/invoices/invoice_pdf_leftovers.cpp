/*
 * Holds the PDFs that Drive refused to move and retries each one against freshly read invoice
 * rows. add() queues an entry, replacing any older one for the same file. tidy() asks
 * stillCalledFor() about each entry, makes the move if the rows still want it, and takes the entry
 * off the list once nothing is left to do for it. The list can change while a Drive call is
 * awaited.
 */
#include "services/invoices/invoice_pdf_leftovers.h"

#include "base/error_info.h"
#include "base/exceptions.h"
#include "base/not_found_error.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/google/drive_service.h"

#include <algorithm>

namespace pq {

namespace {

// Whether the rows as read still want the file moved.
bool stillCalledFor(const InvoicePdfLeftovers::Leftover &leftover, const QList<InvoiceRecord> &rows)
{
    const auto row = std::find_if(rows.cbegin(), rows.cend(),
                                  [&](const InvoiceRecord &r) { return r.id == leftover.documentId; });
    if (leftover.goes == InvoicePdfLeftovers::Goes::toRubbish)
        return row == rows.cend();
    // The invoice must still name this very file: once it holds another PDF, this move is dropped.
    return row != rows.cend() && row->kind == InvoiceRecordKind::invoice
           && (row->status == InvoiceRecordStatus::paid || row->status == InvoiceRecordStatus::voided)
           && row->processedFileId == leftover.fileId;
}

} // namespace

void InvoicePdfLeftovers::add(Leftover leftover)
{
    if (leftover.fileId.isEmpty() || leftover.folderId.isEmpty())
        return;
    // The newest wish wins: a PDF waiting for the processed folder whose document is then deleted
    // waits only for the rubbish.
    _pending.removeIf([&](const Leftover &l) { return l.fileId == leftover.fileId; });
    _pending.append(std::move(leftover));
}

QCoro::Task<> InvoicePdfLeftovers::tidy(std::shared_ptr<DriveService> drive, QList<InvoiceRecord> rows,
                                        DiagnosticLog *log)
{
    // A copy, because add() or a second tidy() may change _pending during a co_await.
    const QList<Leftover> tried = _pending;
    for (const Leftover &leftover : tried) {
        bool done = !stillCalledFor(leftover, rows);
        if (!done) {
            std::exception_ptr failure;
            try {
                QString file = leftover.fileId;
                QString folder = leftover.folderId;
                if (leftover.goes == Goes::toRubbish)
                    co_await drive->moveFileToRubbish(std::move(file), std::move(folder));
                else
                    co_await drive->moveFile(std::move(file), std::move(folder));
            } catch (...) {
                // Kept rather than rethrown, so one refused file does not stop the others.
                failure = std::current_exception();
            }
            done = !failure || isNotFoundError(failure);
            if (!done && log)
                logFailure(*log,
                           QStringLiteral("Invoices: the PDF ") + leftover.fileId
                               + QStringLiteral(" is still to be moved, tried again at the next read \u2014 "),
                           ErrorInfo::from(failure));
        }
        // Another read may have tidied it meanwhile, or added it again: only this entry goes.
        if (done)
            _pending.removeOne(leftover);
    }
}

} // namespace pq
