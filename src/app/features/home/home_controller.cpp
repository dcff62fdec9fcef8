/*
 * Runs the home screen's actions and keeps the values its QML shows. Listeners set up in the
 * constructor turn provider changes into chips, business name and pre-scan title, while user
 * actions start coroutines through runAction and handle the result in a callback. The coroutines
 * are free functions taking their arguments by value, because a wait can outlast the code that
 * started it. After work that can change the Drive folders, invalidateCounts marks the affected
 * count providers for another read. Importing and opening the queue each have a flag that turns
 * away a second start until the first has ended.
 */
#include "features/home/home_controller.h"

#include "base/run_detached.h"

#include "base/exceptions.h"
#include "features/auth/google_auth_actions.h"
#include "features/bulk_ocr/bulk_ocr_run_controller.h"
#include "features/capture/camera_capture.h"
#include "features/home/home_providers.h"
#include "features/home/home_routes.h"
#include "platform/router/router.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/email/email_providers.h"
#include "services/reference_lists/reference_list_snapshot_providers.h"
#include "services/workspace/region_config_store.h"
#include "ui/message_presenter.h"

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace pq {

const QString HomeController::signOutTitle = QStringLiteral("Sign out?");
const QString HomeController::signOutQuestion = QStringLiteral(
    "You'll need to sign in again to keep processing receipts. Nothing already saved is affected.");
// Shared by importFiles and inputReceipts, so both report a missing inbox in the same words.
const QString HomeController::noInboxMessage =
    QStringLiteral("Your project has no \"Receipts To Be Processed\" folder, so there is nowhere to put receipts.");
const QString HomeController::inboxFailurePrefix = QStringLiteral("Couldn't open the inbox: ");
const QString HomeController::connectionProblemTitle = QStringLiteral("Connection problem");
const QString HomeController::inboxFailureTitle = QStringLiteral("Couldn't open the inbox");
const QString HomeController::signOutFailurePrefix = QStringLiteral("Couldn't sign out: ");

namespace {

// One flag for each count behind the chips: remaining is the inbox, processed and deleted are the
// other two folders. All start false, so a caller names just the counts it wants read again.
struct CountsToRefresh
{
    bool remaining = false;
    bool processed = false;
    bool deleted = false;
    bool any() const { return remaining || processed || deleted; }
};

// The counts a screen opened from a tile can change, read again once it closes.
CountsToRefresh countsRefreshedOnClose(const QString &route)
{
    if (route == routes::receiptLog)
        return {.processed = true, .deleted = true};
    if (route == routes::rubbish)
        return {.remaining = true, .deleted = true};
    // Settings is the one route here that refreshes all three counts.
    if (route == routes::settings)
        return {.remaining = true, .processed = true, .deleted = true};
    if (route == routes::emailReceiptsIn)
        return {.remaining = true};
    // Any other route changes no count; openTile then pushes the screen without attaching a wait
    // to it.
    return {};
}

// Takes a plain pointer that may be null, because callers pass what is left of a QPointer after a
// wait. With the container gone there is nothing to refresh and the call does nothing.
void invalidateCounts(ProviderContainer *container, CountsToRefresh counts)
{
    if (!container)
        return;
    if (counts.remaining)
        container->invalidate(pendingReceiptsCountProvider);
    if (counts.processed)
        container->invalidate(processedFolderCountProvider);
    if (counts.deleted)
        container->invalidate(rubbishFolderCountProvider);
}

// What listing the inbox came to; failures are part of the answer, so the screen (not the
// action's banner) reports them.
struct QueueListing
{
    // Kept apart from an empty file list: a missing folder and an empty folder get different
    // messages in inputReceipts.
    bool noInbox = false;
    QList<DriveFileSummary> files;
    std::optional<ErrorInfo> failure;
};

// Resolves the workspace, finds its inbox folder and lists the files there. Exceptions raised on
// the way end up in the listing's failure field, so inputReceipts gets a listing in that case too
// and can clear its opening flag.
QCoro::Task<QueueListing> listInbox(QPointer<ProviderContainer> container, AppEnvironmentPtr env)
{
    QueueListing listing;
    try {
        env->log->log(QStringLiteral("Input Receipts: resolving workspace…"));
        if (!container)
            co_return listing;
        // Waits for the workspace to load, unlike loadedInbox, which takes only what is already
        // there.
        const std::optional<AppWorkspace> workspace = co_await container->awaitFuture(workspaceProvider);
        const std::optional<QString> inbox =
            workspace ? workspace->subfolderId(WorkspaceFolders::receiptsToBeProcessed) : std::nullopt;
        // The container is tested a second time because it can be destroyed while the coroutine is
        // suspended above; the QPointer is then null and must not be used for the read below.
        if (!inbox || !container) {
            listing.noInbox = true;
            co_return listing;
        }
        env->log->log(QStringLiteral("Input Receipts: listing the inbox…"));
        std::shared_ptr<DriveService> drive = container->read(driveServiceProvider);
        QString folder = *inbox;
        // Name order, ascending, is the order in which the processing screen receives the queue.
        DriveFileSort sort = DriveFileSort::name;
        bool descending = false;
        listing.files = co_await drive->listFiles(std::move(folder), sort, descending);
    } catch (...) {
        // Has to be taken inside the handler, while the exception is still the current one.
        listing.failure = ErrorInfo::current();
        logFailureSummary(*env->log, QStringLiteral("Input Receipts: opening the queue failed — "), listing.failure->error);
    }
    co_return listing;
}

// Waits for the processing screen to close, then reads the three counts again (also when the
// home screen has gone meanwhile: the folders changed either way).
QCoro::Task<> awaitQueueClosed(QFuture<QVariant> closed, QPointer<ProviderContainer> container)
{
    co_await closed;
    invalidateCounts(container.data(), {.remaining = true, .processed = true, .deleted = true});
}

// A named coroutine instead of a coroutine lambda: the future is copied into the coroutine's own
// frame, whereas a lambda's captures would stay in the lambda object, which may be gone when the
// wait ends.
QCoro::Task<> awaitClosed(QFuture<QVariant> closed)
{
    co_await closed;
}

QCoro::Task<> showDialog(MessagePresenter *messages, QString title, QString text)
{
    co_await messages->showAppMessageDialog(std::move(title), std::move(text));
}

QCoro::Task<> showFailure(MessagePresenter *messages, QString title, QString prefix, ErrorDetail error, QString label)
{
    co_await messages->showFailureDialog(std::move(title), std::move(prefix), std::move(error), std::move(label));
}

// The e-mail pickup the home screen starts each time it opens; its failure is only logged.
QCoro::Task<int> pickUpEmailedReceipts(QPointer<ProviderContainer> container, AppEnvironmentPtr env)
{
    // The exception is logged and swallowed here, and the answer becomes 0. The constructor's
    // callback refreshes the inbox count only above 0, so a failed pickup looks like one that
    // found nothing.
    try {
        const int filed = co_await runInboundReceiptImport(std::move(container));
        co_return filed;
    } catch (...) {
        logFailureSummary(*env->log, QStringLiteral("Inbound receipt pickup failed on Home open: "), std::current_exception());
    }
    co_return 0;
}

// Holds the service by shared pointer for the whole call, so the request does not depend on the
// home screen staying open.
QCoro::Task<> dismissNudgeFor(std::shared_ptr<InboundReceiptService> service, QString uid)
{
    co_await service->dismissEmailReceiptsNudge(std::move(uid));
}

// Turns the outcome into a value: empty means signed out, a filled one carries the error. The
// caller can so show its own snack bar with a copy action for a failure.
QCoro::Task<std::optional<ErrorInfo>> signOutReportingFailure(std::shared_ptr<AuthActions> auth, AppEnvironmentPtr env)
{
    try {
        co_await auth->signOut();
    } catch (...) {
        logFailureSummary(*env->log, QStringLiteral("Sign out failed: "), std::current_exception());
        co_return ErrorInfo::current();
    }
    co_return std::nullopt;
}

} // namespace

// Order matters in the body: the listeners come first, then the nudge watch, then the two pieces
// of work that start with each opening, the e-mail pickup and the update check.
HomeController::HomeController(const ScreenContext &context, OpenQueue openQueue, OpenFile openFile, QObject *parent)
    : ScreenController(context, parent), _openQueue(std::move(openQueue)),
      _auth(context.container.read(authActionsProvider)),
      _chips(makeStatChipModel(this))
{
    // Each of the three counts redraws the whole chip row, since refreshChips reads them all
    // together.
    listen(pendingReceiptsCountProvider, [this](const AsyncValue<int> &) { refreshChips(); });
    listen(processedFolderCountProvider, [this](const AsyncValue<int> &) { refreshChips(); });
    listen(rubbishFolderCountProvider, [this](const AsyncValue<int> &) { refreshChips(); });
    listen(regionConfigProvider, [this](const AsyncValue<std::optional<RegionConfig>> &state) {
        // The latest loaded configuration's name; none while there is none.
        const std::optional<RegionConfig> *config = state.valueOrNull();
        // Two levels can be empty: no value loaded yet, or a loaded value that holds no
        // configuration. Both give an empty name.
        assign(_businessName, config && *config ? (*config)->businessName : QString(),
               &HomeController::businessNameChanged);
    });
    // The entry form finds the reference lists ready.
    listen(referenceListsSnapshotProvider, [](const AsyncValue<ReferenceListsSnapshot> &) {}, false);
    _openFile = std::move(openFile);
    // Without a callback to open the uploaded photo the button is not offered, even if a camera
    // exists, and the photo source is not even asked. The answer is taken once, which fits the
    // property being CONSTANT.
    _cameraAvailable = _openFile && context.container.read(photoSourceProvider)->hasCamera();
    // Builds the tile's title from the run state. With 3 of 12 files processed the title ends in "
    // 3/12…"; when no run is on it is the bare text.
    listen(bulkOcrRunControllerProvider, [this](const BulkOcrRunState &run) {
        QString title = QStringLiteral("Pre-Scan Text On Receipts For Faster Loading");
        if (run.running)
            title += QStringLiteral(" %1/%2…").arg(QString::number(run.processed), QString::number(run.files.size()));
        // State changes that alter neither the title nor the running flag send no signal, so QML
        // does not re-evaluate its bindings for nothing.
        if (title == _preScanTitle && run.running == _preScanRunning)
            return;
        _preScanTitle = title;
        _preScanRunning = run.running;
        emit preScanChanged();
    });
    connect(&router(), &Router::pagesChanged, this, &HomeController::followNudgeWhileShown);
    // Called once by hand, because the connection above reports only later page changes. While the
    // constructor runs no page can hold this controller yet, so it counts as shown and the watch
    // starts.
    followNudgeWhileShown();
    // Receipts that arrived by e-mail are filed into the inbox each time the home screen opens.
    QPointer<ProviderContainer> scope(&context.container);
    // Taken by shared pointer before the work starts, so the pickup can still log its failure
    // after this screen has closed.
    const AppEnvironmentPtr env = context.container.read(appEnvironmentProvider);
    ActionWork<int> pickup = [scope, env] { return pickUpEmailedReceipts(scope, env); };
    runAction<int>(
        std::move(pickup),
        [this](int filed) {
            if (filed > 0)
                invalidateCounts(container(), {.remaining = true});
        },
        ActionOptions::quiet());
    // The update check runs on each opening too; nothing waits for it.
    _updatePrompt = new AppUpdatePrompt(context.container, context.messages, this);
    runDetached(_updatePrompt->maybeShowUpdatePrompt());
}

void HomeController::followNudgeWhileShown()
{
    // Hidden: a page lies over this screen's page. A screen the router does not hold counts as
    // shown.
    const std::vector<RouterPage *> &pages = router().pages();
    // Finds the page by controller identity, not by route.
    const auto mine = std::find_if(pages.cbegin(), pages.cend(),
                                   [this](const RouterPage *page) { return page->controller() == this; });
    // The last page in the router's list is the one on top. With pages [home, settings] home is
    // hidden; once settings is popped, home is last again and the watch is reopened.
    const bool shown = mine == pages.cend() || mine + 1 == pages.cend();
    ProviderContainer *c = container();
    if (!shown || !c) {
        // Dropping the handle ends the subscription. The last known nudge value stays in place
        // until a new watch reports.
        _nudgeWatch.reset();
        return;
    }
    // Runs on each page change, so an open watch is kept instead of being replaced by a second
    // subscription.
    if (_nudgeWatch)
        return;
    _nudgeWatch = c->listen(emailReceiptsNudgeDismissedProvider, [this](const AsyncValue<bool> &state) {
        const bool *dismissed = state.valueOrNull();
        // While the setting is loading or has no value the pointer is null and the nudge stays
        // hidden. It shows only on a definite "not dismissed".
        assign(_showEmailNudge, dismissed && !*dismissed, &HomeController::emailNudgeChanged);
    }, true);
}

// Without a signed-in user there is no one to store the choice for, so the nudge is left as it is.
void HomeController::dismissEmailNudge()
{
    ProviderContainer *c = container();
    if (!c)
        return;
    const std::optional<QString> uid = selectUid(c->read(authStateProvider));
    if (!uid)
        return;
    // Hidden at once, before the backend has answered, so the click takes effect without a wait.
    assign(_showEmailNudge, false, &HomeController::emailNudgeChanged);
    std::shared_ptr<InboundReceiptService> service = c->read(inboundReceiptServiceProvider);
    QString user = *uid;
    ActionWork<void> work = [service, user] { return dismissNudgeFor(service, user); };
    runAction(std::move(work), ActionOptions::quiet());
}

HomeController::~HomeController() = default;

// Gathers the three counts into one set of inputs. The processed and deleted counts are passed on
// with their loading and error state, while the remaining count is split into value, loading and
// error.
void HomeController::refreshChips()
{
    ProviderContainer *c = container();
    if (!c)
        return;
    const AsyncValue<int> pending = c->read(pendingReceiptsCountProvider);
    StatChipInputs inputs;
    inputs.processed = c->read(processedFolderCountProvider);
    inputs.deleted = c->read(rubbishFolderCountProvider);
    inputs.remaining = pending.value();
    inputs.remainingLoading = pending.isLoading();
    inputs.remainingError = pending.hasError();
    _chips->setRows(statChipRow(inputs, _width));
}

void HomeController::setWidth(double width)
{
    if (width == _width)
        return;
    // The old layout is noted before the width changes, so wideChanged goes out only when the 760
    // limit is crossed. Going from 700 to 800 sends both signals, from 800 to 900 only
    // widthChanged.
    const bool wasWide = wide();
    _width = width;
    emit widthChanged();
    if (wide() != wasWide)
        emit wideChanged();
}

// During a run the title carries the progress, for example "Importing 2/5…" after two of five
// files.
QString HomeController::importTitle() const
{
    if (!_importing)
        return QStringLiteral("Import Receipts From Device");
    return QStringLiteral("Importing ") + QString::number(_importDone) + QLatin1Char('/')
        + QString::number(_importTotal) + QStringLiteral("…");
}

// Sets the flag and both counters together and sends one signal for the three, so QML never sees a
// new count beside an old total.
void HomeController::setImport(bool importing, int done, int total)
{
    if (importing == _importing && done == _importDone && total == _importTotal)
        return;
    _importing = importing;
    _importDone = done;
    _importTotal = total;
    emit importChanged();
}

void HomeController::setOpeningQueue(bool opening)
{
    assign(_openingQueue, opening, &HomeController::openingQueueChanged);
}

// Looks at the workspace as it is now, without waiting. The result is empty when there is no
// container, no loaded workspace, or no inbox folder in it.
std::optional<QString> HomeController::loadedInbox() const
{
    ProviderContainer *c = container();
    if (!c)
        return std::nullopt;
    const AsyncValue<std::optional<AppWorkspace>> workspace = c->read(workspaceProvider);
    if (!workspace.hasValue() || !*workspace.value())
        return std::nullopt;
    return (*workspace.value())->subfolderId(WorkspaceFolders::receiptsToBeProcessed);
}

// Checks that a run may start, marks the tile busy, clears the last run's banner and hands the
// uploads to the free function of the same name. Progress and failures come back through hooks,
// the final outcome through finishImport.
void HomeController::importFiles(const QList<QUrl> &files)
{
    if (_importing || files.isEmpty() || !container())
        return;
    const std::optional<QString> inbox = loadedInbox();
    if (!inbox) {
        messages().showAppSnackBar(noInboxMessage);
        return;
    }
    std::shared_ptr<DriveService> drive = container()->read(driveServiceProvider);
    AppEnvironmentPtr env = container()->read(appEnvironmentProvider);
    std::vector<PendingImportFile> pending;
    for (const QUrl &url : files)
        pending.push_back(pendingImportFile(url.isLocalFile() ? url.toLocalFile() : url.toString()));
    // Set before the work starts, so the guard at the top turns away a second import from here on.
    setImport(true, 0, int(pending.size()));
    // The banner keeps the first failure it is given, so an old one has to go before the new run;
    // otherwise it would hide this run's failures.
    if (_importFailure.present() || !_importFailureLabel.isEmpty()) {
        _importFailure = ErrorDetail();
        _importFailureLabel.clear();
        emit importFailureChanged();
    }
    // The hooks and the end-of-run step can be called after the screen has closed, so they go
    // through this weak pointer and then do nothing.
    QPointer<HomeController> self(this);
    // The run ends when the last step holding it is gone: after its message, or at once when the
    // uploads or the message fail, so the tile is never left busy.
    ImportRun run(nullptr, [self](void *) {
        if (self)
            self->setImport(false, self->_importDone, self->_importTotal);
    });
    ImportHooks hooks;
    // Only the done count moves; the total set at the start is passed along unchanged.
    hooks.progress = [self](int done) {
        if (self)
            self->setImport(true, done, self->_importTotal);
    };
    hooks.failed = [self](QString name, ErrorDetail error) {
        if (self)
            self->recordImportFailure(name, error);
    };
    const QString folder = *inbox;
    // The work holds a copy of the run and so does the result callback, which keeps the tile busy
    // between the last upload and the closing message.
    ActionWork<ImportOutcome> work = [pending, drive, folder, env, hooks, run] {
        return pq::importFiles(pending, drive, folder, env, hooks);
    };
    // Not the screen's busy state: the import tile shows its own progress and the other
    // actions stay available.
    runAction<ImportOutcome>(
        std::move(work), [this, run](ImportOutcome outcome) { finishImport(std::move(outcome), run); },
        ActionOptions{.showsBusy = false});
}

void HomeController::recordImportFailure(const QString &name, const ErrorDetail &error)
{
    // The banner holds the first failure of the run.
    if (_importFailure.present())
        return;
    _importFailureLabel = QStringLiteral("Import \"") + name + QLatin1Char('"');
    _importFailure = error;
    emit importFailureChanged();
}

// Removes the banner only if it reports full storage, which a successful upload disproves. Any
// other failure, such as an unreadable file, stays until the user dismisses it or a new import
// starts.
void HomeController::uploadSucceeded()
{
    const ApiException *refusal = _importFailure.error().as<ApiException>();
    if (refusal && refusal->storageFull())
        dismissImportFailure();
}

// Takes the run by value, so the import cannot end before the message is out. On the plain path
// the hold is released on return, right after the snack bar. With failed files the dialog's work
// holds it too, and the tile stays busy while the dialog is open.
void HomeController::finishImport(ImportOutcome outcome, ImportRun run)
{
    const QString message = importMessage(outcome);
    if (outcome.failedNames.isEmpty()) {
        messages().showAppSnackBar(message);
        invalidateCounts(container(), {.remaining = true});
        return;
    }
    MessagePresenter *presenter = &messages();
    ActionWork<void> dialog = [presenter, message, run] {
        return showDialog(presenter, QStringLiteral("Import finished with problems"), message);
    };
    // The inbox count is read again on this path as well, since some of the files may have been
    // uploaded before or after the failed ones.
    runAction(std::move(dialog), [this] { invalidateCounts(container(), {.remaining = true}); },
              ActionOptions{.showsBusy = false});
}

void HomeController::dismissImportFailure()
{
    // Nothing to clear means no signal.
    if (!_importFailure.present() && _importFailureLabel.isEmpty())
        return;
    _importFailure = ErrorDetail();
    _importFailureLabel.clear();
    emit importFailureChanged();
}

// Lists the inbox and opens the processing screen over it. The opening flag is set first and each
// way out of the callback clears it, or hands that to the wait for the processing screen.
void HomeController::inputReceipts()
{
    if (_openingQueue || !container())
        return;
    setOpeningQueue(true);
    QPointer<ProviderContainer> c(container());
    AppEnvironmentPtr env = container()->read(appEnvironmentProvider);
    ActionWork<QueueListing> work = [c, env] { return listInbox(c, env); };
    runAction<QueueListing>(std::move(work), [this](QueueListing listing) {
        if (listing.failure) {
            // Only a lost answer is a connection problem; a refusal (signed out, no access, a
            // full Drive) says so under its own title.
            MessagePresenter *presenter = &messages();
            // Judged by the words, so a workspace load that failed for want of an answer counts too.
            const QString title = errorBannerMessage(*listing.failure) == kSlowConnectionText ? connectionProblemTitle
                                                                                              : inboxFailureTitle;
            // The detail is copied out of the listing, because the dialog's work runs on after the
            // listing is gone.
            const ErrorDetail detail = ErrorDetail::from(*listing.failure);
            ActionWork<void> dialog = [presenter, title, detail] {
                return showFailure(presenter, title, inboxFailurePrefix, detail, QStringLiteral("Input Receipts"));
            };
            // Cleared before the dialog opens, so the tile is free while the message is still
            // being read.
            setOpeningQueue(false);
            runAction(std::move(dialog), ActionOptions{.showsBusy = false});
            return;
        }
        if (listing.noInbox) {
            messages().showAppSnackBar(noInboxMessage);
            setOpeningQueue(false);
            return;
        }
        if (listing.files.isEmpty()) {
            messages().showAppSnackBar(QStringLiteral("Nothing waiting to be processed."));
            setOpeningQueue(false);
            return;
        }
        QFuture<QVariant> closed = _openQueue(listing.files);
        QPointer<ProviderContainer> c(container());
        // The flag stays set until the processing screen closes, so the queue cannot be opened a
        // second time on top of itself.
        ActionWork<void> wait = [closed, c] { return awaitQueueClosed(closed, c); };
        runAction(std::move(wait), [this] { setOpeningQueue(false); }, ActionOptions{.showsBusy = false});
    }, ActionOptions{.showsBusy = false});
}

void HomeController::toggleMore()
{
    assign(_moreExpanded, !_moreExpanded, &HomeController::moreExpandedChanged);
}

// The future is kept only for routes that can change a count. Opening the receipt log, for
// example, leads to a new read of the processed and deleted counts when it closes, but not of the
// remaining one.
void HomeController::openTile(const QString &route)
{
    QFuture<QVariant> closed = router().pushRoute(route);
    const CountsToRefresh counts = countsRefreshedOnClose(route);
    if (!counts.any())
        return; // pushed without waiting for it
    QPointer<ProviderContainer> c(container());
    ActionWork<void> wait = [closed] { return awaitClosed(closed); };
    runAction(std::move(wait), [c, counts] { invalidateCounts(c.data(), counts); },
              ActionOptions{.showsBusy = false});
}

// Asks first and signs out only on yes. The two steps are separate actions, the second started
// from the first one's callback.
void HomeController::signOut()
{
    MessagePresenter *presenter = &messages();
    ActionWork<bool> ask = [presenter] {
        QString title = signOutTitle;
        QString question = signOutQuestion;
        QString cancel = QStringLiteral("Cancel");
        QString confirm = QStringLiteral("Sign out");
        return presenter->confirm(std::move(title), std::move(question), std::move(cancel), std::move(confirm));
    };
    runAction<bool>(std::move(ask), [this](bool yes) {
        if (!yes)
            return;
        std::shared_ptr<AuthActions> auth = _auth;
        // The container may be gone by the time the question is answered; without an environment
        // there is no log to write to, and the sign-out is not started.
        AppEnvironmentPtr env = container() ? container()->read(appEnvironmentProvider) : nullptr;
        if (!env)
            return;
        ActionWork<std::optional<ErrorInfo>> work = [auth, env] { return signOutReportingFailure(auth, env); };
        // The router leaves the screen once the sign-in state is empty; a failure stays here.
        runAction<std::optional<ErrorInfo>>(std::move(work), [this](std::optional<ErrorInfo> failure) {
            if (!failure)
                return;
            // The raw text stays in the log and under the snack bar's copy action.
            MessagePresenter *presenter = &messages();
            // Wrapped by value, because the copy action can be used long after the failure passed
            // to this callback is gone.
            const QVariant detail = QVariant::fromValue(ErrorDetail::from(*failure));
            presenter->showAppSnackBarWithAction(failureLine(signOutFailurePrefix, *failure),
                                                 QStringLiteral("Copy full details"), [presenter, detail] {
                                                     presenter->copyErrorReport(QStringLiteral("Sign out"), detail);
                                                 });
        }, ActionOptions{.showsBusy = false});
    }, ActionOptions{.showsBusy = false});
}


namespace {

// The capture's view of the home screen; it outlives the screen and then reports it gone.
class HomeCaptureHost final : public CaptureHost
{
public:
    explicit HomeCaptureHost(HomeController *home) : _home(home) {}
    // The weak pointer turns null when the controller is destroyed, so the capture can ask between
    // its steps whether there is still a screen.
    bool isMounted() const override { return !_home.isNull(); }
    QCoro::Task<std::optional<QByteArray>> crop(QByteArray photo, std::optional<ContentBoundsFractions> bounds) override
    {
        // With the screen gone no crop page can be opened, and the empty answer says there is no
        // cropped photo.
        if (!_home || !_home->container())
            co_return std::nullopt;
        const ScreenContext context{*_home->container(), _home->messages(), _home->router(), _home->reducedMotion()};
        co_return co_await cropOnCropScreen(context, std::move(photo), bounds);
    }
    void setUploading(bool open) override
    {
        if (_home)
            _home->setUploadingPhoto(open);
    }
    void uploaded() override
    {
        if (_home)
            _home->uploadSucceeded();
    }

private:
    QPointer<HomeController> _home;
};

} // namespace

void HomeController::setUploadingPhoto(bool open)
{
    assign(_uploadingPhoto, open, &HomeController::uploadingPhotoChanged);
}

// Starts the camera intake with a host that reaches this screen weakly. The host is shared with
// the work, so it lives as long as the capture needs it.
void HomeController::takePhoto()
{
    // Also covers a missing open-file callback, since the flag is false in that case.
    if (!_cameraAvailable)
        return;
    auto host = std::make_shared<HomeCaptureHost>(this);
    QPointer<ProviderContainer> c(container());
    MessagePresenter *presenter = &messages();
    OpenFile open = _openFile;
    ActionWork<void> work = [host, c, presenter, open] { return runCameraIntake(host, c, presenter, open); };
    // The counts are read again whatever the photo's road was.
    runAction(std::move(work), [c] { invalidateCounts(c.data(), {.remaining = true, .processed = true, .deleted = true}); },
              ActionOptions{.showsBusy = false, .staysBusyOnSuccess = false, .successMessage = {}});
}

} // namespace pq
