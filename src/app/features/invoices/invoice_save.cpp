#include "features/invoices/invoice_save.h"

#include "base/exceptions.h"
#include "core/drive_id.h"
#include "core/number_text.h"
#include "features/invoices/invoice_create_controller.h"
#include "features/invoices/invoice_preview_controller.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/invoices/invoices_providers.h"
#include "services/reference_lists/reference_lists_providers.h"
#include "services/workspace/region_config_store.h"
#include "ui/app_theme.h"
#include "ui/error_detail.h"
#include "ui/message_presenter.h"

#include <QCoro/QCoroFuture>
#include <QUuid>

namespace pq {

QString invoiceGenerationStepLabel(InvoiceGenerationStep step)
{
    switch (step) {
    case InvoiceGenerationStep::rendering:
        return QStringLiteral("Rendering PDF");
    case InvoiceGenerationStep::uploading:
        return QStringLiteral("Uploading to Drive");
    case InvoiceGenerationStep::savingRecord:
        return QStringLiteral("Saving invoice details");
    case InvoiceGenerationStep::updatingSettings:
        return QStringLiteral("Updating invoice settings");
    }
    return QString();
}

namespace {

// Everything one run works from, taken from the screen before the first wait, so the steps
// after the upload can finish without it.
struct SaveRun
{
    AppWorkspace workspace;
    RegionConfig region;
    InvoiceSettings settings;
    std::optional<InvoiceRecord> edited;
    InvoiceRecordKind kind = InvoiceRecordKind::invoice;
    QString customer;
    Client client;
    QString clientAddress;
    QList<InvoiceLineItem> lines;
    DocumentTotals totals;
    QString number;
    QString notes;
    QDateTime issueDate;
    std::optional<QDateTime> dueDate;
    InvoiceTemplate templateKind = InvoiceTemplate::classic;
    bool pricesIncludeTax = false;
    std::optional<double> taxRatePercent;
    // A new document: the counter its proposed number was made from (past the numbers already
    // in the Invoices tab).
    int proposedCounter = 1;
    // Not opened on a stored record: every save of it, retries too, reads as its creation.
    bool creation = true;
    std::shared_ptr<InvoiceSaveProgress> progress;

    bool quote() const { return kind == InvoiceRecordKind::quote; }
    QString kindLabel() const { return quote() ? QStringLiteral("Quote") : QStringLiteral("Invoice"); }
    QString kindName() const { return quote() ? QStringLiteral("quote") : QStringLiteral("invoice"); }
};

struct SaveServices
{
    QPointer<ProviderContainer> container;
    std::shared_ptr<DriveService> drive;
    std::shared_ptr<InvoiceTrackingService> tracking;
    std::shared_ptr<ClientService> clients;
    std::shared_ptr<MerchantService> merchants;
    std::shared_ptr<InvoicePdfService> pdf;
    AppEnvironmentPtr env;

