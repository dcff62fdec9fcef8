#pragma once
// Saving the create screen's document: build the PDF, let the user look at it, store the PDF
// in Drive and the record in the Invoices tab, advance the numbering, remember the customer, and
// end with the result dialog. Once the record is stored the save always ends there: a counter or
// a customer's list that could not be written is said in it. One coroutine whose awaited steps
// run one after another; it touches the screen only after checking that it is still there, and
// once the upload has started the rest runs to the end even when the screen has gone.
#include "features/invoices/document_pdf_keeper.h"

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
    // Its PDFs in Drive and a row write not yet settled.
    DocumentPdfKeeper pdfs;
    // The counter a new document's kind reaches once it is stored, worked out for the kind and
    // number saved, until it is written.
    struct Counter
    {
        InvoiceRecordKind kind = InvoiceRecordKind::invoice;
        QString number;
        int target = 0;
        bool written = false;
    };
    std::optional<Counter> counter;
};

// The whole save; completes when it has ended, whichever way.
QCoro::Task<> saveInvoiceDocument(QPointer<InvoiceCreateController> screen);

} // namespace pq
