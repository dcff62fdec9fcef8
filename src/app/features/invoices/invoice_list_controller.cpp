/*
 * Feeds the invoice cards from two providers, the records and the region, and runs the actions
 * started on the cards. A change in either provider rebuilds the rows, and the filter model
 * narrows them to what this screen shows. An action that changes a record finds it by id in the
 * loaded list, gives a copy to a coroutine, asks the user where needed, calls InvoiceRecordActions
 * and invalidates the records provider so that the list is read again. The screen can close during
 * any wait, so the flows hold a QPointer to the controller and test it before using members again.
 */
#include "features/invoices/invoice_list_controller.h"

#include "features/invoices/invoice_preview_controller.h"
#include "features/invoices/invoice_record_actions.h"
#include "features/invoices/invoices_routes.h"
#include "platform/router/router.h"
#include "services/app_environment.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/invoices/invoices_providers.h"
#include "services/workspace/region_config_store.h"
#include "ui/error_detail.h"
#include "ui/message_presenter.h"

#include <QCoro/QCoroFuture>
#include <QUrlQuery>

namespace pq {

// The header declares _cards before _filtered, and members are initialized in that order, so the
// card model exists when it is passed to the filter model.
InvoiceListController::InvoiceListController(const ScreenContext &context, Filter filter, QObject *parent)
    : ScreenController(context, parent), _filter(filter), _cards(makeInvoiceCardModel(this)),
      _filtered(new InvoiceCardFilterModel(filter, _cards, this))
{
    // Both handlers ignore the value they receive: a row needs the record and the currency symbol
    // together, so onRecords reads the two providers itself.
    listen(invoiceRecordsProvider, [this](const AsyncValue<QList<InvoiceRecord>> &) { onRecords(); });
    listen(regionConfigProvider, [this](const AsyncValue<std::optional<RegionConfig>> &) { onRecords(); });
}

InvoiceListController::~InvoiceListController()
{
    // A payment-date question still open is answered with no date, so the coroutine waiting for it
    // is not left suspended. askPaymentDate touches no member after its wait and can therefore end
    // after the controller is gone.
    if (_paymentDate) {
        _paymentDate->addResult(std::nullopt);
        _paymentDate->finish();
    }
}

QString InvoiceListController::title() const
{
    switch (_filter) {
    case Filter::unpaidInvoices:
        return QStringLiteral("Invoices and Quotes");
    case Filter::quotes:
        return QStringLiteral("Quotes");
    case Filter::invoices:
        return QStringLiteral("Invoices");
    }
    return {};
}

QString InvoiceListController::emptyMessage() const
{
    // While the records load, or after they failed to, an empty list says nothing about what is
    // stored, so no message is given.
    if (_listState != QLatin1String("list"))
        return {};
    switch (_filter) {
    case Filter::unpaidInvoices:
        // Records of other kinds or states leave the area below the buttons empty.
        return _anyRecords ? QString() : noRecordsMessage;
    case Filter::quotes:
        // The two full lists go by the number of cards that pass the filter, while the hub goes by
        // whether any record was loaded. With three quotes and no invoice stored, the Invoices
        // screen can say "No invoices yet." while the hub stays blank.
        return _filtered->count() == 0 ? QStringLiteral("No quotes yet.") : QString();
    case Filter::invoices:
        return _filtered->count() == 0 ? QStringLiteral("No invoices yet.") : QString();
    }
    return {};
}

// Works out the state, the stored list and the card rows afresh from what the providers hold now,
// so it can run any number of times and in either order of arrival.
void InvoiceListController::onRecords()
{
    ProviderContainer *c = container();
    if (!c)
        return;
    const AsyncValue<QList<InvoiceRecord>> records = c->read(invoiceRecordsProvider);
    const AsyncValue<std::optional<RegionConfig>> region = c->read(regionConfigProvider);
    // The dollar sign stands in until a region is loaded. The test below needs both halves: the
    // pointer is null when the provider has no value, and the optional is empty when it has one
    // but no region is set.
    QString symbol = QStringLiteral("$");
    if (const std::optional<RegionConfig> *config = region.valueOrNull(); config && *config)
        symbol = (*config)->currencySymbol;
    // The order of these tests matters. A reload that still holds the earlier value skips the
    // first two and keeps the list on screen, a load with nothing to show says "loading", and a
    // finished load with an error says "error" even if an older value is there.
    if (records.isLoading() && !records.hasValue()) {
        _listState = QStringLiteral("loading");
    } else if (records.hasError() && !records.isLoading()) {
        _listState = QStringLiteral("error");
        _loadError = failureLine(QStringLiteral("Failed to load: "), *records.error());
        _loadErrorDetail = ErrorDetail::from(*records.error());
    } else if (const QList<InvoiceRecord> *list = records.valueOrNull()) {
        _listState = QStringLiteral("list");
        _records = *list;
    }
    // _records is replaced only by a successful read, so after a failed reload it still holds the
    // last list, although no cards are built from it.
    _anyRecords = !_records.isEmpty();
    // One reading of the clock serves all rows, so that no two cards are judged against different
    // moments.
    const QDateTime now = c->clock().now();
    std::vector<InvoiceCardRow> rows;
    if (_listState == QLatin1String("list"))
        for (const InvoiceRecord &record : _records)
            rows.push_back(invoiceCardRow(record, symbol, now));
    // The rows must be in the model before listChanged goes out, because emptyMessage and
    // showHeading count the filtered cards when the view reads them again.
    _cards->setRows(std::move(rows));
    emit listChanged();
}

// Acts only in the error state, so once the reload has moved the state to "loading" a second tap
// does nothing.
void InvoiceListController::retryLoad()
{
    if (ProviderContainer *c = container(); c && _listState == QLatin1String("error"))
        c->invalidate(invoiceRecordsProvider);
}

// Takes the order from the filter model and the content from the card model, matched by id. Ids
// are expected to be unique: two shown rows with the same id would each match both and give four
// entries.
std::vector<InvoiceCardRow> InvoiceListController::shownCards() const
{
    std::vector<InvoiceCardRow> out;
    for (int i = 0; i < _filtered->count(); ++i) {
        const QString id = _filtered->idAt(i);
        for (const InvoiceCardRow &row : _cards->rows())
            if (row.id == id)
                out.push_back(row);
    }
    return out;
}

// Returns a copy, so a flow keeps the record as it was when the user tapped, even if a reload
// replaces _records meanwhile. An id no longer in the list gives nothing, and the calling action
// then does nothing.
std::optional<InvoiceRecord> InvoiceListController::recordById(const QString &id) const
{
    for (const InvoiceRecord &record : _records)
        if (record.id == id)
            return record;
    return std::nullopt;
}

// A flow that sets a text has to set it back to empty on success and on failure alike, or the
// modal progress stays up.
void InvoiceListController::setProgress(const QString &text)
{
    assign(_progressText, text, &InvoiceListController::progressChanged);
}

// Without a container or a log the line is dropped silently. Callers tell the user separately, so
// the message on screen does not depend on this.
void InvoiceListController::logActionFailure(const QString &line, const ErrorInfo &failure) const
{
    if (ProviderContainer *c = container())
        if (DiagnosticLog *log = c->read(appEnvironmentProvider)->log)
            logFailure(*log, line, failure);
}

void InvoiceListController::openQuotes()
{
    router().pushRoute(routes::quotesList);
}

void InvoiceListController::openAllInvoices()
{
    router().pushRoute(routes::invoicesList);
}

void InvoiceListController::createNew()
{
    // The hub and the Invoices screen both start an invoice; a quote is started from the Quotes
    // screen.
    const InvoiceRecordKind kind = _filter == Filter::quotes ? InvoiceRecordKind::quote : InvoiceRecordKind::invoice;
    runDetached(createNewFlow(kind));
}

// Lets the user through to the create screen only with complete business details. Settings that
// failed to load end in a dialog and leave the user here, unreadable or incomplete ones lead on to
// the settings screen after a dialog, and complete ones open the create path.
QCoro::Task<> InvoiceListController::createNewFlow(InvoiceRecordKind kind)
{
    QPointer<InvoiceListController> self(this);
    ProviderContainer *c = container();
    if (!c)
        co_return;
    // Both are fetched before the first wait, so the later steps need not reach them through the
    // controller.
    MessagePresenter *messages = &this->messages();
    Router *nav = &router();
    std::optional<InvoiceSettings> settings;
    std::optional<ErrorInfo> failed;
    try {
        settings = co_await c->awaitFuture(invoiceSettingsProvider);
    } catch (...) {
        // C++ allows no co_await inside a catch handler, so the failure is kept here and its
        // dialog is shown further down.
        failed = ErrorInfo::current();
    }
    if (!self)
        co_return;
    // A failed read again keeps the earlier value: what is stored now is still unreadable.
    if (!failed) {
        const AsyncValue<std::optional<InvoiceSettings>> now = c->read(invoiceSettingsProvider);
        if (now.hasError())
            failed = *now.error();
    }
    if (failed && !failed->as<InvoiceSettingsUnreadable>()) {
        // Nothing is known about what is stored: the settings screen could only offer a retry.
        QString title = QStringLiteral("Invoicing settings not loaded");
        QString prefix = QStringLiteral("Your invoicing details couldn't be loaded: ");
        ErrorDetail detail = ErrorDetail::from(*failed);
        QString label = QStringLiteral("Load invoicing details");
        // The failed read is dropped before the dialog opens, so the next tap on "New" reads the
        // settings again instead of meeting the same error.
        c->invalidate(invoiceSettingsProvider);
        co_await messages->showFailureDialog(std::move(title), std::move(prefix), std::move(detail), std::move(label));
        co_return;
    }
    if (failed) {
        // Stored settings that cannot be read must not leave "New" doing nothing. The failure
        // is a state error that says what is wrong in words.
        QString title = QStringLiteral("Invoicing settings unreadable");
        QString text = QStringLiteral("The stored invoicing details couldn't be read (") + errorBannerMessage(*failed)
                       + QStringLiteral("). Open Invoicing settings and save them again.");
        co_await messages->showAppMessageDialog(std::move(title), std::move(text));
        // The screen may have closed while the dialog was open, and then nothing should be pushed
        // on its behalf.
        if (self)
            nav->pushRoute(routes::invoiceSettingsScreen);
        co_return;
    }
    // Settings never saved and settings with details missing are treated alike.
    if (!settings || !settings->isComplete()) {
        QString title = QStringLiteral("Missing business details");
        QString text = QStringLiteral("Add your business details first.");
        co_await messages->showAppMessageDialog(std::move(title), std::move(text));
        if (self)
            nav->pushRoute(routes::invoiceSettingsScreen);
        co_return;
    }
    // The kind travels in the path: a quote opens "/invoices/create?kind=quote", and the route's
    // factory takes the default kind when the key is absent.
    nav->pushRoute(kind == InvoiceRecordKind::quote ? createPath + QStringLiteral("?kind=quote") : createPath);
}

void InvoiceListController::preview(const QString &recordId)
{
    const std::optional<InvoiceRecord> record = recordById(recordId);
    // Without a processed file id there is no stored PDF to show, so the tap is ignored.
    if (!record || !record->processedFileId || record->processedFileId->isEmpty())
        return;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("id"), recordId);
    // The id is percent-encoded here and decoded by the route, so an id "a b" travels as
    // "id=a%20b" and arrives unchanged.
    router().pushRoute(previewPath + QLatin1Char('?') + query.toString(QUrl::FullyEncoded));
}

