#pragma once
// What the buttons of an invoice or quote card do to a stored record: re-render its PDF,
// convert a quote into an invoice, mark an invoice paid (with an optional customer receipt and
// a cashbook income row), void, delete, and make a customer receipt for a paid invoice. These
// are the steps without the screen: they take the record as the list last read it, write
// through the workspace's services and fail by throwing. The card screens ask the questions
// and report the failures (InvoiceListController).
#include "base/clock.h"
#include "base/error_info.h"
#include "core/app_workspace.h"
#include "core/invoice_record.h"
#include "core/invoice_settings.h"
#include "core/receipt_entry.h"
#include "core/region_config.h"
#include "services/invoices/invoice_pdf_service.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUuid>

#include <memory>
#include <optional>

namespace pq {

class DiagnosticLog;
class DocumentPdfKeeper;
class DriveService;
class InvoicePdfLeftovers;
class InvoicePdfService;
class InvoiceTrackingService;
class ProviderContainer;
class ReceiptsRepository;

struct InvoiceActionServices
{
    std::shared_ptr<DriveService> drive;
    std::shared_ptr<InvoiceTrackingService> invoices;
    std::shared_ptr<ReceiptsRepository> receipts;
    std::shared_ptr<InvoicePdfService> pdf;
    // Where a PDF whose move Drive refused waits for the next read of the records.
    std::shared_ptr<InvoicePdfLeftovers> leftovers;
    Clock *clock = nullptr;
    DiagnosticLog *log = nullptr;

    static InvoiceActionServices from(ProviderContainer &container);
};

// The cashbook row a payment writes has an id derived from the invoice's, so marking the same
// invoice paid again (after a lost answer or a failed later step) finds the row already there.
QString paidIncomeRowId(const QString &invoiceId);

// The income row of a payment (its fields as the card's record gives them).
ReceiptEntry paidIncomeEntry(const InvoiceRecord &record, const QDate &paymentDate,
                             const std::optional<QString> &receiptFileId, const QDateTime &now);

struct ConvertOutcome
{
    InvoiceRecord converted;
    // The record was converted but the next invoice number could not be stored: why.
    std::optional<ErrorInfo> counterNotSaved;
};

struct PaidOutcome
{
    InvoiceRecord paid;
    // The invoice is paid but its PDF could not be moved to "Processed Invoices" yet: why.
    std::optional<ErrorInfo> pdfNotMoved;
};

class InvoiceRecordActions
{
public:
    explicit InvoiceRecordActions(InvoiceActionServices services);

    // The stored record drawn again: the current settings (or the defaults), its stored totals,
    // never payment details or a payment link. A logo that cannot be downloaded fails it.
    QCoro::Task<QByteArray> renderPdf(InvoiceRecord record, std::optional<InvoiceSettings> settings, RegionConfig region,
                                      bool paidInFull, std::optional<QString> titleOverride);
    // The quote becomes an invoice with the next invoice number (never one the Invoices tab
    // already holds) and a due date after the payment terms. Its new PDF is made first: when
    // that fails nothing is changed. pdfs, kept by the caller across the tries of one
    // conversion, holds the PDFs they uploaded: a failed try leaves no PDF that no row holds
    // (a row update that failed is read back first), and a try after one whose row write
    // landed unseen, or that stopped after it, finishes that conversion instead of making
    // another. Once the row is stored, every PDF of the document it does not hold goes to the
    // trash (one that cannot is logged and goes with the next stored write). The counter is
    // read again just before it is written, so edits made meanwhile are kept; its failure
    // leaves the record converted and is told in the outcome, not raised.
    QCoro::Task<ConvertOutcome> convertToInvoice(AppWorkspace workspace, RegionConfig region, InvoiceSettings settings,
                                                InvoiceRecord record, std::shared_ptr<DocumentPdfKeeper> pdfs);
    // One try with nothing kept from earlier ones.
    QCoro::Task<ConvertOutcome> convertToInvoice(AppWorkspace workspace, RegionConfig region, InvoiceSettings settings,
                                                InvoiceRecord record);
    // Receipt (when asked and its folder exists), income row, record update, PDF moved to
    // "Processed Invoices". Safe to repeat after a failure, with the same or another payment
    // date: the receipt an earlier attempt uploaded is used again, and the invoice keeps one
    // income row, in the payment date's year tab, linking that receipt. A PDF that cannot be
    // moved does not undo the payment: it is told in the outcome and moved at a later read.
    QCoro::Task<PaidOutcome> markAsPaid(AppWorkspace workspace, RegionConfig region,
                                          std::optional<InvoiceSettings> settings, InvoiceRecord record,
                                          QDate paymentDate, bool generateReceipt);
    // Marks the record voided, then moves an invoice's PDF to "Processed Invoices". Gives why
    // the PDF could not be moved (it is moved at a later read); fails only when the row does.
    QCoro::Task<std::optional<ErrorInfo>> voidRecord(AppWorkspace workspace, InvoiceRecord record);
    // Removes the row, then moves its PDF to Rubbish (the receipt PDF and income row stay).
    // Gives why the PDF could not be moved (it is moved at a later read); fails only when the
    // row cannot be removed.
    QCoro::Task<std::optional<ErrorInfo>> deleteRecord(AppWorkspace workspace, InvoiceRecord record);

    struct CustomerReceipt
    {
        QString fileId;
        QByteArray bytes;
        QString fileName;
    };
    // A new customer receipt for a paid invoice; once the row holds it, the former one and any
    // other receipt of the invoice go to the Drive trash (failures logged). A row update that
    // fails leaves no receipt behind, as far as its read-back and the trash allow.
    QCoro::Task<CustomerReceipt> generateCustomerReceipt(AppWorkspace workspace, RegionConfig region,
                                                         std::optional<InvoiceSettings> settings,
                                                         InvoiceRecord record);

private:
    // The request that draws the stored record (the logo downloaded; its failure fails it).
    QCoro::Task<InvoicePdfRequest> pdfRequestFor(InvoiceRecord record, std::optional<InvoiceSettings> settings,
                                                 RegionConfig region, bool paidInFull,
                                                 std::optional<QString> titleOverride);
    // The conversion's new number, PDF and row update; gives the converted record as stored.
    QCoro::Task<InvoiceRecord> convertRow(AppWorkspace workspace, RegionConfig region, InvoiceSettings settings,
                                          InvoiceRecord record, std::shared_ptr<DocumentPdfKeeper> pdfs);
    // The rows holding the row id, with the title of their year tab, from every year tab.
    QCoro::Task<QList<std::pair<QString, ReceiptEntry>>> earlierIncomeRows(AppWorkspace workspace, RegionConfig region,
                                                                           QString rowId);
    // An invoice's PDF into "Processed Invoices"; a refused move is logged, left for a later
    // read of the records, and given back.
    QCoro::Task<std::optional<ErrorInfo>> moveOriginalToProcessed(InvoiceRecord record, AppWorkspace workspace);

    InvoiceActionServices _s;
};

} // namespace pq