    void invalidate(const ProviderBase &provider) const
    {
        if (container)
            container->invalidate(provider);
    }
};

InvoicePdfRequest savePdfRequest(const SaveRun &run, std::optional<QByteArray> logo)
{
    InvoicePdfRequest r;
    r.applyStyle(run.settings.style, AppTheme::resolveAppAccentColor());
    r.logoBytes = std::move(logo);
    r.businessNumberLabel = run.region.businessNumberLabel;
    r.currencySymbol = run.region.currencySymbol;
    r.taxName = run.region.taxName;
    r.showTax = !run.region.taxName.isEmpty();
    r.clientName = run.customer;
    r.clientAddress = run.clientAddress;
    r.clientEmail = run.client.email;
    r.clientBusinessNumber = run.client.businessNumber;
    r.number = run.number;
    r.issueDate = run.issueDate;
    r.lineItems = run.lines;
    r.notes = run.notes;
    r.templateKind = run.templateKind;
    r.pricesIncludeTax = run.pricesIncludeTax;
    r.discount = run.totals.discount;
    r.settings = run.settings;
    r.paymentInstructions = run.settings.paymentInstructions;
    // A quote never carries a payment link.
    r.paypalMeUsername = run.quote() ? QString() : run.settings.paypalMeUsername;
    if (run.quote())
        r.titleOverride = run.settings.quoteHeading;
    return r;
}

InvoiceRecord savedRecordOf(const SaveRun &run, const QString &fileId, const QDateTime &now)
{
    InvoiceRecord r;
    r.id = run.edited ? run.edited->id : run.progress->recordId;
    r.kind = run.kind;
    r.number = run.number;
    r.status = run.edited ? run.edited->status : InvoiceRecordStatus::sent;
    r.clientName = run.customer;
    r.clientAddressLine1 = run.client.addressLine1;
    r.clientAddressLine2 = run.client.addressLine2;
    r.clientCity = run.client.city;
    r.clientState = run.client.state;
    r.clientPostcode = run.client.postcode;
    r.clientEmail = run.client.email;
    r.clientBusinessNumber = run.client.businessNumber;
    r.issueDate = run.issueDate;
    r.dueDate = run.quote() ? std::nullopt : run.dueDate;
    r.subtotal = run.totals.subtotal;
    r.discountAmount = run.totals.discount;
    r.taxAmount = run.totals.tax;
    r.total = run.totals.total;
    r.notes = run.notes;
    r.lineItems = run.lines;
    r.taxRatePercent = run.taxRatePercent;
    r.templateId = invoiceTemplateName(run.templateKind);
    r.processedFileId = fileId;
    r.createdAt = run.edited ? run.edited->createdAt : now;
    r.paymentDate = run.edited ? run.edited->paymentDate : std::nullopt;
    r.linkedRowId = run.edited ? run.edited->linkedRowId : std::nullopt;
    r.receiptFileId = std::nullopt;
    return r;
}

// The customer's lists a stored document's save could not add it to.
struct CustomerListFailures
{
    std::optional<ErrorInfo> merchants;
    std::optional<ErrorInfo> clients;
};

// What the result says of lists the customer is not in yet: where it can be added, and that
// the next document saved for the customer adds it.
QString customerListsText(const QString &customer, const CustomerListFailures &failed)
{
    const bool both = failed.clients && failed.merchants;
    const QString lists = both ? QStringLiteral("clients and merchants")
                        : failed.clients ? QStringLiteral("clients")
                                         : QStringLiteral("merchants");
    const QString where = failed.clients ? QStringLiteral("Clients") : QStringLiteral("Merchant and Items");
    QString text = customer + QStringLiteral(" couldn't be added to your ") + lists + QStringLiteral(". ");
    text += both ? QStringLiteral("The next") : QStringLiteral("Add it in ") + where + QStringLiteral(" settings, or the next");
    text += QStringLiteral(" invoice or quote you save for ") + customer + QStringLiteral(" adds it. ");
    return text + errorBannerMessage(failed.clients ? *failed.clients : *failed.merchants);
}

QString savedResultText(const SaveRun &run, bool logoMissing, const std::optional<ErrorInfo> &counterFailure,
                        const CustomerListFailures &listFailures)
{
    QString text;
    if (!run.creation)
        text = QStringLiteral("Changes saved and the PDF regenerated.");
    else if (run.quote())
        text = QStringLiteral("Saved to Quotes. Track it from the Invoices screen, where you can convert it into an "
                              "invoice once it's accepted.");
    else
        text = QStringLiteral("Saved to Invoices To Be Processed. It'll show up in your spreadsheet once you mark it "
                              "as paid \u2014 track it from the Invoices screen until then.");
    if (logoMissing)
        text += QStringLiteral("\n\nYour logo couldn't be found in Drive, so this one was generated without it \u2014 "
                               "check Invoicing settings.");
    if (counterFailure)
        text += QStringLiteral("\n\nThe next ") + run.kindName()
                + QStringLiteral(" number couldn't be saved in Invoicing settings; new ") + run.kindName()
                + QStringLiteral("s are still numbered past the ones already saved. ")
                + errorBannerMessage(*counterFailure);
    if (listFailures.clients || listFailures.merchants)
        text += QStringLiteral("\n\n") + customerListsText(run.customer, listFailures);
    return text;
}

// The record as the Invoices tab gives it back, so the next save's unchanged-row check
// compares like with like.
InvoiceRecord asStored(const InvoiceRecord &record, const QDateTime &now)
{
    // The spreadsheet keeps a text cell's leading apostrophe out of the value it gives back.
    SheetRow row = record.toRow();
    for (SheetValue &cell : row) {
        if (cell.typeId() == QMetaType::QString && cell.toString().startsWith(u'\''))
            cell = cell.toString().mid(1);
    }
    return InvoiceRecord::fromRow(row, now).value_or(record);
}

// A built PDF and what it was drawn from.
struct DrawnPdf
{
    InvoicePdfRequest request;
    QByteArray bytes;
};

// The steps from the logo download to the built PDF.
QCoro::Task<DrawnPdf> buildSavePdf(SaveRun run, SaveServices services, std::shared_ptr<bool> logoMissing,
                                   std::shared_ptr<bool> logoDrawn)
{
    std::optional<QByteArray> logo;
    if (!run.settings.logoFileId.isEmpty()) {
        try {
            QString logoId = run.settings.logoFileId;
            QByteArray bytes = co_await services.drive->downloadFileBytes(std::move(logoId));
            logo = std::move(bytes);
        } catch (...) {
            *logoMissing = true;
            logFailure(*services.env->log,
                       QStringLiteral("CreateInvoiceScreen: logo download failed for fileId=") + run.settings.logoFileId
                           + QStringLiteral(", generating without it \u2014 "),
                       ErrorInfo::current());
        }
    }
    *logoDrawn = logo.has_value();
    DrawnPdf drawn;
    drawn.request = savePdfRequest(run, std::move(logo));
    InvoicePdfRequest request = drawn.request;
    drawn.bytes = co_await services.pdf->build(std::move(request));
    co_return drawn;
}

} // namespace

QCoro::Task<> saveInvoiceDocument(QPointer<InvoiceCreateController> screen)
{
    // 1. What the save works from; nothing happens without it or while a save runs.
    if (!screen || !screen->draft() || screen->saving() || !screen->container())
        co_return;
    ProviderContainer &container = *screen->container();
    InvoiceDraftModel *draft = screen->draft();
    const AsyncValue<std::optional<AppWorkspace>> workspace = container.read(workspaceProvider);
    const AsyncValue<std::optional<InvoiceSettings>> storedSettings = container.read(invoiceSettingsProvider);
    if (!workspace.hasValue() || !*workspace.value() || !draft->region() || screen->settingsBroken()
        || !storedSettings.hasValue())
        co_return;

    SaveRun run;
    run.workspace = **workspace.value();
    run.region = *draft->region();
    run.settings = storedSettings.value()->value_or(InvoiceSettings{});
    run.edited = draft->editedRecord();
    run.creation = !screen->opensRecord();
    run.progress = screen->saveProgress();
    if (run.progress->recordId.isEmpty())
        run.progress->recordId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    run.kind = draft->kind();
    run.client = draft->clientDetails();
    run.customer = run.client.name;
    run.lines = draft->lineItems();
    MessagePresenter *messages = &screen->messages();

    // 2. A customer and at least one described line.
    if (run.customer.isEmpty() || run.lines.isEmpty()) {
        QString title = QStringLiteral("Missing details");
        QString text = QStringLiteral("Add a customer and at least one line item first.");
        co_await messages->showAppMessageDialog(std::move(title), std::move(text));
        co_return;
    }

    // 3. A tax invoice without the business number is saved only when the user says so.
    const QString label = run.region.businessNumberLabel;
    if (!run.quote() && !run.region.taxName.isEmpty() && !label.isEmpty()
        && run.settings.businessNumber.trimmed().isEmpty()) {
        QString title = QStringLiteral("No ") + label + QStringLiteral(" set");
        QString text = QStringLiteral("Your ") + label
            + QStringLiteral(" isn't set in Invoicing settings. A tax invoice without one may not meet your tax "
                             "office's requirements. Add it now, or continue anyway?");
        QString cancel = QStringLiteral("Cancel");
        QString proceed = QStringLiteral("Continue anyway");
        const bool goOn = co_await messages->confirm(std::move(title), std::move(text), std::move(cancel), std::move(proceed));
        if (!goOn || !screen || screen->saving())
            co_return;
    }

    // 4. From here the screen shows the save running.
    screen->setSaving(true);
    screen->clearSaveError();
    screen->setGenerationStep(InvoiceGenerationStep::rendering);
    screen->showGenerationDialog();

    // 5. The form as it stands now.
    run.totals = draft->totals();
    run.number = draft->number().trimmed();
    run.notes = draft->notes().trimmed();
    run.clientAddress = draft->clientAddressJoined();
    run.issueDate = draft->issueDate();
    run.dueDate = draft->dueDate();
    run.templateKind = draft->templateKind();
    run.pricesIncludeTax = draft->pricesIncludeTax();
    run.taxRatePercent = draft->documentTaxRate();
    run.proposedCounter = draft->proposedCounter();

    SaveServices services;
    services.container = &container;
    services.drive = container.read(driveServiceProvider);
    services.tracking = container.read(invoiceTrackingServiceProvider);
    services.clients = container.read(clientServiceProvider);
    services.merchants = container.read(merchantServiceProvider);
    services.pdf = container.read(invoicePdfServiceProvider);
    services.env = container.read(appEnvironmentProvider);
    const ScreenContext context{container, screen->messages(), screen->router(), screen->reducedMotion()};

    InvoiceSaveProgress &progress = *run.progress;
    const DocumentPdfKeeper::Services files{services.drive, services.tracking};
    bool recordWritten = false;
    bool counterWritten = false;
    std::exception_ptr failure;
    try {
        // 6-7. Logo (a missing one never stops the save) and the PDF.
        auto logoMissing = std::make_shared<bool>(false);
        auto logoDrawn = std::make_shared<bool>(false);
        const DrawnPdf drawn = co_await buildSavePdf(run, services, logoMissing, logoDrawn);
        const QByteArray &pdf = drawn.bytes;

        // 8-9. The user looks at it; nothing is stored unless they say yes.
        if (!screen)
            co_return;
        screen->hideGenerationDialog();
        InvoicePreviewRequest preview;
        preview.pdf = pdf;
        preview.title = QStringLiteral("Preview");
        preview.diagnosticLabel = run.kindName() + QStringLiteral(", template=") + invoiceTemplateName(run.templateKind)
            + QStringLiteral(", logo=") + (*logoDrawn ? QStringLiteral("true") : QStringLiteral("false"))
            + QStringLiteral(", discount=") + shortestDecimal(run.totals.discount);
        QFuture<QVariant> previewClosed = openInvoicePreview(context, std::move(preview));
        const QVariant answer = co_await previewClosed;
        if (!screen)
            co_return;
        if (!(answer.typeId() == QMetaType::Bool && answer.toBool())) {
            screen->setSaving(false);
            co_return;
        }

        // 10-12. Upload into the kind's folder.
        screen->setGenerationStep(InvoiceGenerationStep::uploading);
        screen->showGenerationDialog();
        const QString folderName = run.quote() ? WorkspaceFolders::quotes : WorkspaceFolders::invoicesToBeProcessed;
        const std::optional<QString> folderId = run.workspace.subfolderId(folderName);
        if (!folderId)
            throw StateError(UserWords(u"%1 folder not found.").arg(folderName));

        // A row an earlier attempt wrote without learning whether it landed: when it did, it is
        // the stored document, and this save updates it.
        QString settledBook = run.workspace.spreadsheetId;
        const std::optional<InvoiceRecord> landed = co_await progress.pdfs.settle(files, std::move(settledBook));
        if (landed) {
            run.edited = *landed;
            if (screen && screen->draft())
                screen->draft()->markSaved(*landed);
        }

        // The PDF the row is to hold: the one an earlier attempt uploaded while the document is
        // drawn the same way, else a new upload.
        const QString pdfName = run.kindLabel() + u' ' + run.number + QStringLiteral(" - ") + run.customer + QStringLiteral(".pdf");
        QString documentId = run.edited ? run.edited->id : progress.recordId;
        QString parent = *folderId;
        QString fileName = pdfName;
        InvoicePdfRequest drawnFrom = drawn.request;
        QByteArray uploadBytes = pdf;
        const QString fileId = co_await progress.pdfs.place(files, std::move(documentId), std::move(parent),
                                                            std::move(fileName), std::move(drawnFrom),
                                                            std::move(uploadBytes));

        // 13-14. The record.
        const InvoiceRecord record = savedRecordOf(run, fileId, services.env->clock->now());
        if (screen)
            screen->setGenerationStep(InvoiceGenerationStep::savingRecord);
        if (run.creation) {
            // The counter this document moves its kind to, fixed once its row may exist: one
            // past a proposed number (taken past numbers in use), else one past the counter the
            // save read, whatever number was typed. Saved as another kind or number before it
            // was written, it is worked out again for what is saved; once written it stays, so
            // the counter moves once per stored document whatever a retry saves it as.
            if (!progress.counter
                || (!progress.counter->written
                    && (progress.counter->kind != run.kind || progress.counter->number != run.number))) {
                const bool proposed = run.number == proposedDocumentNumber(run.kind, run.proposedCounter);
                const int counter = run.quote() ? run.settings.nextQuoteNumber : run.settings.nextInvoiceNumber;
                progress.counter = InvoiceSaveProgress::Counter{run.kind, run.number, (proposed ? run.proposedCounter : counter) + 1};
            }
        }
        DocumentPdfKeeper::RowWrite write{record, run.edited ? run.edited->processedFileId : std::nullopt, !run.edited};
        std::exception_ptr writeFailure;
        try {
            QString cashbook = run.workspace.spreadsheetId;
            InvoiceRecord written = record;
            if (run.edited) {
                InvoiceRecord opened = *run.edited;
                co_await services.tracking->updateRecord(std::move(cashbook), std::move(written), std::move(opened));
            } else {
                co_await services.tracking->addRecord(std::move(cashbook), std::move(written));
            }
        } catch (...) {
            writeFailure = std::current_exception();
        }
        if (writeFailure) {
            // Read back: a write that landed although its answer said otherwise is stored.
            QString cashbook = run.workspace.spreadsheetId;
            const bool storedAfterAll = co_await progress.pdfs.settleFailedWrite(files, std::move(cashbook), write);
            if (!storedAfterAll)
                std::rethrow_exception(writeFailure);
        } else {
            progress.pdfs.stored(write);
        }
        recordWritten = true;
        // From here the form is the stored record: a retry after a later failure updates it
        // (never issuing its number again), and finds the row as this save left it.
        if (screen && screen->draft())
            screen->draft()->markSaved(asStored(record, services.env->clock->now()));

        // 15. The PDFs of this document the row does not hold go to the Drive trash, whichever
        // attempt or screen left them. The document is stored, so one that cannot is only logged:
        // it goes with the next Save of the document.
        QString tidiedBook = run.workspace.spreadsheetId;
        DocumentPdfKeeper::HeldPdf held{record.id, fileId, *folderId, pdfName};
        const DocumentPdfKeeper::Trashed trashed =
            co_await progress.pdfs.trashLeftovers(files, std::move(tidiedBook), std::move(held));
        if (trashed.failure)
            logFailure(*services.env->log,
                       QStringLiteral("Invoice save: ") + run.number
                           + QStringLiteral(" stored, trashing a PDF its row does not hold failed \u2014 "),
                       trashed.failure);

        if (screen)
            screen->setGenerationStep(InvoiceGenerationStep::updatingSettings);
        // The counter advances as soon as the document is stored, so a later failure never
        // makes the next document propose this number again; it is read again just before
        // the write, so a settings edit made meanwhile is kept. It is raised to a target, never
        // added to, so a write repeated after a lost answer moves it once.
        // The document is stored whatever becomes of the counter: one that cannot be stored is
        // said in the result, and the next document is still proposed past the numbers in use.
        std::optional<ErrorInfo> counterFailure;
        if (run.creation && progress.counter && !progress.counter->written) {
            try {
                QString cashbookId = run.workspace.spreadsheetId;
                QString referenceLists = run.workspace.referenceListsSpreadsheetId;
                const std::optional<InvoiceSettings> current =
                    co_await services.drive->findInvoiceSettings(std::move(cashbookId), std::move(referenceLists));
                InvoiceSettings next = current.value_or(run.settings);
                if (run.quote())
                    next.nextQuoteNumber = std::max(next.nextQuoteNumber, progress.counter->target);
                else
                    next.nextInvoiceNumber = std::max(next.nextInvoiceNumber, progress.counter->target);
                QString target = run.workspace.referenceListsSpreadsheetId;
                // Settings an older version left on the cashbook are judged, and moved, at their size.
                std::optional<QString> olderPlace = run.workspace.spreadsheetId;
                co_await services.drive->writeInvoiceSettings(std::move(target), std::move(next), std::move(olderPlace));
                progress.counter->written = true;
                counterWritten = true;
                services.invalidate(invoiceSettingsProvider);
            } catch (...) {
                counterFailure = ErrorInfo::current();
            }
        }
        if (counterFailure) {
            // Read back: a write that landed although its answer was lost moved the counter.
            try {
                QString cashbookId = run.workspace.spreadsheetId;
                QString referenceLists = run.workspace.referenceListsSpreadsheetId;
                const std::optional<InvoiceSettings> after =
                    co_await services.drive->findInvoiceSettings(std::move(cashbookId), std::move(referenceLists));
                if (after && (run.quote() ? after->nextQuoteNumber : after->nextInvoiceNumber) >= progress.counter->target) {
                    counterFailure.reset();
                    progress.counter->written = true;
                    counterWritten = true;
                    services.invalidate(invoiceSettingsProvider);
                }
            } catch (...) {
            }
        }
        if (counterFailure)
            logFailure(*services.env->log,
                       QStringLiteral("Invoice save: ") + run.number + QStringLiteral(" stored, the counter not saved \u2014 "),
                       *counterFailure);

        // 16-17. The customer in the merchant list and among the clients. The document is stored
        // whatever becomes of these: a list that cannot be updated is said in the result, and the
        // next document saved for the customer adds it.
        CustomerListFailures listFailures;
        try {
            QString merchantSheet = run.workspace.referenceListsSpreadsheetId;
            QString merchant = run.customer;
            co_await services.merchants->addMerchantIfNew(std::move(merchantSheet), std::move(merchant));
        } catch (...) {
            listFailures.merchants = ErrorInfo::current();
        }
        try {
            QString clientSheet = run.workspace.referenceListsSpreadsheetId;
            Client client = run.client;
            co_await services.clients->saveClient(std::move(clientSheet), std::move(client));
        } catch (...) {
            listFailures.clients = ErrorInfo::current();
        }
        // Also after a failure: a write whose answer was lost may have landed.
        services.invalidate(clientsProvider);
        if (listFailures.merchants)
            logFailure(*services.env->log,
                       QStringLiteral("Invoice save: ") + run.number
                           + QStringLiteral(" stored, the customer not added to the merchant list \u2014 "),
                       *listFailures.merchants);
        if (listFailures.clients)
            logFailure(*services.env->log,
                       QStringLiteral("Invoice save: ") + run.number
                           + QStringLiteral(" stored, the customer not saved among the clients \u2014 "),
                       *listFailures.clients);

        // 19. Done storing.
        services.invalidate(invoiceRecordsProvider);
        if (!screen)
            co_return;
        screen->hideGenerationDialog();

        // 20-21. The result dialog, then the screen closes.
        InvoiceCreateController::SavedDocument saved;
        saved.title = run.kindLabel() + (run.creation ? QStringLiteral(" saved") : QStringLiteral(" updated"));
        saved.text = savedResultText(run, *logoMissing, counterFailure, listFailures);
        saved.pdf = pdf;
        saved.fileId = fileId;
        saved.fileLink = driveFileWebLink(fileId);
        saved.kindLabel = run.kindLabel();
        saved.number = run.number;
        QFuture<void> resultClosed = screen->showResult(std::move(saved));
        co_await resultClosed;
        if (!screen)
            co_return;
        screen->setSaving(false);
        screen->closeScreen();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }

    // A failed attempt leaves no PDF the row does not hold, as far as the trash allows; what
    // is left is tried again by the next Save.
    co_await progress.pdfs.trashUnused(files);
    const ErrorInfo error = ErrorInfo::from(failure);
    // What was stored stays stored; the lists that changed are read again.
    if (recordWritten)
        services.invalidate(invoiceRecordsProvider);
    if (counterWritten)
        services.invalidate(invoiceSettingsProvider);
    if (!screen)
        co_return;
    screen->hideGenerationDialog();
    screen->setSaveError(ErrorDetail::from(error));
    screen->setSaving(false);
}

} // namespace pq