// Opens the create screen with an id in its query, which makes it edit that record instead of
// starting a new one. A stored PDF is not required, unlike for the preview.
void InvoiceListController::edit(const QString &recordId)
{
    if (!recordById(recordId))
        return;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("id"), recordId);
    router().pushRoute(createPath + QLatin1Char('?') + query.toString(QUrl::FullyEncoded));
}

namespace {

// The workspace facts an action works with, copied once at its start so that they stay the same
// across its waits.
struct InvoiceActionContext
{
    AppWorkspace workspace;
    // Empty when no region is loaded or set. Converting, marking as paid and making a receipt stop
    // without it; voiding and deleting go on.
    std::optional<RegionConfig> region;
};

// Reads what the providers hold now and does not wait for a load, so an action started before the
// workspace is there ends without doing anything. A workspace is required: both a provider without
// a value and a value without a workspace give nothing.
std::optional<InvoiceActionContext> invoiceActionContext(ProviderContainer &c)
{
    const AsyncValue<std::optional<AppWorkspace>> ws = c.read(workspaceProvider);
    const std::optional<AppWorkspace> *workspace = ws.valueOrNull();
    if (!workspace || !*workspace)
        return std::nullopt;
    InvoiceActionContext out{**workspace, std::nullopt};
    const AsyncValue<std::optional<RegionConfig>> region = c.read(regionConfigProvider);
    if (const std::optional<RegionConfig> *config = region.valueOrNull())
        out.region = *config;
    return out;
}

} // namespace

