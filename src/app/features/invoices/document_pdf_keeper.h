#pragma once
// The PDFs that the attempts to store one invoice or quote put in Drive. Whoever makes the
// attempts keeps it across them (the editor across its Saves, the invoice list across the tries
// of a conversion), so that whatever fails, the document ends with one PDF in Drive: the one
// its row points at.
//
// An upload becomes the row's file, is taken again by the next attempt while the document is
// drawn the same way (same folder, name and drawing request), or goes to the Drive trash once
// the row is known not to hold it. A row write that fails is read back: when it landed after
// all it counts as stored; when even that read fails, the next attempt reads it first. A trash
// that fails is tried again by the next attempt.
//
// What a keeper remembers ends with its screen, so every upload carries the document's record
// id too (DriveKeys::documentPdfOf), and each stored write ends with trashLeftovers: whatever
// an earlier attempt, window or run left in Drive goes with the next stored write of the
// document.
//
// g++ 12: pass every argument as a named value of the exact parameter type (std::move it).
#include "core/invoice_record.h"
#include "services/invoices/invoice_pdf_service.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>

namespace pq {

class DriveService;
class InvoiceTrackingService;

class DocumentPdfKeeper
{
public:
    struct Services
    {
        std::shared_ptr<DriveService> drive;
        std::shared_ptr<InvoiceTrackingService> invoices;
    };

    // A write of the document's row: the record sent, the file the row held before (it goes to
    // the trash once the record is stored) and whether it was an append.
    struct RowWrite
    {
        InvoiceRecord record;
        std::optional<QString> replacedFile;
        bool appended = false;
    };

    // Starts an attempt. A row write an earlier attempt could not settle is looked for in the
    // Invoices tab of the spreadsheet (a failed read fails the attempt): when it landed, the
    // stored row is given back, the document to update from now on.
    QCoro::Task<std::optional<InvoiceRecord>> settle(Services services, QString spreadsheetId);

    // The id of the PDF this attempt's row is to hold: an earlier upload of the same document,
    // drawn from the same request into the same folder under the same name, or else a new
    // upload of the bytes, tagged with the document's record id. An earlier upload whose
    // answer was lost is looked up first.
    QCoro::Task<QString> place(Services services, QString documentId, QString folderId, QString fileName,
                               InvoicePdfRequest drawnFrom, QByteArray bytes);

    // The row holds the write's record.
    void stored(const RowWrite &write);
    // After the write failed: the row is read back. True when it holds the record after all
    // (stored, as above); false when it does not, or cannot be read (then the next settle reads).
    QCoro::Task<bool> settleFailedWrite(Services services, QString spreadsheetId, RowWrite write);

    // Moves every file no row holds any more (uploads the row did not take, files a stored write
    // replaced) to the Drive trash, each tried; those that fail stay for the next attempt, and
    // the first failure is given back (none when all went or were already gone).
    struct Trashed
    {
        std::exception_ptr failure;
    };
    QCoro::Task<Trashed> trashUnused(Services services);

    // The file a stored row holds, and where it lies under which name.
    struct HeldPdf
    {
        QString documentId;
        QString fileId;
        QString folderId;
        QString fileName;
    };
    // After a write of the document's row was stored: the row is read again, then
    // trashUnused, then every PDF tagged with the document that neither the write nor the row
    // as read holds (another device may have stored the document meanwhile), and every PDF of
    // the held file's name in its folder made for a document that has no row (an upload of a
    // new document whose screen closed before its row was written). When the row cannot be
    // read nothing is trashed. Untagged files are never touched: another device or an older
    // version may rely on them. Nothing is raised; the first failure is given back.
    QCoro::Task<Trashed> trashLeftovers(Services services, QString spreadsheetId, HeldPdf held);

    // The last write of this keeper known to be in the row.
    const std::optional<InvoiceRecord> &lastStored() const { return _stored; }
    // Nothing is left to settle or to trash.
    bool finished() const;

private:
    struct Upload
    {
        QString marker; // the upload marker it carries, so an upload whose answer was lost is found
        QString fileId; // empty until that look-up has been made
        QString documentId;
        QString folderId;
        QString name;
        InvoicePdfRequest drawnFrom;
    };

    // The row as read (none: no row with the record's id) decides the unsettled write.
    bool settleWith(const std::optional<InvoiceRecord> &row);
    // Every upload but the one the row holds goes to the trash list.
    void dropUploadsBut(const QString &held);
    void queueTrash(const QString &fileId);

    // Uploads not trashed: the row's own one (taken again while the document stays the same)
    // and any the row has not been seen to hold yet.
    QList<Upload> _uploads;
    std::optional<RowWrite> _unsettled;
    std::optional<InvoiceRecord> _stored;
    QStringList _toTrash;
};

// Trashes every file tagged with key = documentId but the spared ones; each tried, the first
// failure given back.
QCoro::Task<DocumentPdfKeeper::Trashed> trashTaggedBut(std::shared_ptr<DriveService> drive, QString key,
                                                       QString documentId, QStringList spared);

} // namespace pq
