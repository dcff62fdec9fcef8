/*
 * Runs the form on which an invoice or quote is made or edited, from finding the record to leaving
 * after a save. The constructor either makes the draft at once or waits in onRecords for the
 * requested id. makeDraft then subscribes to the region, settings, units and clients, and their
 * updates all end in feedDraft, which reads everything again and hands it to the draft. save
 * passes the controller to saveInvoiceDocument, which steers the progress and result dialogs
 * through the setters here. makeDraft, feedDraft and back share _untouchedContent, which tells
 * typed changes from loaded ones.
 */
#include "features/invoices/invoice_create_controller.h"

#include "base/run_detached.h"
#include "features/invoices/invoice_editor_routes.h"
#include "platform/oauth_loopback_flow.h"
#include "platform/router/router.h"
#include "services/invoices/invoices_providers.h"
#include "services/reference_lists/reference_list_snapshot_providers.h"
#include "services/workspace/region_config_store.h"
#include "ui/error_detail.h"
#include "ui/message_presenter.h"
#include "ui/screen_component.h"

#include <algorithm>

namespace pq {

namespace {

// Everything the user can type or choose on the form, in one text.
QString formContent(const InvoiceDraftModel &draft)
{
    QStringList parts{draft.customerName(),
                      draft.addressLine1(),
                      draft.addressLine2(),
                      draft.city(),
                      draft.state(),
                      draft.postcode(),
                      draft.email(),
                      draft.businessNumber(),
                      draft.number(),
                      draft.notes(),
                      draft.taxRateText(),
                      draft.discountText(),
                      draft.pricesIncludeTax() ? QStringLiteral("inclusive") : QStringLiteral("exclusive"),
                      draft.isQuote() ? QStringLiteral("quote") : QStringLiteral("invoice"),
                      QString::number(draft.templateIndex()),
                      draft.issueDateText(),
                      draft.dueDateText()};
    for (const InvoiceLineDraft *line : draft.lines())
        parts << line->description() << line->quantityText() << line->unit() << line->unitPriceText() << line->taxText();
    // The separator keeps neighbouring fields apart: "ab" followed by an empty field differs from
    // "a" followed by "b". Each line adds five parts, so an added line counts as a change even
    // while it is empty.
    return parts.join(QChar(0x1F));
}

// Takes the kind as a plain bool, so the question does not depend on the draft while it waits for
// the answer. True means the user agreed to lose the changes.
QCoro::Task<bool> askToDiscard(MessagePresenter *messages, bool quote)
{
    QString title = QStringLiteral("Discard changes?");
    QString text = QStringLiteral("What you typed into this %1 hasn't been saved and will be lost.")
                       .arg(quote ? QStringLiteral("quote") : QStringLiteral("invoice"));
    QString keep = QStringLiteral("Keep editing");
    QString discard = QStringLiteral("Discard");
    const bool yes = co_await messages->confirm(std::move(title), std::move(text), std::move(keep), std::move(discard));
    co_return yes;
}

} // namespace

InvoiceCreateController::InvoiceCreateController(const ScreenContext &context, InvoiceCreateRequest request,
                                                 QObject *parent)
    : ScreenController(context, parent), _request(std::move(request))
{
    _sheets = new InvoiceSheets(*this);
    // The network print screen opens over the hub, never over the saved form: the result
    // dialog closes first, and with it this screen.
    _sheets->setBeforeScreenOpens([this] { closeResult(); });
    // A record given whole wins over an id, and neither it nor a new document has to wait for the
    // records to load.
    if (_request.record) {
        makeDraft(_request.record, _request.kind);
    } else if (_request.recordId) {
        listen(invoiceRecordsProvider, [this](const AsyncValue<QList<InvoiceRecord>> &) { onRecords(); });
    } else {
        makeDraft(std::nullopt, _request.kind);
    }
}

InvoiceCreateController::~InvoiceCreateController()
{
    // Lets go whoever still waits on the future from showResult. A QPromise destroyed unfinished
    // would cancel that future instead of finishing it normally.
    if (_resultClosed)
        _resultClosed->finish();
}

void InvoiceCreateController::onRecords()
{
    // Once the draft exists, later changes to the record list must not replace what the user is
    // editing.
    if (_draft || !container())
        return;
    const AsyncValue<QList<InvoiceRecord>> records = container()->read(invoiceRecordsProvider);
    // A list that is still being reloaded is not searched, so "missing" is decided on a settled
    // list.
    if (records.hasValue() && !records.isLoading()) {
        for (const InvoiceRecord &record : *records.value()) {
            if (record.id == *_request.recordId) {
                makeDraft(record, record.kind);
                return;
            }
        }
        // This state is not final: without a draft the listener keeps working, and a later list
        // that contains the id still opens the form.
        _contentState = QStringLiteral("missing");
        _contentMessage = QStringLiteral("This document is no longer in your Invoices tab.");
        _contentFailure = FailedLoad();
        emit contentChanged();
    } else if (records.hasError() && !records.hasValue() && !records.isLoading()) {
        _contentState = QStringLiteral("error");
        _contentFailure = FailedLoad(QStringLiteral("Couldn't load this document: "), *records.error());
        _contentMessage = _contentFailure.text();
        emit contentChanged();
    } else if (records.isLoading() && _contentState != QLatin1String("loading")) {
        // Reached on a retry after an error, for example: the old message and failure are cleared
        // so they don't stand beside the loading state.
        _contentState = QStringLiteral("loading");
        _contentMessage.clear();
        _contentFailure = FailedLoad();
        emit contentChanged();
    }
}

void InvoiceCreateController::retryLoad()
{
    // Invalidating makes the provider read again, and the outcome comes back through onRecords.
    // Outside the error state there is nothing to retry.
    if (ProviderContainer *c = container(); c && !_draft && _contentState == QLatin1String("error"))
        c->invalidate(invoiceRecordsProvider);
}

void InvoiceCreateController::retrySettings()
{
    if (ProviderContainer *c = container(); c && _settingsFailure.present())
        c->invalidate(invoiceSettingsProvider);
}

void InvoiceCreateController::makeDraft(std::optional<InvoiceRecord> record, InvoiceRecordKind kind)
{
    const QDateTime now = container()->clock().now();
    _draft = new InvoiceDraftModel(std::move(record), kind, now, this);
    // The baseline must be set before the listeners below, because feedDraft compares the form
    // with it to decide whether the user has typed anything.
    _untouchedContent = formContent(*_draft);
    connect(_draft, &InvoiceDraftModel::kindChanged, this, &InvoiceCreateController::titleChanged);
    connect(_draft, &InvoiceDraftModel::kindChanged, this, &InvoiceCreateController::savingChanged);
    // canSave depends on the draft's region, page fit and amounts, so each of these changes has to
    // announce savingChanged or the button would keep an old state.
    connect(_draft, &InvoiceDraftModel::regionChanged, this, &InvoiceCreateController::savingChanged);
    connect(_draft, &InvoiceDraftModel::pageFitChanged, this, &InvoiceCreateController::savingChanged);
    connect(_draft, &InvoiceDraftModel::totalsChanged, this, &InvoiceCreateController::savingChanged);
    _contentState = QStringLiteral("ready");
    emit contentChanged();
    emit titleChanged();
    emit savingChanged();

    // The callbacks ignore the value they are given: feedDraft reads all the providers itself, so
    // the order in which they load does not matter.
    listen(regionConfigProvider, [this](const AsyncValue<std::optional<RegionConfig>> &) { feedDraft(); });
    listen(invoiceSettingsProvider, [this](const AsyncValue<std::optional<InvoiceSettings>> &) { feedDraft(); });
    listen(unitListProvider, [this](const AsyncValue<QStringList> &) { feedDraft(); });
    listen(clientsProvider, [this](const AsyncValue<QList<Client>> &) { feedDraft(); });
    // A draft that starts as new can turn into an edited one later, which the title and save state
    // must follow. The records are needed only here, to keep a proposed number clear of those
    // already taken.
    if (!_draft->editing()) {
        connect(_draft, &InvoiceDraftModel::editingChanged, this, &InvoiceCreateController::titleChanged);
        connect(_draft, &InvoiceDraftModel::editingChanged, this, &InvoiceCreateController::savingChanged);
        listen(invoiceRecordsProvider, [this](const AsyncValue<QList<InvoiceRecord>> &) { feedDraft(); });
    }
}

void InvoiceCreateController::feedDraft()
{
    if (!_draft || !container())
        return;
    ProviderContainer &c = *container();
    // Remembered before the draft is fed, so that the change can be noticed below and canSave
    // announced again.
    const bool defaultsBefore = _draft->defaultsApplied();
    // What loading fills in is not the user's: an untouched form stays untouched.
    const bool untouched = formContent(*_draft) == _untouchedContent;
    const AsyncValue<std::optional<RegionConfig>> region = c.read(regionConfigProvider);
    _draft->setRegion(region.hasValue() ? *region.value() : std::nullopt);

    const AsyncValue<std::optional<InvoiceSettings>> settings = c.read(invoiceSettingsProvider);
    // A stored value that cannot be read is shown, never taken for "no settings": the defaults
    // would propose number 1 and the save would write them over what is stored.
    FailedLoad problem;
    if (settings.hasError() && !settings.hasValue())
        problem = FailedLoad(QStringLiteral("Your invoicing settings couldn't be read: "), *settings.error());
    // This method runs on every provider update; comparing first keeps the signals to real changes
    // of the failure.
    if (!(problem == _settingsFailure)) {
        _settingsFailure = problem;
        emit settingsStateChanged();
        emit savingChanged();
    }
    // A new document's number is proposed once the numbers already in the Invoices tab are
    // known too: a counter whose write failed must not propose a number that is taken. A tab
    // that cannot be read leaves the counters alone.
    bool numbersKnown = true;
    if (!_draft->editing()) {
        const AsyncValue<QList<InvoiceRecord>> records = c.read(invoiceRecordsProvider);
        // False only while a first read is under way. A failed read counts as known, which lets
        // the stored counters alone decide the number.
        numbersKnown = records.hasValue() || !records.isLoading();
        // Handed over before setSettings, so the draft already has the taken counters when the
        // settings arrive. Both kinds are passed because the draft can switch between invoice and
        // quote.
        if (const QList<InvoiceRecord> *list = records.valueOrNull())
            _draft->setTakenCounters(takenDocumentCounters(*list, InvoiceRecordKind::invoice),
                                     takenDocumentCounters(*list, InvoiceRecordKind::quote));
    }
    // A read that found no stored settings takes the first branch with an empty optional; the
    // second is for settings not read yet or failed, which must not lead to a proposed number.
    if (settings.hasValue())
        _draft->setSettings(*settings.value(), numbersKnown);
    else
        _draft->setSettings(std::nullopt, false);
    const QString logoFileId = settings.hasValue() && *settings.value() ? (*settings.value())->logoFileId : QString();
    if (!logoFileId.isEmpty() && logoFileId != _logoFileId) {
        // Noted before the download starts, so the next update with the same id does not start a
        // second one. A failed download is therefore not tried again for that id.
        _logoFileId = logoFileId;
        runDetached(downloadLogo(logoFileId));
    }
    // The save advances the counter of the stored settings: it waits until they have been read.
    if (settings.hasValue() != _settingsLoaded || _draft->defaultsApplied() != defaultsBefore) {
        // Must be set before the signal, since canSave reads it when the signal is handled.
        _settingsLoaded = settings.hasValue();
        emit savingChanged();
    }

    const AsyncValue<QStringList> units = c.read(unitListProvider);
    // Units and clients not read yet become empty lists; canSave does not wait for either.
    _draft->setUnitNames(units.hasValue() ? *units.value() : QStringList());
    const AsyncValue<QList<Client>> clients = c.read(clientsProvider);
    _draft->setClients(clients.hasValue() ? *clients.value() : QList<Client>());
    // Moves the baseline along with the loaded values. If the user had already typed, the old
    // baseline stays and Back goes on asking.
    if (untouched)
        _untouchedContent = formContent(*_draft);
}

QCoro::Task<> InvoiceCreateController::downloadLogo(QString fileId)
{
    // The screen may close during the download, so after the co_await the members are reached
    // through this pointer alone. The drive service is held by its own shared pointer meanwhile.
    QPointer<InvoiceCreateController> self(this);
    std::shared_ptr<DriveService> drive = container()->read(driveServiceProvider);
    QByteArray bytes;
    try {
        QString id = fileId;
        bytes = co_await drive->downloadFileBytes(std::move(id));
    } catch (...) {
        co_return; // the page check keeps its stand-in; the save says when the logo is missing
    }
    if (self && self->_draft)
        self->_draft->setLogo(fileId, bytes);
}

QString InvoiceCreateController::title() const
{
    // Until the record is found the request's kind decides, so a quote opened by id may first read
    // as an invoice; makeDraft then announces the title again.
    const bool quote = _draft ? _draft->isQuote() : _request.kind == InvoiceRecordKind::quote;
    // A document made here stays "New" after its first save, even while a retry updates it.
    const bool editing = opensRecord();
    const QString kind = quote ? QStringLiteral("Quote") : QStringLiteral("Invoice");
    return (editing ? QStringLiteral("Edit ") : QStringLiteral("New ")) + kind;
}

QString InvoiceCreateController::saveLabel() const
{
    if (_saving)
        return QStringLiteral("Generating\u2026");
    if (opensRecord())
        return QStringLiteral("Preview & save changes");
    return _draft && _draft->isQuote() ? QStringLiteral("Preview & save quote") : QStringLiteral("Preview & save invoice");
}

bool InvoiceCreateController::canSave() const
{
    // Each part guards the stored result: tax needs the region, the number needs the settings and
    // applied defaults, and a running save blocks a second one. Any page-fit or amount problem
    // also refuses the save.
    return _draft && _draft->regionLoaded() && _settingsLoaded && _draft->defaultsApplied() && !_saving
        && !settingsBroken() && _draft->pageFitProblem().isEmpty() && _draft->amountProblem().isEmpty();
}

void InvoiceCreateController::save()
{
    // Checked again because QML can call this whatever the button shows.
    if (!canSave())
        return;
    // A named value of the parameter's type: g++ 12 destroys a temporary given to a coroutine twice.
    QPointer<InvoiceCreateController> self(this);
    runDetached(saveInvoiceDocument(self));
}

void InvoiceCreateController::back()
{
    // The comparison is by content, so text typed and then removed again leaves without a
    // question, as does a screen that never got a draft.
    if (!_draft || formContent(*_draft) == _untouchedContent) {
        router().popPage(this);
        return;
    }
    MessagePresenter *messages = &this->messages();
    const bool quote = _draft->isQuote();
    // Captures the presenter and the kind rather than this, so the running question does not reach
    // into the controller.
    ActionWork<bool> ask = [messages, quote] { return askToDiscard(messages, quote); };
    runAction<bool>(
        std::move(ask),
        [this](bool discard) {
            if (discard)
                router().popPage(this);
        },
        ActionOptions::quiet());
}

void InvoiceCreateController::openAppearance()
{
    // Pushed over the form, so the draft is kept; settings changed meanwhile arrive through
    // feedDraft.
    router().pushRoute(invoiceEditorLinks::appearance);
}

void InvoiceCreateController::openClients()
{
    router().pushRoute(invoiceEditorLinks::clients);
}

void InvoiceCreateController::openSettings()
{
    router().pushRoute(invoiceEditorLinks::settings);
}

// ---- What the save drives ----

void InvoiceCreateController::setSaving(bool on)
{
    if (_saving == on)
        return;
    // One signal covers both saveLabel and canSave, which read this flag.
    _saving = on;
    emit savingChanged();
}

void InvoiceCreateController::setGenerationStep(std::optional<InvoiceGenerationStep> step)
{
    if (_step == step)
        return;
    _step = step;
    emit generationChanged();
}

void InvoiceCreateController::showGenerationDialog()
{
    if (_generationShown)
        return;
    _generationShown = true;
    emit generationChanged();
}

void InvoiceCreateController::hideGenerationDialog()
{
    if (!_generationShown)
        return;
    _generationShown = false;
    emit generationChanged();
}

QString InvoiceCreateController::generationTitle() const
{
    const bool quote = _draft && _draft->isQuote();
    return QStringLiteral("Generating ") + (quote ? QStringLiteral("quote") : QStringLiteral("invoice"));
}

QVariantList InvoiceCreateController::generationRows() const
{
    QVariantList rows;
    for (int i = 0; i < invoiceGenerationStepCount; ++i) {
        const auto step = InvoiceGenerationStep(i);
        QString state = QStringLiteral("pending");
        // Relies on the step values running from 0 in the order shown. With the step at value 1,
        // row 0 is done, row 1 in progress and later rows pending; without a step all rows are
        // pending.
        if (_step) {
            if (i < int(*_step))
                state = QStringLiteral("done");
            else if (i == int(*_step))
                state = QStringLiteral("inProgress");
        }
        rows << QVariantMap{{QStringLiteral("label"), invoiceGenerationStepLabel(step)}, {QStringLiteral("state"), state}};
    }
    return rows;
}

QFuture<void> InvoiceCreateController::showResult(SavedDocument document)
{
    // A second result replaces the first, so the earlier waiter is released before its promise is
    // dropped.
    if (_resultClosed)
        _resultClosed->finish();
    _resultClosed = std::make_shared<QPromise<void>>();
    _resultClosed->start();
    // Stored before the signal, because resultShown and the texts are read from it.
    _result = std::move(document);
    emit resultChanged();
    return _resultClosed->future();
}

void InvoiceCreateController::viewSavedPdf()
{
    if (!_result || !container())
        return;
    container()->read(appEnvironmentProvider)->browser->openUrl(QUrl(_result->fileLink));
}

void InvoiceCreateController::printSavedPdf()
{
    if (!_result)
        return;
    // The dialog keeps its own PDF, so it can print or share again. For "Invoice" and "INV-0001"
    // the job is named "Invoice INV-0001.pdf".
    _sheets->showPrintOptionsSheet(_result->pdf, _result->kindLabel + u' ' + _result->number + QStringLiteral(".pdf"));
}

void InvoiceCreateController::shareSavedPdf()
{
    if (!_result)
        return;
    const QString title = _result->kindLabel + u' ' + _result->number;
    _sheets->shareInvoiceDocument(
        {_result->pdf, _result->fileId, title + QStringLiteral(".pdf"), title, _draft ? _draft->email().trimmed() : QString()});
}

void InvoiceCreateController::closeResult()
{
    if (!_result)
        return;
    _result.reset();
    emit resultChanged();
    // Taken out of the member before finishing, so neither the destructor nor a later showResult
    // finishes the same promise twice.
    if (auto closed = std::exchange(_resultClosed, nullptr))
        closed->finish();
}

void InvoiceCreateController::closeScreen()
{
    const std::vector<RouterPage *> &pages = router().pages();
    // The page is looked up by controller because it need not be on top; if it has already left
    // the router there is nothing to close.
    const auto mine = std::find_if(pages.begin(), pages.end(),
                                   [this](const RouterPage *page) { return page->controller() == this; });
    if (mine == pages.end())
        return;
    // A screen opened over it meanwhile (network printing) stays, and returns to what lies
    // under the form: the saved form is never shown again.
    if ((*mine)->pushed())
        router().popPage(this);
    else if (mine + 1 == pages.end())
        router().go(invoiceEditorLinks::hub);
}

QFuture<QVariant> openInvoiceCreateScreen(const ScreenContext &context, InvoiceCreateRequest request)
{
    // Created without a parent and handed to the router together with its page.
    auto *controller = new InvoiceCreateController(context, std::move(request));
    return context.router.push(QStringLiteral("InvoiceCreateScreen"),
                               screenComponent(QStringLiteral("features/invoices/InvoiceCreateScreen.qml")), controller);
}

} // namespace pq