void InvoiceListController::convertToInvoice(const QString &recordId)
{
    // One conversion at a time: the button is off meanwhile, and two would share one keeper.
    if (busy())
        return;
    if (const std::optional<InvoiceRecord> record = recordById(recordId))
        runAction([this, r = *record] { return convertFlow(r); }, ActionOptions{});
}

QCoro::Task<> InvoiceListController::convertFlow(InvoiceRecord record)
{
    QPointer<InvoiceListController> self(this);
    // This flow still uses the container after the screen has closed, to have the changed data
    // read again, so the container needs a guard of its own.
    QPointer<ProviderContainer> c = container();
    const std::optional<InvoiceActionContext> ctx = c ? invoiceActionContext(*c) : std::nullopt;
    if (!ctx || !ctx->region)
        co_return;
    MessagePresenter *messages = &this->messages();
    InvoiceRecordActions actions(InvoiceActionServices::from(*c));
    // The tries of one record's conversion share what they uploaded, so a try after a failed
    // one goes on from there.
    std::shared_ptr<DocumentPdfKeeper> &kept = _conversions[record.id];
    if (!kept)
        kept = std::make_shared<DocumentPdfKeeper>();
    // kept refers to an entry in the hash, which may move or vanish during a wait. This copy stays
    // valid and keeps the uploads' keeper alive even if the controller is destroyed.
    std::shared_ptr<DocumentPdfKeeper> pdfs = kept;
    ConvertOutcome outcome;
    std::optional<ErrorInfo> failure;
    bool tried = false;
    try {
        const std::optional<InvoiceSettings> settings = co_await c->awaitFuture(invoiceSettingsProvider);
        // Nothing has been attempted at this point, so leaving here needs no fresh read of the
        // records or the counter.
        if (!self || !settings)
            co_return;
        AppWorkspace workspace = ctx->workspace;
        RegionConfig region = *ctx->region;
        InvoiceSettings used = *settings;
        InvoiceRecord opened = record;
        // Set just before the call, to tell a failure to read the settings, which changed nothing,
        // from a failure of the conversion, which may have stored part of its work.
        tried = true;
        outcome = co_await actions.convertToInvoice(std::move(workspace), std::move(region), std::move(used),
                                                    std::move(opened), pdfs);
    } catch (...) {
        failure = ErrorInfo::current();
    }
    // Whatever the outcome, the row or the counter may have changed: the lists and the numbers
    // proposed next are read again, with or without this screen.
    if (tried && c) {
        c->invalidate(invoiceSettingsProvider);
        c->invalidate(invoiceRecordsProvider);
    }
    if (!self)
        co_return;
    if (failure) {
        logActionFailure(QStringLiteral("Invoices: converting ") + record.number + QStringLiteral(" failed \u2014 "),
                         *failure);
        messages->showAppSnackBar(failureLine(QStringLiteral("Could not convert this to an invoice: "), *failure));
        co_return;
    }
    // A finished keeper has nothing left to hand on. After a failure the return above leaves it in
    // the hash, and the next try for the same record picks it up.
    if (pdfs->finished())
        _conversions.remove(record.id);
    // The record is an invoice now; the next new invoice still skips its number, because
    // numbers are proposed past the ones the Invoices tab holds.
    if (outcome.counterNotSaved)
        messages->showAppSnackBar(failureLine(QStringLiteral("Converted to invoice ") + outcome.converted.number
                                                  + QStringLiteral(", but the next invoice number couldn't be saved: "),
                                              *outcome.counterNotSaved));
}

