#pragma once
// PDFs a card action could not move where its stored change says they belong (Drive refused
// the move): a deleted document's PDF still beside the live ones, a paid or voided invoice's
// PDF still among those to be processed. The change itself stands; each file is moved the next
// time the records are read, once Drive answers, so none is left behind for good.
#include "core/invoice_record.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>

namespace pq {

class DiagnosticLog;
class DriveService;

class InvoicePdfLeftovers
{
public:
    enum class Goes {
        toRubbish,   // its document's row is gone
        toProcessed, // its invoice is paid or voided and still holds it
    };
    struct Leftover
    {
        QString fileId;
        QString documentId;
        QString folderId; // where it goes
        Goes goes = Goes::toRubbish;
        bool operator==(const Leftover &) const = default;
    };

    void add(Leftover leftover);
    bool isEmpty() const { return _pending.isEmpty(); }
    QList<Leftover> pending() const { return _pending; }

    // Moves each leftover the rows (as just read) still call for. One Drive refuses stays for
    // the next read (logged); one already gone, or that the rows no longer call for (another
    // device moved on), is dropped.
    QCoro::Task<> tidy(std::shared_ptr<DriveService> drive, QList<InvoiceRecord> rows, DiagnosticLog *log);

private:
    QList<Leftover> _pending;
};

} // namespace pq
