/*
 * Runs the screen where receipts sent by e-mail are set up and picked up. The address is fetched
 * on construction and again after a successful change, and copying, editing and the filter file do
 * nothing until it is there. The pending count and the confirmation link follow their providers,
 * so importing and dismissing do not touch these fields themselves. Filter edits change the query
 * at once and are written to Drive at once for file types, or after a pause for search terms.
 * Backend work runs in coroutines holding a QPointer to the container, because the screen may
 * close while they wait.
 */
#include "features/email/email_receipts_in_controller.h"

#include "base/exceptions.h"
#include "core/gmail_filter_xml.h"
#include "features/email/email_routes.h"
#include "platform/oauth_loopback_flow.h"
#include "platform/router/router.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/email/email_providers.h"
#include "services/google/drive_file_properties.h"
#include "ui/message_presenter.h"

#include <QFileInfo>

namespace pq {

const QStringList EmailReceiptsInController::chipTypes = {"pdf", "jpg", "jpeg", "png"};
// Has to stay below chipTypes: statics in one source file are initialised from top to bottom, so
// above it this would copy a list not yet built.
const QStringList EmailReceiptsInController::defaultFileTypes = chipTypes;
const QString EmailReceiptsInController::defaultSearchTerms = QStringLiteral("Tax, Receipt, Invoice, Order");
const QString EmailReceiptsInController::noKeywordsWarning =
    QStringLiteral("With no search terms, every email with an attachment will be forwarded.");

namespace {

// A step whose failure the screen shows in its own place (not in the screen's banner).
template<typename T>
struct Attempt
{
    // After attempted() exactly one of the two is set, so callers test one and may dereference the
    // other.
    std::optional<T> value;
    std::optional<ErrorInfo> failure;
};

// Turns an exception from the task into a stored failure, so the caller's completion callback runs
// either way and can reset its busy flag there. The helpers below look up the service inside their
// own coroutine bodies, which puts a failed lookup into the task and so into this catch as well.
template<typename T>
QCoro::Task<Attempt<T>> attempted(QCoro::Task<T> task)
{
    Attempt<T> attempt;
    try {
        T value = co_await std::move(task);
        attempt.value.emplace(std::move(value));
    } catch (...) {
        attempt.failure = ErrorInfo::current();
    }
    co_return attempt;
}

// The shared pointer is taken by value, so the coroutine frame keeps the Drive service alive until
// the read has finished.
QCoro::Task<std::optional<EmailFilterPreferences>> readFilterPreferences(std::shared_ptr<DriveService> drive)
{
    std::optional<EmailFilterPreferences> stored = co_await drive->findEmailFilterPreferences();
    co_return stored;
}

// Gives importNow a result in both cases: the number of receipts filed, or the failure.
QCoro::Task<Attempt<int>> pickUp(QPointer<ProviderContainer> container)
{
    co_return co_await attempted(runInboundReceiptImport(std::move(container)));
}

// The service is read when first needed: a graph that cannot build it (no backend settings)
// fails that step, not the whole screen.
std::shared_ptr<InboundReceiptService> inboundService(const QPointer<ProviderContainer> &container)
{
    // The QPointer turns null when the container is destroyed, which can happen between starting
    // an action and reading the service.
    if (!container)
        throw StateError(UserWords(u"The screen has closed."));
    return container->read(inboundReceiptServiceProvider);
}

QCoro::Task<InboundReceiptAddress> fetchAddress(QPointer<ProviderContainer> container)
{
    // The local shared pointer keeps the service alive across the wait, even if the container goes
    // away meanwhile.
    std::shared_ptr<InboundReceiptService> service = inboundService(container);
    const InboundReceiptAddress address = co_await service->getOrCreateAddress();
    co_return address;
}

QCoro::Task<InboundReceiptAddress> changeAddress(QPointer<ProviderContainer> container, QString token)
{
    std::shared_ptr<InboundReceiptService> service = inboundService(container);
    const InboundReceiptAddress address = co_await service->setAddress(std::move(token));
    co_return address;
}

// Not wrapped in attempted(): a failed check reaches the dialog as an exception, distinct from the
// answer false, which means the address is taken.
QCoro::Task<bool> addressIsFree(QPointer<ProviderContainer> container, QString token)
{
    std::shared_ptr<InboundReceiptService> service = inboundService(container);
    const bool free = co_await service->checkAvailability(std::move(token));
    co_return free;
}

QCoro::Task<bool> askToDismiss(MessagePresenter *messages)
{
    const bool yes = co_await messages->confirm(
        QStringLiteral("Have you confirmed it in Gmail?"),
        QStringLiteral("Dismissing this only removes the reminder — it doesn't change anything on Gmail's side. If "
                       "you haven't actually finished confirming it there yet, receipts sent to your address won't "
                       "arrive, and you'd need to redo the Gmail filter setup to get a fresh confirmation link."),
        QStringLiteral("Not yet"), QStringLiteral("Yes, dismiss"));
    co_return yes;
}

QCoro::Task<> dismissIfSignedIn(QPointer<ProviderContainer> container, std::optional<QString> uid)
{
    // With nobody signed in there is no record to dismiss, so this ends quietly without building
    // the service.
    if (!uid)
        co_return;
    std::shared_ptr<InboundReceiptService> service = inboundService(container);
    co_await service->dismissPendingConfirmation(*uid);
}

} // namespace

EmailReceiptsInController::EmailReceiptsInController(const ScreenContext &context, SaveFile saveFile,
                                                     ShowFolder showFolder, QObject *parent)
    : ScreenController(context, parent), _saveFile(std::move(saveFile)), _showFolder(std::move(showFolder)),
      _fileTypes(defaultFileTypes),
      _searchTerms(defaultSearchTerms), _storableSearchTerms(defaultSearchTerms)
{
    // The dialog's check captures the guarded container and not this screen. An answer that
    // arrives late therefore touches nothing of the controller.
    const AppEnvironmentPtr env = context.container.read(appEnvironmentProvider);
    QPointer<ProviderContainer> scope(&context.container);
    _dialog = new EditAddressDialog(
        *env->clock, [scope](QString token) { return addressIsFree(scope, std::move(token)); },
        env->config.inboundMailDomain, this);
    // A null pointer means the provider has no value to give, which counts as 0 waiting receipts.
    listen(pendingInboundReceiptCountProvider, [this](const AsyncValue<int> &state) {
        const int *count = state.valueOrNull();
        assign(_pendingCount, count ? *count : 0, &EmailReceiptsInController::pendingChanged);
    });
    // Two levels of "none": a null pointer when the provider has no value, and an empty optional
    // when it has answered that there is no link. Both hide the card.
    listen(pendingEmailConfirmationLinkProvider, [this](const AsyncValue<std::optional<QString>> &state) {
        const std::optional<QString> *link = state.valueOrNull();
        assign(_confirmationLink, link ? *link : std::nullopt, &EmailReceiptsInController::confirmationChanged);
    });
    loadAddress();
    loadFilterPreferences();
}

EmailReceiptsInController::~EmailReceiptsInController()
{
    // A change typed just before leaving is saved rather than lost.
    if (_saveTimer && _saveTimer->isActive()) {
        // Cancelled first so that the same change is not written a second time by the timer. The
        // save started here outlives this object; its QPointer to the screen clears, and a later
        // failure is then told in the snack bar.
        _saveTimer->cancel();
        saveFilterPreferences();
    }
}

// ---- Address

void EmailReceiptsInController::loadAddress()
{
    // Numbers this load so that its answer can be told from that of an earlier one.
    const quint64 request = ++_addressRequest;
    _addressState = QStringLiteral("loading");
    _addressError = ErrorDetail();
    // While the address is empty, copyAddress, editAddress and downloadFilter return at once, so
    // none of them works with the old address during a reload.
    _address.reset();
    emit addressChanged();
    QPointer<ProviderContainer> scope(container());
    // The lambda is not itself a coroutine: it passes the pointer by value into fetchAddress,
    // whose frame holds its own copy. Nothing refers to the capture once the lambda is gone.
    ActionWork<Attempt<InboundReceiptAddress>> work = [scope] { return attempted(fetchAddress(scope)); };
    runAction<Attempt<InboundReceiptAddress>>(
        std::move(work),
        [this, request](Attempt<InboundReceiptAddress> attempt) {
            // If load 1 answers after load 2 has begun, 1 differs from 2 and the answer is
            // dropped, leaving the state to load 2.
            if (request != _addressRequest)
                return;
            if (attempt.value) {
                _address = *attempt.value;
                _addressState = QStringLiteral("ready");
            } else {
                _addressError = ErrorDetail::from(*attempt.failure);
                _addressState = QStringLiteral("error");
            }
            emit addressChanged();
        },
        ActionOptions::quiet());
}

void EmailReceiptsInController::copyAddress()
{
    if (!_address)
        return;
    messages().copyText(_address->email());
    messages().showAppSnackBar(QStringLiteral("Address copied."));
}

void EmailReceiptsInController::editAddress()
{
    // No second edit starts while a change is being sent, since two answers could then arrive in
    // either order.
    if (!_address || _savingAddress)
        return;
    _dialog->begin(_address->token);
}

void EmailReceiptsInController::saveAddress()
{
    // accept() decides whether there is anything to save. Without a token, or with an empty one,
    // the saving flag and the last error stay as they were.
    const std::optional<QString> token = _dialog->accept();
    if (!token || token->isEmpty())
        return;
    setSaving(true);
    // The error of an earlier try is removed before the new one starts, so it does not stand
    // beside the running save.
    assign(_changeError, ErrorDetail(), &EmailReceiptsInController::changeErrorChanged);
    QPointer<ProviderContainer> scope(container());
    QString chosen = *token;
    ActionWork<Attempt<InboundReceiptAddress>> work = [scope, chosen] { return attempted(changeAddress(scope, chosen)); };
    runAction<Attempt<InboundReceiptAddress>>(
        std::move(work),
        [this](Attempt<InboundReceiptAddress> attempt) {
            // Reset before the failure is looked at, because both paths need it: left set, it
            // would make editAddress refuse from then on.
            setSaving(false);
            if (attempt.failure) {
                assign(_changeError, ErrorDetail::from(*attempt.failure), &EmailReceiptsInController::changeErrorChanged);
                return;
            }
            messages().showAppSnackBar(QStringLiteral("Address updated."));
            // The address returned by the change is not used. A fresh load shows what the backend
            // now holds and passes through "loading" again.
            loadAddress();
        },
        ActionOptions::quiet());
}

void EmailReceiptsInController::setSaving(bool saving)
{
    assign(_savingAddress, saving, &EmailReceiptsInController::savingAddressChanged);
}

// ---- Pickup and the confirmation card

QString EmailReceiptsInController::pendingText() const
{
    // The plural follows the count: 1 gives "1 receipt waiting to be filed.", while 0 and 2 give
    // "receipts".
    return QString::number(_pendingCount) + QStringLiteral(" receipt") + (_pendingCount == 1 ? QString() : QStringLiteral("s"))
           + QStringLiteral(" waiting to be filed.");
}

void EmailReceiptsInController::setImporting(bool importing)
{
    assign(_importing, importing, &EmailReceiptsInController::importingChanged);
}

void EmailReceiptsInController::importNow()
{
    // One pickup at a time: further presses are ignored until the callback below clears the flag,
    // on failure as well as success.
    if (_importing)
        return;
    setImporting(true);
    QPointer<ProviderContainer> container(this->container());
    ActionWork<Attempt<int>> work = [container] { return pickUp(container); };
    runAction<Attempt<int>>(
        std::move(work),
        [this](Attempt<int> attempt) {
            setImporting(false);
            if (attempt.failure) {
                // The document store's status and text are for the log; the user gets words.
                const ErrorInfo &failure = *attempt.failure;
                // The log gets the type name and the failure itself, while the snack bar prefers
                // the backend's wording and falls back on the general banner message.
                logFailure(*this->container()->read(appEnvironmentProvider)->log,
                           QStringLiteral("Import now failed: ") + failure.typeName + QStringLiteral(": "), failure);
                messages().showAppSnackBar(QStringLiteral("Import failed: ")
                                           + backendFailureText(failure.error).value_or(errorBannerMessage(failure)));
                return;
            }
            const int count = *attempt.value;
            // A count of 0 is a success without receipts and gets its own text. Otherwise 1 gives
            // "Imported 1 receipt." and 3 gives "Imported 3 receipts."
            if (count < 1) {
                messages().showAppSnackBar(QStringLiteral("Nothing filed yet — try again in a moment."));
                return;
            }
            messages().showAppSnackBar(QStringLiteral("Imported ") + QString::number(count) + QStringLiteral(" receipt")
                                       + (count == 1 ? QString() : QStringLiteral("s")) + QLatin1Char('.'));
        },
        ActionOptions::quiet());
}

void EmailReceiptsInController::confirmNow()
{
    if (!_confirmationLink)
        return;
    const AppEnvironmentPtr env = container()->read(appEnvironmentProvider);
    // The link comes from outside (a mail's content via the backend): only the mail
    // provider's own https pages are opened.
    if (!isTrustedConfirmationLink(*_confirmationLink)) {
        env->log->log(QStringLiteral("Email forwarding: refused to open a confirmation link that is not https on the "
                                     "mail provider's host."));
        messages().showAppSnackBar(QStringLiteral("That confirmation link doesn't look like Gmail's — open Gmail to "
                                                  "confirm forwarding there."));
        return;
    }
    // StrictMode makes QUrl reject malformed text instead of repairing it, so what is opened does
    // not differ from the text just checked. Without a browser service nothing happens.
    if (env->browser)
        env->browser->openUrl(QUrl(*_confirmationLink, QUrl::StrictMode));
}

void EmailReceiptsInController::dismissConfirmation()
{
    MessagePresenter *presenter = &messages();
    ActionWork<bool> ask = [presenter] { return askToDismiss(presenter); };
    runAction<bool>(
        std::move(ask),
        [this](bool yes) {
            // The question may stay open for long, so the container is tested again before it is
            // read.
            if (!yes || !container())
                return;
            // The user id is read after the answer, so the dismissal goes to whoever is signed in
            // at that moment. The card is not hidden here: it goes when the provider reports that
            // there is no link.
            std::optional<QString> uid = selectUid(container()->read(authStateProvider));
            QPointer<ProviderContainer> scope(container());
            ActionWork<void> dismiss = [scope, uid] { return dismissIfSignedIn(scope, uid); };
            runAction(std::move(dismiss), ActionOptions::quiet());
        },
        ActionOptions::quiet());
}

void EmailReceiptsInController::openHistory()
{
    router().pushRoute(routes::emailImportLog);
}

// ---- Filter choices, query and file

void EmailReceiptsInController::loadFilterPreferences()
{
    std::shared_ptr<DriveService> drive = container()->read(driveServiceProvider);
    ActionWork<std::optional<EmailFilterPreferences>> work = [drive] { return readFilterPreferences(drive); };
    runAction<std::optional<EmailFilterPreferences>>(
        std::move(work),
        [this](std::optional<EmailFilterPreferences> stored) {
            // What the user changed meanwhile is newer than what was stored.
            if (!stored || _filterTouched)
                return;
            // Both copies of the terms are set. If the storable one kept the default, the next
            // file-type toggle would write that default over the user's stored terms.
            _fileTypes = stored->fileTypes;
            _searchTerms = stored->keywords;
            _storableSearchTerms = stored->keywords;
            emit filterChanged();
        },
        ActionOptions::quiet());
}

QVariantList EmailReceiptsInController::fileTypeChips() const
{
    // The chips follow the order of chipTypes, not that of the selection: with {"png", "pdf"}
    // chosen, pdf still comes first and png last. A stored type without a chip is not shown but
    // stays in the query.
    QVariantList chips;
    for (const QString &type : chipTypes)
        chips.append(QVariantMap{{"type", type}, {"label", QLatin1Char('.') + type}, {"selected", _fileTypes.contains(type)}});
    return chips;
}

QString EmailReceiptsInController::query() const
{
    // Uses the terms as typed, even when they are too long to be stored, so the query shown always
    // matches the field.
    return buildGmailFilterQuery(_fileTypes, _searchTerms);
}

QString EmailReceiptsInController::keywordWarning() const
{
    return hasNoSearchTerms(_searchTerms) ? noKeywordsWarning : QString();
}

QString EmailReceiptsInController::searchTermsError() const
{
    // An empty result means that the terms fit under their Drive key; setSearchTerms relies on
    // this to decide whether to save.
    return storedTextLengthError(DriveKeys::emailKeywords, _searchTerms);
}

void EmailReceiptsInController::toggleFileType(const QString &type)
{
    // A type switched off and on again moves to the end: {"pdf", "jpg", "jpeg", "png"} becomes
    // {"jpg", "jpeg", "png", "pdf"}. The last type can be removed too, leaving an empty list.
    if (_fileTypes.contains(type))
        _fileTypes.removeAll(type);
    else
        _fileTypes.append(type);
    _filterTouched = true;
    emit filterChanged();
    // The save below also carries the latest storable terms, so a waiting save for them would only
    // repeat it.
    if (_saveTimer)
        _saveTimer->cancel();
    saveFilterPreferences();
}

void EmailReceiptsInController::setSearchTerms(const QString &text)
{
    // Setting the same text again is not an edit. Counting it as one would set _filterTouched and
    // shut out the stored choices still on their way.
    if (text == _searchTerms)
        return;
    _searchTerms = text;
    _filterTouched = true;
    emit filterChanged();
    // Drive would refuse them: the field says so and they are not sent (a save already
    // waiting still sends the last terms that fit).
    if (!searchTermsError().isEmpty())
        return;
    // From here on every save, including one started by a file-type toggle, sends these terms.
    _storableSearchTerms = text;
    // Each accepted change restarts the 600 ms wait: edits at 0, 200 and 400 ms lead to one save
    // at 1000 ms.
    if (_saveTimer)
        _saveTimer->cancel();
    const AppEnvironmentPtr env = container()->read(appEnvironmentProvider);
    // The clock holds the callback, so it gets a guarded pointer and does nothing once the screen
    // is gone.
    QPointer<EmailReceiptsInController> self(this);
    _saveTimer = env->clock->schedule(saveDelay, [self] {
        if (self)
            self->saveFilterPreferences();
    });
}

void EmailReceiptsInController::saveFilterPreferences()
{
    // Without a container there is no Drive service to write to, so the change is not saved. This
    // matters for the call from the destructor, when the container may already be gone.
    ProviderContainer *c = container();
    if (!c)
        return;
    // A file-type change made while the terms are too long keeps the terms stored last.
    runDetached(saveFilterChoices(QPointer<EmailReceiptsInController>(this), ++_filterSave,
                                  QPointer<MessagePresenter>(&messages()), c->read(driveServiceProvider),
                                  c->read(appEnvironmentProvider), _fileTypes, _storableSearchTerms));
}

// The choices are saved without waiting and may outlive the screen (leaving it flushes the
// last change). A failure is told: below the choices while the screen is shown, else in the
// snack bar, as nothing else would ever say that they were not kept.
QCoro::Task<> EmailReceiptsInController::saveFilterChoices(QPointer<EmailReceiptsInController> screen, quint64 save,
                                                           QPointer<MessagePresenter> messages,
                                                           std::shared_ptr<DriveService> drive, AppEnvironmentPtr env,
                                                           QStringList types, QString keywords)
{
    // Static, with all it needs passed by value, so nothing in it depends on the screen outliving
    // the write.
    std::optional<ErrorInfo> failure;
    try {
        co_await drive->writeEmailFilterPreferences(std::move(types), std::move(keywords));
    } catch (...) {
        // Each failure is logged, even one that is not shown: if save 1 fails after save 2 has
        // begun, the number check below ignores it and the log is its only trace.
        failure = ErrorInfo::current();
        logFailure(*env->log, QStringLiteral("Could not save email filter preferences: "), *failure);
    }
    if (screen) {
        // Each save writes the whole choices: an older save's outcome says nothing any more.
        if (save == screen->_filterSave)
            screen->assign(screen->_filterSaveError, failure ? ErrorDetail::from(*failure) : ErrorDetail(),
                           &EmailReceiptsInController::filterSaveErrorChanged);
    } else if (failure && messages) {
        messages->showAppSnackBar(failureLine(QStringLiteral("Couldn't save your email filter choices: "), *failure));
    }
}

void EmailReceiptsInController::copyQuery()
{
    messages().copyText(query());
    messages().showAppSnackBar(QStringLiteral("Search copied — paste it into Gmail's search box."));
}

void EmailReceiptsInController::downloadFilter()
{
    if (!_address || !_saveFile)
        return;
    const AppEnvironmentPtr env = container()->read(appEnvironmentProvider);
    // Built before the action starts, so the file holds the address and query of the moment of the
    // click, whatever is edited while it is being saved.
    const QByteArray bytes = buildGmailFilterXml(_address->email(), query(), env->clock->now()).toUtf8();
    // A copy, so that the work does not reach through the controller for its callback.
    SaveFile save = _saveFile;
    ActionWork<HandedOverFile> work = [save, bytes] {
        return save(bytes, GmailFilter::fileName, GmailFilter::mimeType);
    };
    runAction<HandedOverFile>(
        std::move(work),
        [this](HandedOverFile handed) {
            // A file of that name already in Downloads makes this one "… (2).xml": the user
            // has to pick that one in Gmail.
            const QString name = QFileInfo(handed.path).fileName();
            // The plain wording also covers an empty path, where there is no name to tell.
            const QString saved = name.isEmpty() || name == GmailFilter::fileName
                ? QStringLiteral("Downloaded")
                : QStringLiteral("Downloaded as \u201C") + name + QStringLiteral("\u201D");
            const QString text =
                saved + QStringLiteral(" — in Gmail, go to Settings > Filters and Blocked Addresses > Import filters to add it.");
            // The button needs both a way to show folders and a path to show; lacking either, the
            // same text appears without it.
            if (!_showFolder || handed.path.isEmpty()) {
                messages().showAppSnackBar(text);
                return;
            }
            // The callback and path are copied into the button's action, because the snack bar may
            // still be up after this screen has closed.
            messages().showAppSnackBarWithAction(text, QStringLiteral("Show in folder"),
                                                 [show = _showFolder, path = handed.path] { show(path); });
        },
        ActionOptions::quiet());
}

void EmailReceiptsInController::openInGmail()
{
    const AppEnvironmentPtr env = container()->read(appEnvironmentProvider);
    // Opens the same query that copyQuery puts on the clipboard, with any unsaved edits in it.
    // Without a browser service nothing happens.
    if (env->browser)
        env->browser->openUrl(gmailSearchUrl(query()));
}

} // namespace pq