void InvoiceListController::markAsPaid(const QString &recordId)
{
    if (const std::optional<InvoiceRecord> record = recordById(recordId))
        runAction([this, r = *record] { return markAsPaidFlow(r); }, ActionOptions::quiet());
}

// Opens the payment-date question and waits for its answer; no date means it was cancelled or
// replaced. A non-null _paymentDate is what tells the view that a question is open.
QCoro::Task<std::optional<QDate>> InvoiceListController::askPaymentDate()
{
    // Only one question can be open, so an earlier one ends as if it had been cancelled.
    if (_paymentDate) {
        _paymentDate->addResult(std::nullopt);
        _paymentDate->finish();
    }
    _paymentDate = std::make_shared<QPromise<std::optional<QDate>>>();
    _paymentDate->start();
    // The starting day and the cleared error must be in place before the signal, since the view
    // reads them together with the open question.
    _paymentDateStart = container()->clock().now().date();
    _paymentDateError.clear();
    emit paymentDateChanged();
    // The future is taken before the wait because an answer empties _paymentDate before it
    // finishes the promise.
    QFuture<std::optional<QDate>> answered = _paymentDate->future();
    const std::optional<QDate> date = co_await answered;
    co_return date;
}

void InvoiceListController::answerPaymentDate(const QDate &date)
{
    if (!_paymentDate)
        return;
    // Both limits are included: 01/01/2000 and 01/01/2100 pass, 31/12/1999 and 02/01/2100 do not.
    // A refused date leaves the promise in place, so the question stays open with the error and
    // can be answered again.
    if (!date.isValid() || date < QDate(2000, 1, 1) || date > QDate(2100, 1, 1)) {
        assign(_paymentDateError, QStringLiteral("Choose a date from 01/01/2000 to 01/01/2100."),
               &InvoiceListController::paymentDateChanged);
        return;
    }
    // Moving the promise out closes the question first: the view sees it closed on the signal, and
    // a second answer finds nothing to answer. The promise is finished last, as that lets the
    // waiting flow go on.
    std::shared_ptr<QPromise<std::optional<QDate>>> pending = std::move(_paymentDate);
    emit paymentDateChanged();
    pending->addResult(date);
    pending->finish();
}

