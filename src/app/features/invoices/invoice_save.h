#pragma once
// Saving the create screen's document: build the PDF, let the user look at it, store the PDF
// in Drive and the record in the Invoices tab, advance the numbering, remember the customer, and
// end with the result dialog. One coroutine whose awaited steps run one after another; it
// touches the screen only after checking that it is still there, and once the upload has
// started the rest runs to the end even when the screen has gone.
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

namespace pq {

class InvoiceCreateController;

enum class InvoiceGenerationStep { rendering, uploading, savingRecord, updatingSettings };
inline constexpr int invoiceGenerationStepCount = 4;

// "Rendering PDF", "Uploading to Drive", "Saving invoice details", "Updating invoice settings".
QString invoiceGenerationStepLabel(InvoiceGenerationStep step);

// What the saves of one document have stored so far. The screen keeps it across attempts, so a
// Save after a failure goes on from there and never stores anything a second time.
struct InvoiceSaveProgress
{
    // A new document: the id its record carries on every attempt.
    QString recordId;
    // Its row was sent; it may have landed although the attempt failed.
    bool rowSent = false;
    // Its row is stored: from now on a save updates it, yet still reads as its creation.
    bool created = false;
    // The upload of an attempt whose record is not stored, and the document it was made of.
    QString uploadMarker;
    QStringList uploadedDocument;
    // The counter the document's kind reaches once it is stored, until that is written.
    int counterTarget = 0;
    bool counterWritten = false;
};

// The whole save; completes when it has ended, whichever way.
QCoro::Task<> saveInvoiceDocument(QPointer<InvoiceCreateController> screen);

} // namespace pq
