// The wizard's Finish: the set-up of the project (run on, even past the wait's limit, so a
// second one never races it), then the active folder, the consent and the sharing choice.
#include "features/onboarding/onboarding_controller.h"

#include "base/exceptions.h"
#include "platform/clipboard.h"
#include "platform/router/router.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/diagnostics/diagnostic_report_service.h"
#include "services/email/email_providers.h"
#include "services/ocr/ocr_time_limit.h"
#include "services/reference_lists/reference_lists_providers.h"
#include "services/workspace/region_config_store.h"
#include "services/workspace/workspace_providers.h"
#include "ui/message_presenter.h"

namespace pq {

using namespace onboarding;

namespace {

// Passes the set-up's result or exception through unchanged and lowers the shared flag on both
// paths. The flag has its own shared_ptr because this coroutine can outlast the wait in runFinish:
// after a time-out nobody is waiting on it, yet finish() still has to learn when the set-up really
// ended. The returned true carries no news; it only gives awaitWithin a value to tell apart from a
// time-out.
QCoro::Task<bool> runTracked(QCoro::Task<> setup, std::shared_ptr<bool> running)
{
    try {
        co_await setup;
    } catch (...) {
        *running = false;
        throw;
    }
    *running = false;
    co_return true;
}

// A snapshot of what the coroutines below need, taken in finish(), so they never read the
// controller's fields and later edits in the wizard don't reach a running job. Copies share one
// running flag; container, messages, log and clock are borrowed pointers that the job doesn't keep
// alive.
struct FinishJob
{
    SetupServices services;
    SetupPlan plan;
    ProviderContainer *container = nullptr;
    MessagePresenter *messages = nullptr;
    DiagnosticLog *log = nullptr;
    Clock *clock = nullptr;
    std::shared_ptr<bool> running;
    bool consent = false;
    // Gates share: while this is false the folder's sharing is left as it is, whatever share says.
    bool applySharing = false;
    bool share = false;
};

// Handles its own Drive and workspace failures, so a sharing problem doesn't turn a completed
// set-up into a failed one.
QCoro::Task<> applySharingChoice(FinishJob job)
{
    // Kept outside the try because C++ forbids co_await in a catch handler, and the dialog below
    // has to be awaited.
    std::optional<ErrorInfo> failure;
    try {
        const std::optional<AppWorkspace> workspace = co_await job.container->awaitFuture(workspaceProvider);
        std::optional<QString> processed;
        if (workspace)
            processed = workspace->subfolderId(WorkspaceFolders::processedReceipts);
        // No workspace, or one without this subfolder, ends the step quietly: nothing is logged or
        // shown.
        if (!processed)
            co_return;
        QString folder = *processed;
        if (job.share)
            co_await job.services.drive->shareFolderWithAnyone(std::move(folder));
        else
            co_await job.services.drive->unshareFolderFromAnyone(std::move(folder));
        // Reached only once Drive has accepted the change, so a failed call leaves the provider's
        // value alone.
        job.container->invalidate(processedFolderSharedWithAnyoneProvider);
        co_return;
    } catch (...) {
        failure = ErrorInfo::current();
    }
    logFailureSummary(*job.log, QStringLiteral("Onboarding: could not apply the accountant-sharing choice — "), failure->error, QStringLiteral(" (harmless; the customer can turn sharing on/off anytime from Settings)"));
    // A failed share leaves the folder more private than asked, so the log entry is enough.
    if (job.share)
        co_return;
    // Left shared, the folder stays open to anyone with the link: the user must know.
    QString title = QStringLiteral("Sharing is still on");
    QString text = QStringLiteral("Your Processed Receipts folder could not be un-shared, so anyone with its link can "
                                  "still view it. Turn sharing off from Settings. ");
    ErrorDetail detail = ErrorDetail::from(*failure);
    QString label = QStringLiteral("Sharing choice");
    co_await job.messages->showFailureDialog(std::move(title), std::move(text), std::move(detail), std::move(label));
}

// Reports failure as a value: nullopt means success, and whatever is thrown inside, the time-out
// included, comes back as ErrorInfo for finished().
QCoro::Task<std::optional<ErrorInfo>> runFinish(FinishJob job)
{
    try {
        *job.running = true;
        // QCoro tasks start running when called, not when awaited, so the flag is raised before
        // this line.
        QCoro::Task<> setup = runSetup(job.services, job.plan);
        QCoro::Task<bool> tracked = runTracked(std::move(setup), job.running);
        // The limit ends the wait, not the set-up: that goes on and may still complete.
        const std::optional<bool> done = co_await awaitWithin(std::move(tracked), *job.clock,
                                                              OnboardingController::setupLimit);
        // Empty means the limit passed first. The steps below are then skipped, so the folder
        // doesn't become the active one even if the set-up completes later.
        if (!done)
            // Said as written: the wait ran out, whatever the connection did meanwhile.
            throw StateError(OnboardingController::timeoutMessage);
        job.container->invalidate(regionConfigProvider);
        // Read after the wait, since the user may have signed out while the set-up ran.
        const std::optional<QString> uid = selectUid(job.container->read(authStateProvider));
        if (!uid)
            throw StateError(UserWords(u"You're not signed in any more — sign in again, then press Finish."));
        QString activeUid = *uid;
        QString activeFolder = job.plan.folderId;
        co_await job.services.bootstrap->setActiveRoot(std::move(activeUid), std::move(activeFolder));
        QString usedUid = *uid;
        QString usedFolder = job.plan.folderId;
        co_await job.services.bootstrap->recordUsedFolder(std::move(usedUid), std::move(usedFolder));
        std::shared_ptr<DiagnosticsReportingController> consentStore =
            job.container->notifier(diagnosticsReportingEnabledProvider);
        const bool consent = job.consent;
        co_await consentStore->setEnabled(consent);
        // Must come after setActiveRoot and before the sharing step, which awaits this provider
        // and would otherwise get the workspace from before the change.
        job.container->invalidate(workspaceProvider);
        if (job.applySharing)
            co_await applySharingChoice(job);
        co_return std::nullopt;
    } catch (...) {
        co_return ErrorInfo::current();
    }
}

} // namespace

// ---------------------------------------------------------------- finish

void OnboardingController::finish()
{
    if (busy())
        return;
    // busy() covers only the action, which ends at the time-out; this flag stays up until the
    // set-up itself ends.
    if (*_setupRunning) {
        // A set-up whose wait ran out may still be writing to Drive: a second one now would
        // race it and could make a second cashbook.
        messages().showAppSnackBar(stillRunningMessage);
        return;
    }
    if (!_selectedFolder || _selectedFolder->id.isEmpty()) {
        // A pick that failed or was turned down on a later page leaves no folder; a set-up
        // without one would build the project nowhere.
        messages().showAppSnackBar(noFolderMessage);
        showStep(0);
        return;
    }
    ProviderContainer *graph = container();
    const AppEnvironmentPtr env = graph->read(appEnvironmentProvider);
    FinishJob job;
    job.services.bootstrap = graph->read(appBootstrapServiceProvider);
    job.services.drive = graph->read(driveServiceProvider);
    job.services.sheets = graph->read(sheetsServiceProvider);
    job.services.categories = graph->read(categoryServiceProvider);
    job.services.percentages = graph->read(categoryBusinessPercentServiceProvider);
    job.container = graph;
    job.messages = &messages();
    job.log = env->log;
    job.clock = env->clock;
    job.running = _setupRunning;
    job.consent = _consent;
    job.applySharing = _applySharing;
    job.share = _shareChoice;

    RegionConfig region;
    region.businessName = _businessName.trimmed();
    region.dateFormatPreference = _dateFormat;
    region.financialYearStartMonth = _startMonth;
    region.currencySymbol = _currencySymbol;
    region.taxName = _taxName;
    region.taxInclusive = _taxInclusive;
    region.defaultTaxRatePercent = _taxRate;
    region.businessNumberLabel.clear();
    job.plan.region = region;
    job.plan.folderId = _selectedFolder ? _selectedFolder->id : QString();
    job.plan.columns = _columns;
    job.plan.percentages = percentagesOfCategories();
    // Not resuming gives newProject; resuming without a stored region gives saveRegion; resuming
    // with one gives nothing. Even then runFinish goes on to the active folder, consent and
    // sharing.
    if (!_resuming) {
        job.plan.kind = SetupKind::newProject;
    } else if (!_existingRegion) {
        job.plan.kind = SetupKind::saveRegion;
        // The reference lists' id wins, then the cashbook's, then an empty string: with no lists
        // id and cashbook id "abc", this is "abc".
        job.plan.regionFileId = _existingReferenceListsId.value_or(_existingCashbookId.value_or(QString()));
    } else {
        job.plan.kind = SetupKind::nothing;
    }

    _setupError = ErrorDetail();
    _progressDialogShown = true;
    emit progressDialogShownChanged();
    emit errorChanged();
    // The job is captured by value and copied again into runFinish's own frame, so it outlives
    // this function and the lambda.
    ActionWork<std::optional<ErrorInfo>> work = [job] { return runFinish(job); };
    runAction<std::optional<ErrorInfo>>(std::move(work), [this](std::optional<ErrorInfo> failure) {
        finished(FinishOutcome{std::move(failure)});
    });
    refreshNext();
}

// Runs for success and failure alike, lowering the progress dialog before any failure dialog is
// raised.
void OnboardingController::finished(FinishOutcome outcome)
{
    _progressDialogShown = false;
    emit progressDialogShownChanged();
    refreshNext();
    if (!outcome.failure) {
        if (_launchedFromSettings)
            router().pop();
        return;
    }
    _setupError = ErrorDetail::from(*outcome.failure);
    emit errorChanged();
    // Without a container only the log entry is lost; the error and its dialog still appear.
    if (ProviderContainer *graph = container())
        logFailureSummary(*graph->read(appEnvironmentProvider)->log, QStringLiteral("Onboarding: setup failed — "), outcome.failure->error);
    MessagePresenter *messages = &this->messages();
    const ErrorDetail detail = _setupError;
    const QString contextLabel = bannerLabel();
    // Captures copies and the presenter, not the controller, so the dialog's text stays fixed if
    // _setupError is cleared by another Finish.
    ActionWork<void> show = [messages, detail, contextLabel] {
        QString title = QStringLiteral("Setup failed");
        QString prefix;
        ErrorDetail shown = detail;
        QString label = contextLabel;
        return messages->showFailureDialog(std::move(title), std::move(prefix), std::move(shown), std::move(label));
    };
    // Waiting on the open dialog is not shown as work in progress.
    runAction(std::move(show), ActionOptions{.showsBusy = false});
}

} // namespace pq