// Text that is not a real day, such as "31/02/2024", becomes an invalid date and gets the same
// error as one out of range.
void InvoiceListController::answerPaymentDateText(const QString &dayMonthYear)
{
    answerPaymentDate(QDate::fromString(dayMonthYear, QStringLiteral("dd/MM/yyyy")));
}

// Closes the question in the same order as an answer does, but with no date, on which
// markAsPaidFlow ends without changing the record.
void InvoiceListController::cancelPaymentDate()
{
    if (!_paymentDate)
        return;
    std::shared_ptr<QPromise<std::optional<QDate>>> pending = std::move(_paymentDate);
    emit paymentDateChanged();
    pending->addResult(std::nullopt);
    pending->finish();
}

// Asks both questions, the date and then the receipt, before anything is stored, so giving up at
// the date leaves the invoice unpaid.
QCoro::Task<> InvoiceListController::markAsPaidFlow(InvoiceRecord record)
{
    QPointer<InvoiceListController> self(this);
    ProviderContainer *c = container();
    const std::optional<InvoiceActionContext> ctx = c ? invoiceActionContext(*c) : std::nullopt;
    // Checked before the first question, so the user is not asked for a date that could not be
    // used.
    if (!ctx || !ctx->region)
        co_return;
    MessagePresenter *messages = &this->messages();
    const std::optional<QDate> date = co_await askPaymentDate();
    if (!self || !date)
        co_return;
    QString title = QStringLiteral("Generate a paid receipt?");
    QString text = QStringLiteral(
        "Saves a receipt PDF confirming this payment to Customer Receipts Created From Invoices \u2014 you can also "
        "generate or re-share this later from the invoice's own card.");
    QString skip = QStringLiteral("Skip");
    QString generate = QStringLiteral("Generate receipt");
    // A "no" here leaves out the receipt and does not cancel: the invoice is still marked as paid
    // on the chosen date.
    const bool receipt = co_await messages->confirm(std::move(title), std::move(text), std::move(skip),
                                                    std::move(generate));
    if (!self)
        co_return;
    InvoiceRecordActions actions(InvoiceActionServices::from(*c));
    setProgress(receipt ? QStringLiteral("Generating receipt\u2026") : QStringLiteral("Marking as paid\u2026"));
    PaidOutcome outcome;
    try {
        const std::optional<InvoiceSettings> settings = co_await c->awaitFuture(invoiceSettingsProvider);
        // Settings that are absent are passed on as they are, whereas a conversion stops without
        // them.
        outcome = co_await actions.markAsPaid(ctx->workspace, *ctx->region, settings, record, *date, receipt);
    } catch (...) {
        const ErrorInfo error = ErrorInfo::current();
        if (self) {
            setProgress(QString());
            logActionFailure(QStringLiteral("Invoices: marking ") + record.number + QStringLiteral(" as paid failed \u2014 "),
                             error);
            messages->showAppSnackBar(failureLine(QStringLiteral("Could not mark this as paid: "), error));
            // A receipt or income row may already exist: the list shows what is stored.
            c->invalidate(invoiceRecordsProvider);
        }
        co_return;
    }
    if (!self)
        co_return;
    setProgress(QString());
    c->invalidate(invoiceRecordsProvider);
    // The card leaves the hub: the user is told where the payment went, and of a PDF that is
    // still to be moved (the next read of the list moves it).
    const QString paid = QStringLiteral("Invoice ") + record.number
                         + QStringLiteral(" marked as paid \u2014 its income is in your cashbook.");
    if (outcome.pdfNotMoved)
        messages->showAppSnackBar(failureLine(
            paid + QStringLiteral(" Its PDF couldn't be moved to Processed Invoices yet: "), *outcome.pdfNotMoved));
    else
        messages->showAppSnackBar(paid);
}

