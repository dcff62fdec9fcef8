#pragma once
// Saving the create screen's document: build the PDF, let the user look at it, store the PDF
// in Drive and the record in the Invoices tab, advance the numbering, remember the customer, and
// end with the result dialog. One coroutine whose awaited steps run one after another; it
// touches the screen only after checking that it is still there, and once the upload has
// started the rest runs to the end even when the screen has gone.
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

namespace pq {

class InvoiceCreateController;

enum class InvoiceGenerationStep { rendering, uploading, savingRecord, updatingSettings };
inline constexpr int invoiceGenerationStepCount = 4;

// "Rendering PDF", "Uploading to Drive", "Saving invoice details", "Updating invoice settings".
QString invoiceGenerationStepLabel(InvoiceGenerationStep step);

// The whole save; completes when it has ended, whichever way.
QCoro::Task<> saveInvoiceDocument(QPointer<InvoiceCreateController> screen);

} // namespace pq
