#include "features/invoices/invoice_record_actions.h"

#include "base/error_info.h"
#include "base/exceptions.h"
#include "base/not_found_error.h"
#include "core/financial_year_service.h"
#include "core/number_text.h"
#include "core/quantity_formatting.h"
#include "features/invoices/document_pdf_keeper.h"
#include "platform/state/state.h"
#include "services/cashbook/cashbook_providers.h"
#include "services/cashbook/receipts_repository.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/invoices/invoice_pdf_leftovers.h"
#include "services/invoices/invoices_providers.h"
#include "ui/app_theme.h"
#include "ui/error_detail.h"

#include <algorithm>

namespace pq {

InvoiceActionServices InvoiceActionServices::from(ProviderContainer &container)
{
    InvoiceActionServices s;
    s.drive = container.read(driveServiceProvider);
    s.invoices = container.read(invoiceTrackingServiceProvider);
    s.receipts = container.read(receiptsRepositoryProvider);
    s.pdf = container.read(invoicePdfServiceProvider);
    s.leftovers = container.read(invoicePdfLeftoversProvider);
    const AppEnvironmentPtr env = container.read(appEnvironmentProvider);
    s.clock = env->clock;
    s.log = env->log;
    return s;
}

QString paidIncomeRowId(const QString &invoiceId)
{
    // A fixed namespace of this app's own, so the same invoice always gives the same row id.
    static const QUuid paymentNamespace(QStringLiteral("6b7f2c1e-4d0a-5e8b-9c3f-2a1d0e7b6c54"));
    return QUuid::createUuidV5(paymentNamespace, invoiceId + QStringLiteral("/paid")).toString(QUuid::WithoutBraces);
}

ReceiptEntry paidIncomeEntry(const InvoiceRecord &record, const QDate &paymentDate,
                             const std::optional<QString> &receiptFileId, const QDateTime &now)
{
    ReceiptEntry entry;
    entry.rowId = paidIncomeRowId(record.id);
    entry.date = QDateTime(paymentDate, QTime(0, 0));
    entry.merchant = record.clientName;
    entry.amount = record.total;
    entry.type = ReceiptType::income;
    QList<QuantityUnitPair> quantities;
    for (const InvoiceLineItem &line : record.lineItems) {
        entry.items << line.description;
        quantities << QuantityUnitPair{shortestDecimal(line.quantity), line.unit};
    }
    entry.processedFileId = receiptFileId ? receiptFileId : record.processedFileId;
    entry.notes = record.notes;
    entry.createdAt = now;
    entry.taxAmount = record.taxAmount;
    entry.quantity = formatQuantityLine(quantities);
    return entry;
}

InvoiceRecordActions::InvoiceRecordActions(InvoiceActionServices services) : _s(std::move(services)) {}

QCoro::Task<InvoicePdfRequest> InvoiceRecordActions::pdfRequestFor(InvoiceRecord record,
                                                                  std::optional<InvoiceSettings> settings,
                                                                  RegionConfig region, bool paidInFull,
                                                                  std::optional<QString> titleOverride)
{
    const InvoiceSettings used = settings.value_or(InvoiceSettings{});
    std::optional<QByteArray> logo;
    if (!used.logoFileId.isEmpty()) {
        QString logoId = used.logoFileId;
        QByteArray bytes = co_await _s.drive->downloadFileBytes(std::move(logoId));
        logo = std::move(bytes);
    }
    InvoicePdfRequest request;
    request.number = record.number;
    request.issueDate = record.issueDate;
    request.lineItems = record.lineItems;
    request.notes = record.notes;
    request.clientName = record.clientName;
    request.clientEmail = record.clientEmail;
    request.clientBusinessNumber = record.clientBusinessNumber;
    request.clientAddress = record.clientAddress();
    request.templateKind = invoiceTemplateFromName(record.templateId);
    request.subtotalOverride = record.subtotal;
    request.taxOverride = record.taxAmount;
    // The total as issued: added up again from the rounded cells it could come out a cent apart.
    request.totalOverride = record.total;
    request.discount = record.discountAmount;
    request.showTax = record.taxAmount > 0;
    request.pricesIncludeTax = false;
    // A document drawn again never carries payment details or a pay-now link.
    request.paymentInstructions = QString();
    request.paypalMeUsername = QString();
    request.currencySymbol = region.currencySymbol;
    request.taxName = region.taxName;
    request.businessNumberLabel = region.businessNumberLabel;
    request.settings = used;
    request.logoBytes = logo;
    request.applyStyle(used.style, AppTheme::resolveAppAccentColor());
    request.paidInFull = paidInFull;
    request.titleOverride = titleOverride;
    co_return request;
}

QCoro::Task<QByteArray> InvoiceRecordActions::renderPdf(InvoiceRecord record, std::optional<InvoiceSettings> settings,
                                                        RegionConfig region, bool paidInFull,
                                                        std::optional<QString> titleOverride)
{
    InvoicePdfRequest request = co_await pdfRequestFor(std::move(record), std::move(settings), std::move(region),
                                                       paidInFull, std::move(titleOverride));
    QByteArray bytes = co_await _s.pdf->build(std::move(request));
    co_return bytes;
}

QCoro::Task<ConvertOutcome> InvoiceRecordActions::convertToInvoice(AppWorkspace workspace, RegionConfig region,
                                                                   InvoiceSettings settings, InvoiceRecord record)
{
    auto pdfs = std::make_shared<DocumentPdfKeeper>();
    ConvertOutcome outcome = co_await convertToInvoice(std::move(workspace), std::move(region), std::move(settings),
                                                       std::move(record), std::move(pdfs));
    co_return outcome;
}

QCoro::Task<ConvertOutcome> InvoiceRecordActions::convertToInvoice(AppWorkspace workspace, RegionConfig region,
                                                                   InvoiceSettings settings, InvoiceRecord record,
                                                                   std::shared_ptr<DocumentPdfKeeper> pdfs)
{
    const DocumentPdfKeeper::Services files{_s.drive, _s.invoices};
    // An earlier try whose row write landed unseen, or that stored the row and stopped after it:
    // the conversion stands, and this try finishes what that one left.
    QString settledBook = workspace.spreadsheetId;
    std::optional<InvoiceRecord> converted = co_await pdfs->settle(files, std::move(settledBook));
    if (!converted && pdfs->lastStored() && pdfs->lastStored()->id == record.id)
        converted = pdfs->lastStored();
    if (!converted || converted->kind != InvoiceRecordKind::invoice) {
        InvoiceRecord made = co_await convertRow(workspace, region, settings, record, pdfs);
        converted = made;
    }

    // The quote's PDF and every PDF of the document the row does not hold go to the trash,
    // whichever try or screen left them. The conversion is stored: one that cannot is only
    // logged, and goes with the next stored write of the document.
    DocumentPdfKeeper::HeldPdf held{converted->id, converted->processedFileId.value_or(QString()),
                                    workspace.subfolderId(WorkspaceFolders::invoicesToBeProcessed).value_or(QString()),
                                    QStringLiteral("Invoice ") + converted->number + QStringLiteral(" - ")
                                        + converted->clientName + QStringLiteral(".pdf")};
    QString tidiedBook = workspace.spreadsheetId;
    const DocumentPdfKeeper::Trashed trashed = co_await pdfs->trashLeftovers(files, std::move(tidiedBook), std::move(held));
    if (trashed.failure)
        logFailure(*_s.log,
                   QStringLiteral("Convert to invoice: ") + converted->number
                       + QStringLiteral(" stored, trashing a PDF its row does not hold failed \u2014 "),
                   trashed.failure);

    ConvertOutcome outcome{*converted, std::nullopt};
    const QSet<int> ownCounter = takenDocumentCounters({*converted}, InvoiceRecordKind::invoice);
    try {
        // Read again just before writing: the settings may have been edited (or the counter
        // taken by another document) since the card's action started.
        QString cashbook = workspace.spreadsheetId;
        QString referenceLists = workspace.referenceListsSpreadsheetId;
        const std::optional<InvoiceSettings> current =
            co_await _s.drive->findInvoiceSettings(std::move(cashbook), std::move(referenceLists));
        InvoiceSettings bumped = current.value_or(settings);
        for (const int counter : ownCounter)
            bumped.nextInvoiceNumber = std::max(bumped.nextInvoiceNumber, counter + 1);
        QString target = workspace.referenceListsSpreadsheetId;
        std::optional<QString> olderPlace = workspace.spreadsheetId;
        co_await _s.drive->writeInvoiceSettings(std::move(target), std::move(bumped), std::move(olderPlace));
    } catch (...) {
        outcome.counterNotSaved = ErrorInfo::current();
        logFailure(*_s.log,
                   QStringLiteral("Convert to invoice: ") + converted->number
                       + QStringLiteral(" stored, the invoice counter not saved \u2014 "),
                   *outcome.counterNotSaved);
    }
    co_return outcome;
}

QCoro::Task<InvoiceRecord> InvoiceRecordActions::convertRow(AppWorkspace workspace, RegionConfig region,
                                                            InvoiceSettings settings, InvoiceRecord record,
                                                            std::shared_ptr<DocumentPdfKeeper> pdfs)
{
    const DocumentPdfKeeper::Services files{_s.drive, _s.invoices};
    // A counter whose earlier write failed stays behind the numbers already issued.
    QString tab = workspace.spreadsheetId;
    const QList<InvoiceRecord> issued = co_await _s.invoices->listRecords(std::move(tab));
    const int counter =
        firstFreeDocumentCounter(settings.nextInvoiceNumber, takenDocumentCounters(issued, InvoiceRecordKind::invoice));
    InvoiceRecordChanges changes;
    changes.kind = InvoiceRecordKind::invoice;
    changes.number = proposedDocumentNumber(InvoiceRecordKind::invoice, counter);
    changes.dueDate = _s.clock->now().addDays(settings.defaultPaymentTermDays);
    InvoiceRecord converted = record.copyWith(changes);

    // An invoice must never keep the quote's PDF: without its own PDF nothing is converted.
    const std::optional<QString> folder = workspace.subfolderId(WorkspaceFolders::invoicesToBeProcessed);
    if (!folder)
        throw StateError(UserWords(u"The \"Invoices To Be Processed\" folder is missing, so the invoice's PDF "
                                        "couldn't be made. The quote was left as it was."));
    QString newPdf;
    try {
        InvoiceRecord drawn = converted;
        std::optional<InvoiceSettings> used = settings;
        RegionConfig usedRegion = region;
        std::optional<QString> noTitle;
        InvoicePdfRequest request = co_await pdfRequestFor(std::move(drawn), std::move(used), std::move(usedRegion),
                                                           false, std::move(noTitle));
        InvoicePdfRequest built = request;
        QByteArray bytes = co_await _s.pdf->build(std::move(built));
        QString folderId = *folder;
        QString name = QStringLiteral("Invoice ") + converted.number + QStringLiteral(" - ") + converted.clientName
                       + QStringLiteral(".pdf");
        QString documentId = record.id;
        newPdf = co_await pdfs->place(files, std::move(documentId), std::move(folderId), std::move(name),
                                      std::move(request), std::move(bytes));
    } catch (...) {
        // Said in words; the cause's own text goes to the log.
        const ErrorInfo cause = ErrorInfo::current();
        logFailure(*_s.log, QStringLiteral("Convert to invoice: the PDF of ") + converted.number
                                + QStringLiteral(" couldn't be made \u2014 "),
                   cause);
        throw StateError(UserWords(u"The invoice's PDF couldn't be made. The quote was left as it was."),
                         errorBannerMessage(cause));
    }
    InvoiceRecordChanges withPdf;
    withPdf.processedFileId = newPdf;
    converted = converted.copyWith(withPdf);

    const DocumentPdfKeeper::RowWrite write{converted, record.processedFileId, false};
    std::exception_ptr failure;
    try {
        QString book = workspace.spreadsheetId;
        InvoiceRecord written = converted;
        InvoiceRecord opened = record;
        co_await _s.invoices->updateRecord(std::move(book), std::move(written), std::move(opened));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Settled before anything is trashed: an update that landed although its answer was
        // lost (or said otherwise) holds the new PDF. One that did not leaves it to the trash.
        QString book = workspace.spreadsheetId;
        const bool storedAfterAll = co_await pdfs->settleFailedWrite(files, std::move(book), write);
        if (!storedAfterAll) {
            const DocumentPdfKeeper::Trashed trashed = co_await pdfs->trashUnused(files);
            if (trashed.failure)
                logFailure(*_s.log, QStringLiteral("Convert to invoice: trashing the unused PDF failed \u2014 "),
                           trashed.failure);
            std::rethrow_exception(failure);
        }
    } else {
        pdfs->stored(write);
    }
    co_return converted;
}

QCoro::Task<std::optional<ErrorInfo>> InvoiceRecordActions::moveOriginalToProcessed(InvoiceRecord record,
                                                                                   AppWorkspace workspace)
{
    if (record.kind != InvoiceRecordKind::invoice || !record.processedFileId || record.processedFileId->isEmpty())
        co_return std::nullopt;
    const std::optional<QString> folder = workspace.subfolderId(WorkspaceFolders::processedInvoices);
    if (!folder)
        co_return std::nullopt;
    std::optional<ErrorInfo> failure;
    try {
        QString file = *record.processedFileId;
        QString target = *folder;
        co_await _s.drive->moveFile(std::move(file), std::move(target));
    } catch (...) {
        failure = ErrorInfo::current();
    }
    if (!failure || isNotFoundError(failure->error))
        co_return std::nullopt;
    logFailure(*_s.log,
               QStringLiteral("Invoice actions: moving ") + record.number
                   + QStringLiteral(" to Processed Invoices failed, left for a later read \u2014 "),
               *failure);
    if (_s.leftovers)
        _s.leftovers->add({*record.processedFileId, record.id, *folder, InvoicePdfLeftovers::Goes::toProcessed});
    co_return failure;
}

QCoro::Task<QList<std::pair<QString, ReceiptEntry>>> InvoiceRecordActions::earlierIncomeRows(AppWorkspace workspace,
                                                                                             RegionConfig region,
                                                                                             QString rowId)
{
    // Every year tab: an earlier attempt may have been given a date in another year.
    QList<std::pair<QString, ReceiptEntry>> found;
    QString book = workspace.spreadsheetId;
    const QStringList labels = co_await _s.receipts->listFinancialYearLabels(std::move(book));
    for (const QString &label : labels) {
        QString tab = label;
        QString referenceLists = workspace.referenceListsSpreadsheetId;
        RegionConfig tabRegion = region;
        QString cashbook = workspace.spreadsheetId;
        const QList<ReceiptEntry> rows = co_await _s.receipts->listAllReceipts(std::move(tab), std::move(referenceLists),
                                                                              std::move(tabRegion), std::move(cashbook));
        for (const ReceiptEntry &row : rows) {
            if (row.rowId == rowId)
                found.append({label, row});
        }
    }
    co_return found;
}

QCoro::Task<PaidOutcome> InvoiceRecordActions::markAsPaid(AppWorkspace workspace, RegionConfig region,
                                                            std::optional<InvoiceSettings> settings,
                                                            InvoiceRecord record, QDate paymentDate,
                                                            bool generateReceipt)
{
    std::optional<QString> receiptId;
    const std::optional<QString> receiptsFolder = workspace.subfolderId(WorkspaceFolders::customerReceipts);
    if (generateReceipt && receiptsFolder) {
        // A receipt an earlier attempt uploaded for this payment is the receipt: a second one
        // would be a copy no row links.
        DriveFileQuery earlier;
        earlier.parentId = *receiptsFolder;
        earlier.appProperty = std::pair<QString, QString>(QString(DriveKeys::paidReceiptOf), record.id);
        const std::optional<DriveFile> made = co_await _s.drive->findFirstFile(std::move(earlier));
        if (made) {
            receiptId = made->id;
        } else {
            InvoiceRecord drawn = record;
            std::optional<InvoiceSettings> used = settings;
            RegionConfig usedRegion = region;
            std::optional<QString> heading = settings.value_or(InvoiceSettings{}).receiptHeading;
            QByteArray bytes = co_await renderPdf(std::move(drawn), std::move(used), std::move(usedRegion), true,
                                                  std::move(heading));
            QString name = QStringLiteral("Receipt ") + record.number + QStringLiteral(" - ") + record.clientName
                           + QStringLiteral(".pdf");
            QString mime = DriveMimeTypes::pdf;
            QString folder = *receiptsFolder;
            DriveAppProperties tag{{QString(DriveKeys::paidReceiptOf), record.id}};
            QString uploaded = co_await _s.drive->uploadFileWithProperties(std::move(bytes), std::move(name),
                                                                           std::move(mime), std::move(folder),
                                                                           std::move(tag));
            receiptId = uploaded;
        }
    }

    ReceiptEntry entry = paidIncomeEntry(record, paymentDate, receiptId, _s.clock->now());
    const QString rowId = entry.rowId;
    // The row an earlier attempt wrote stays when it says what this one would; otherwise it
    // goes (another year's tab, another date or file), so the invoice keeps one income row.
    const QString tabTitle = FinancialYearService().sheetLabelFor(paymentDate, region);
    const QList<std::pair<QString, ReceiptEntry>> earlierRows = co_await earlierIncomeRows(workspace, region, rowId);
    for (const auto &[label, row] : earlierRows) {
        if (label == tabTitle && row.date.date() == paymentDate && row.processedFileId == entry.processedFileId)
            continue;
        QString referenceLists = workspace.referenceListsSpreadsheetId;
        QString id = rowId;
        QString cashbook = workspace.spreadsheetId;
        QString tab = label;
        co_await _s.receipts->deleteReceipt(std::move(referenceLists), std::move(id), std::move(cashbook),
                                            std::move(tab));
    }
    QString referenceLists = workspace.referenceListsSpreadsheetId;
    RegionConfig rowRegion = region;
    QString cashbook = workspace.spreadsheetId;
    co_await _s.receipts->append(std::move(entry), std::move(referenceLists), std::move(rowRegion),
                                 std::move(cashbook));

    InvoiceRecordChanges changes;
    changes.status = InvoiceRecordStatus::paid;
    changes.paymentDate = QDateTime(paymentDate, QTime(0, 0));
    changes.linkedRowId = rowId;
    if (receiptId)
        changes.receiptFileId = *receiptId;
    InvoiceRecord paid = record.copyWith(changes);
    QString book = workspace.spreadsheetId;
    InvoiceRecord written = paid;
    InvoiceRecord opened = record;
    co_await _s.invoices->updateRecord(std::move(book), std::move(written), std::move(opened));
    InvoiceRecord moved = record;
    AppWorkspace ws = workspace;
    std::optional<ErrorInfo> notMoved = co_await moveOriginalToProcessed(std::move(moved), std::move(ws));
    co_return PaidOutcome{std::move(paid), std::move(notMoved)};
}

QCoro::Task<std::optional<ErrorInfo>> InvoiceRecordActions::voidRecord(AppWorkspace workspace, InvoiceRecord record)
{
    InvoiceRecordChanges changes;
    changes.status = InvoiceRecordStatus::voided;
    InvoiceRecord written = record.copyWith(changes);
    InvoiceRecord opened = record;
    QString book = workspace.spreadsheetId;
    co_await _s.invoices->updateRecord(std::move(book), std::move(written), std::move(opened));
    InvoiceRecord moved = record;
    AppWorkspace ws = workspace;
    std::optional<ErrorInfo> notMoved = co_await moveOriginalToProcessed(std::move(moved), std::move(ws));
    co_return notMoved;
}

QCoro::Task<std::optional<ErrorInfo>> InvoiceRecordActions::deleteRecord(AppWorkspace workspace, InvoiceRecord record)
{
    QString book = workspace.spreadsheetId;
    QString id = record.id;
    co_await _s.invoices->deleteRecord(std::move(book), std::move(id));
    const std::optional<QString> rubbish = workspace.subfolderId(WorkspaceFolders::rubbish);
    if (!record.processedFileId || record.processedFileId->isEmpty() || !rubbish)
        co_return std::nullopt;
    // The row is gone: the delete stands whatever becomes of its PDF.
    std::optional<ErrorInfo> failure;
    try {
        QString file = *record.processedFileId;
        QString folder = *rubbish;
        co_await _s.drive->moveFileToRubbish(std::move(file), std::move(folder));
    } catch (...) {
        failure = ErrorInfo::current();
    }
    if (!failure || isNotFoundError(failure->error))
        co_return std::nullopt;
    logFailure(*_s.log,
               QStringLiteral("Invoice actions: ") + record.number
                   + QStringLiteral(" deleted, moving its PDF to Rubbish failed, left for a later read \u2014 "),
               *failure);
    if (_s.leftovers)
        _s.leftovers->add({*record.processedFileId, record.id, *rubbish, InvoicePdfLeftovers::Goes::toRubbish});
    co_return failure;
}

QCoro::Task<InvoiceRecordActions::CustomerReceipt> InvoiceRecordActions::generateCustomerReceipt(
    AppWorkspace workspace, RegionConfig region, std::optional<InvoiceSettings> settings, InvoiceRecord record)
{
    const std::optional<QString> folder = workspace.subfolderId(WorkspaceFolders::customerReceipts);
    if (!folder)
        throw StateError(UserWords(u"The \"Customer Receipts Created From Invoices\" folder is missing."));
    CustomerReceipt receipt;
    receipt.fileName = QStringLiteral("Receipt ") + record.number + QStringLiteral(" - ") + record.clientName
                       + QStringLiteral(".pdf");
    std::optional<QString> heading = settings.value_or(InvoiceSettings{}).receiptHeading;
    InvoiceRecord drawn = record;
    RegionConfig usedRegion = region;
    std::optional<InvoiceSettings> used = settings;
    receipt.bytes = co_await renderPdf(std::move(drawn), std::move(used), std::move(usedRegion), true,
                                       std::move(heading));
    QByteArray bytes = receipt.bytes;
    QString name = receipt.fileName;
    QString mime = DriveMimeTypes::pdf;
    QString target = *folder;
    DriveAppProperties tag{{QString(DriveKeys::paidReceiptOf), record.id}};
    receipt.fileId = co_await _s.drive->uploadFileWithProperties(std::move(bytes), std::move(name), std::move(mime),
                                                                 std::move(target), std::move(tag));

    InvoiceRecordChanges changes;
    changes.receiptFileId = receipt.fileId;
    InvoiceRecord written = record.copyWith(changes);
    std::exception_ptr failure;
    try {
        InvoiceRecord sent = written;
        InvoiceRecord opened = record;
        QString book = workspace.spreadsheetId;
        co_await _s.invoices->updateRecord(std::move(book), std::move(sent), std::move(opened));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Read back: an update that landed although its answer said otherwise holds the receipt.
        // One that did not leaves it to the trash; when even the read fails, the next receipt
        // of the invoice trashes it.
        bool landed = false;
        try {
            QString book = workspace.spreadsheetId;
            QString id = record.id;
            const std::optional<InvoiceRecord> row = co_await _s.invoices->findRecord(std::move(book), std::move(id));
            landed = row && row->receiptFileId == receipt.fileId;
            if (!landed) {
                QString made = receipt.fileId;
                co_await _s.drive->trashFile(std::move(made));
            }
        } catch (...) {
            logFailure(*_s.log,
                       QStringLiteral("Customer receipt: the receipt of ") + record.number
                           + QStringLiteral(" is left for the next one \u2014 "),
                       ErrorInfo::current());
        }
        if (!landed)
            std::rethrow_exception(failure);
    }

    // The former receipt and any receipt of the invoice the row does not hold (made by an earlier
    // try, window or run) go to the trash; the receipt is stored, so a failure is only logged.
    if (record.receiptFileId && !record.receiptFileId->isEmpty() && *record.receiptFileId != receipt.fileId) {
        try {
            QString old = *record.receiptFileId;
            co_await _s.drive->trashFile(std::move(old));
        } catch (...) {
            logFailure(*_s.log, QStringLiteral("Customer receipt: trashing the former receipt failed \u2014 "),
                       ErrorInfo::current());
        }
    }
    // The row as it is now: another device may have made a receipt of the invoice since this
    // update, and the receipt the row holds is never trashed. Unread, the sweep is left to the
    // invoice's next receipt.
    std::optional<InvoiceRecord> row;
    std::exception_ptr unread;
    try {
        QString book = workspace.spreadsheetId;
        QString id = record.id;
        row = co_await _s.invoices->findRecord(std::move(book), std::move(id));
    } catch (...) {
        unread = std::current_exception();
    }
    if (unread) {
        logFailure(*_s.log,
                   QStringLiteral("Customer receipt: the invoice could not be read again, so no other receipt of it "
                                  "is trashed \u2014 "),
                   unread);
        co_return receipt;
    }
    QString key = DriveKeys::paidReceiptOf;
    QString document = record.id;
    QStringList held{receipt.fileId};
    if (row && row->receiptFileId && !row->receiptFileId->isEmpty())
        held.append(*row->receiptFileId);
    const DocumentPdfKeeper::Trashed trashed =
        co_await trashTaggedBut(_s.drive, std::move(key), std::move(document), std::move(held));
    if (trashed.failure)
        logFailure(*_s.log, QStringLiteral("Customer receipt: trashing a receipt the row does not hold failed \u2014 "),
                   trashed.failure);
    co_return receipt;
}

} // namespace pq