void InvoiceListController::voidRecord(const QString &recordId)
{
    if (const std::optional<InvoiceRecord> record = recordById(recordId))
        runAction([this, r = *record] { return voidFlow(r); }, ActionOptions::quiet());
}

// Asks for confirmation, then voids. There are three results: an exception means the voiding
// failed, a returned error means it succeeded but the PDF has not moved, and an empty result means
// both are done, which brings no message.
QCoro::Task<> InvoiceListController::voidFlow(InvoiceRecord record)
{
    QPointer<InvoiceListController> self(this);
    ProviderContainer *c = container();
    const std::optional<InvoiceActionContext> ctx = c ? invoiceActionContext(*c) : std::nullopt;
    if (!ctx)
        co_return;
    MessagePresenter *messages = &this->messages();
    // The word goes into the question and the later message, so a quote is asked about as "Void
    // this quote?".
    const QString kind = record.kind == InvoiceRecordKind::quote ? QStringLiteral("quote") : QStringLiteral("invoice");
    QString title = QStringLiteral("Void this ") + kind + QLatin1Char('?');
    QString text = QStringLiteral("It stays visible for your records but is marked voided and can no longer be "
                                  "marked as paid.");
    QString cancel = QStringLiteral("Cancel");
    QString confirm = QStringLiteral("Void");
    const bool yes = co_await messages->confirm(std::move(title), std::move(text), std::move(cancel), std::move(confirm));
    if (!self || !yes)
        co_return;
    InvoiceRecordActions actions(InvoiceActionServices::from(*c));
    std::optional<ErrorInfo> pdfNotMoved;
    try {
        pdfNotMoved = co_await actions.voidRecord(ctx->workspace, record);
    } catch (...) {
        const ErrorInfo error = ErrorInfo::current();
        if (self) {
            logActionFailure(QStringLiteral("Invoices: voiding ") + record.number + QStringLiteral(" failed \u2014 "), error);
            messages->showAppSnackBar(failureLine(QStringLiteral("Could not void this: "), error));
        }
        co_return;
    }
    if (!self)
        co_return;
    c->invalidate(invoiceRecordsProvider);
    // Voided it is; the PDF follows at the next read of the list.
    if (pdfNotMoved)
        messages->showAppSnackBar(failureLine(QStringLiteral("Voided ") + kind + QLatin1Char(' ') + record.number
                                                  + QStringLiteral(", but its PDF couldn't be moved to Processed "
                                                                   "Invoices yet: "),
                                              *pdfNotMoved));
}

void InvoiceListController::deleteRecord(const QString &recordId)
{
    if (const std::optional<InvoiceRecord> record = recordById(recordId))
        runAction([this, r = *record] { return deleteFlow(r); }, ActionOptions::quiet());
}

// Follows the same steps as voidFlow and reads the returned error in the same way, but keeps an
// exception until after the wait, so that one reload of the list serves success and failure.
QCoro::Task<> InvoiceListController::deleteFlow(InvoiceRecord record)
{
    QPointer<InvoiceListController> self(this);
    ProviderContainer *c = container();
    const std::optional<InvoiceActionContext> ctx = c ? invoiceActionContext(*c) : std::nullopt;
    if (!ctx)
        co_return;
    MessagePresenter *messages = &this->messages();
    const QString kind = record.kind == InvoiceRecordKind::quote ? QStringLiteral("quote") : QStringLiteral("invoice");
    QString title = QStringLiteral("Delete this ") + kind + QLatin1Char('?');
    QString text = QStringLiteral("This removes it from Invoices and moves its PDF to Rubbish. This can't be undone "
                                  "from here.");
    const bool yes = co_await messages->confirmDelete(std::move(title), std::move(text));
    if (!self || !yes)
        co_return;
    InvoiceRecordActions actions(InvoiceActionServices::from(*c));
    std::optional<ErrorInfo> failure;
    std::optional<ErrorInfo> pdfNotMoved;
    try {
        pdfNotMoved = co_await actions.deleteRecord(ctx->workspace, record);
    } catch (...) {
        failure = ErrorInfo::current();
    }
    if (!self)
        co_return;
    // The list shows what is stored either way (a failure may have landed unseen).
    c->invalidate(invoiceRecordsProvider);
    if (failure) {
        logActionFailure(QStringLiteral("Invoices: deleting ") + record.number + QStringLiteral(" failed \u2014 "),
                         *failure);
        messages->showAppSnackBar(failureLine(QStringLiteral("Could not delete this: "), *failure));
    } else if (pdfNotMoved) {
        // Deleted it is; the PDF follows at the next read of the list.
        messages->showAppSnackBar(failureLine(QStringLiteral("Deleted ") + kind + QLatin1Char(' ') + record.number
                                                  + QStringLiteral(", but its PDF couldn't be moved to Rubbish yet: "),
                                              *pdfNotMoved));
    }
}

void InvoiceListController::createCustomerReceipt(const QString &recordId)
{
    if (const std::optional<InvoiceRecord> record = recordById(recordId))
        runAction([this, r = *record] { return receiptFlow(r); }, ActionOptions::quiet());
}

// Makes the receipt, then opens it in the preview. Nothing is asked first, and the progress text
// covers both the settings read and the generation.
QCoro::Task<> InvoiceListController::receiptFlow(InvoiceRecord record)
{
    QPointer<InvoiceListController> self(this);
    ProviderContainer *c = container();
    const std::optional<InvoiceActionContext> ctx = c ? invoiceActionContext(*c) : std::nullopt;
    // Besides the region, the workspace must have a customer receipts subfolder; without it the
    // action ends before any progress is shown.
    if (!ctx || !ctx->region || !ctx->workspace.subfolderId(WorkspaceFolders::customerReceipts))
        co_return;
    MessagePresenter *messages = &this->messages();
    InvoiceRecordActions actions(InvoiceActionServices::from(*c));
    setProgress(QStringLiteral("Generating receipt\u2026"));
    std::optional<ErrorInfo> failure;
    InvoiceRecordActions::CustomerReceipt receipt;
    try {
        const std::optional<InvoiceSettings> settings = co_await c->awaitFuture(invoiceSettingsProvider);
        receipt = co_await actions.generateCustomerReceipt(ctx->workspace, *ctx->region, settings, record);
    } catch (...) {
        failure = ErrorInfo::current();
    }
    if (!self)
        co_return;
    // The progress is taken off before the dialog or the preview opens, so neither appears under
    // it.
    setProgress(QString());
    c->invalidate(invoiceRecordsProvider);
    if (failure) {
        QString title = QStringLiteral("Receipt failed");
        QString prefix = QStringLiteral("Could not generate the receipt: ");
        ErrorDetail detail = ErrorDetail::from(*failure);
        QString label = QStringLiteral("Generate receipt");
        co_await messages->showFailureDialog(std::move(title), std::move(prefix), std::move(detail), std::move(label));
        co_return;
    }

    // The new receipt is shown at once, ready to print or send.
    const QString title = QStringLiteral("Receipt ") + record.number;
    InvoicePreviewRequest preview;
    // The bytes just generated go straight into the request, so the preview has the document at
    // hand.
    preview.pdf = receipt.bytes;
    preview.title = title;
    preview.diagnosticLabel =
        QStringLiteral("paid receipt, ") + record.number + QStringLiteral(", template=") + record.templateId;
    preview.savedDocument = true;
    // The document is copied into the callback and the sheets come from the preview passed to it,
    // so sharing does not depend on this controller still being there.
    preview.share = [document = InvoiceDeliveryDocument{receipt.bytes, receipt.fileId, receipt.fileName, title,
                                                                   record.clientEmail}](
                        InvoicePreviewController &shown) { shown.sheets()->shareInvoiceDocument(document); };
    openInvoicePreview(ScreenContext{*c, *messages, router(), reducedMotion()}, std::move(preview));
}

} // namespace pq
