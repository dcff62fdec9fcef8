/*
 * Backs the screen that shows the device's log, holds the crash-report consent and clears the OCR
 * cache. An asynchronous job comes in two halves: an invokable passes a member coroutine to
 * runAction, and the coroutine does the waiting and shows the outcome as a snack bar or dialog.
 * The screen can be left during a wait, so the coroutines keep a QPointer to the controller and
 * test it before touching members again. Clearing the log runs the same load as refreshing, and
 * judges its success by the text read back. The report, test-error and cache jobs also raise a
 * busy flag, and their invokables drop requests while it is up.
 */
#include "features/diagnostics/diagnostics_controller.h"

#include <QFile>

#include "base/error_info.h"
#include "base/exceptions.h"
#include "base/run_detached.h"
#include "core/app_workspace.h"
#include "platform/error_reporting_client.h"
#include "platform/file_export.h"
#include "services/app_environment.h"
#include "services/export/export_providers.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/diagnostics/diagnostic_report_service.h"
#include "services/ocr/ocr_cache_service.h"
#include "services/ocr/ocr_providers.h"
#include "services/workspace/workspace_providers.h"
#include "ui/message_presenter.h"

namespace pq {

const QString DiagnosticsController::consentNotSavedMessage = QString::fromUtf8(
    "Couldn't save this choice \u2014 it applies until the app is closed.");
const QString DiagnosticsController::emptyLogMessage = QString::fromUtf8("The log is empty \u2014 nothing to send.");

namespace {

// Copies the log file into Downloads under its text-file name.
QCoro::Task<bool> saveLogToDownloads(std::shared_ptr<FileExport> files,
                                     std::shared_ptr<std::optional<HandedOverFile>> handedOver, QString path)
{
    QFile file(path);
    // On this path handedOver stays empty, so the caller has no file to point at.
    if (!file.open(QIODevice::ReadOnly))
        co_return false;
    // The whole log is read and the file closed before the wait, so it isn't held open during the
    // hand-over.
    QByteArray bytes = file.readAll();
    file.close();
    *handedOver = co_await files->downloadBytes(std::move(bytes), QStringLiteral("diagnostic_log.txt"),
                                                QStringLiteral("text/plain"));
    // True says that the hand-over call came back without throwing. What became of the file is
    // told by handedOver, which the caller reads for itself.
    co_return true;
}

} // namespace

DiagnosticsController::DiagnosticsController(const ScreenContext &context, QObject *parent)
    : ScreenController(context, parent), _consent(context.container.notifier(diagnosticsReportingEnabledProvider))
{
    // Follows later changes of the setting, while the read below supplies the starting value.
    listen(diagnosticsReportingEnabledProvider,
           [this](const bool &enabled) { assign(_reportingEnabled, enabled, &DiagnosticsController::reportingEnabledChanged); });
    _reportingEnabled = context.container.read(diagnosticsReportingEnabledProvider);
    // The loading flag starts as true, so the screen counts as loading from its creation until
    // this first read ends.
    refresh();
}

DiagnosticsController::~DiagnosticsController() = default;

QString DiagnosticsController::consentText() const
{
    // The last sentence matches sendReport, which doesn't look at _reportingEnabled.
    return QStringLiteral(
        "If the app crashes, automatically send this log to Sentry so issues can get fixed faster \u2014 this can "
        "include real receipt detail (merchant names, dates, dollar amounts), not just technical info, and is "
        "attributed to your signed-in account's email so a specific report can be matched back to you. Off by "
        "default; sending one manually below always works regardless of this setting.");
}

QString DiagnosticsController::logExplanation() const
{
    return QStringLiteral(
        "A running record of recent app activity \u2014 uploads, saves, OCR outcomes, errors \u2014 kept only on this "
        "device. Otherwise nothing is ever sent anywhere unless you share it yourself, e.g. when reporting a "
        "problem.");
}

QString DiagnosticsController::newestFirst(const QString &text)
{
    // Dropping empty parts also removes the one after a final line feed, which would otherwise
    // become a blank first line. "a\n\nb\n" becomes "b\na".
    QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    std::reverse(lines.begin(), lines.end());
    return lines.join(QLatin1Char('\n'));
}

QString DiagnosticsController::cacheClearedMessage(int trashed)
{
    // Zero leaves the count out altogether. One gives "(1 cached receipt)", and other counts add
    // the s.
    if (trashed == 0)
        return QStringLiteral("OCR cache cleared.");
    return QStringLiteral("OCR cache cleared (") + QString::number(trashed) + QStringLiteral(" cached receipt")
           + (trashed == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(").");
}

void DiagnosticsController::setFlag(bool &flag, bool value, void (DiagnosticsController::*signal)())
{
    assign(flag, value, signal);
}

void DiagnosticsController::refresh()
{
    QPointer<DiagnosticsController> self(this);
    // The lambda isn't a coroutine itself. It returns the task made by load, so its own captures
    // needn't outlive the call.
    runAction([self]() -> QCoro::Task<> { return self->load(); }, ActionOptions::quiet());
}

QCoro::Task<> DiagnosticsController::load()
{
    QPointer<DiagnosticsController> self(this);
    const AppEnvironmentPtr environment = container()->read(appEnvironmentProvider);
    setFlag(_loading, true, &DiagnosticsController::loadingChanged);
    const QString text = co_await environment->log->readAll();
    // The controller may have been destroyed during the read, and its members with it.
    if (!self)
        co_return;
    const QString view = newestFirst(text);
    // Both texts are compared with the old ones and then stored before the single signal, so a
    // listener sees the raw text and the view from the same read. An unchanged log emits nothing.
    const bool changed = text != _logText || view != _logView;
    _logText = text;
    _logView = view;
    if (changed)
        emit logChanged();
    // Lowered after logChanged, so the new text is already in place when loading ends.
    setFlag(_loading, false, &DiagnosticsController::loadingChanged);
}

void DiagnosticsController::copyLog()
{
    // Copies what the last load stored, in its original order; entries logged since then aren't in
    // it.
    messages().copyText(_logText);
    messages().showAppSnackBar(QStringLiteral("Diagnostic log copied."));
}

void DiagnosticsController::downloadLog()
{
    QPointer<DiagnosticsController> self(this);
    runAction([self]() -> QCoro::Task<> { return self->runDownload(); }, ActionOptions::quiet());
}

QCoro::Task<> DiagnosticsController::runDownload()
{
    QPointer<DiagnosticsController> self(this);
    // Fetched once before the wait, and used afterwards only when self is found to be alive.
    MessagePresenter *messages = &this->messages();
    const AppEnvironmentPtr environment = container()->read(appEnvironmentProvider);
    // Linux has no share sheet: the log is saved into Downloads through the file hand-over,
    // as every other file the app gives the user.
    std::shared_ptr<FileExport> files = container()->read(fileExportProvider);
    // The sharer can return only a bool, so the details of the file travel through this slot,
    // which the sharer and this coroutine both hold.
    auto handedOver = std::make_shared<std::optional<HandedOverFile>>();
    // A named sharer of the exact parameter type: g++ 12 destroys a converted temporary
    // coroutine argument twice.
    DiagnosticLog::LogSharer sharer = [files, handedOver](QString path) {
        return saveLogToDownloads(files, handedOver, std::move(path));
    };
    const bool shared = co_await environment->log->downloadThrough(std::move(sharer));
    if (!self)
        co_return;
    if (shared) {
        const QString text = QStringLiteral("Diagnostic log ready to share.");
        // The slot is empty if no file was handed over, and a filled one may still hold a file
        // that wasn't saved, so both are tested before a folder is offered. The button's action
        // holds copies of files and the path because it can run after this coroutine has ended.
        if (*handedOver && (*handedOver)->saved())
            messages->showAppSnackBarWithAction(text, QStringLiteral("Show in folder"),
                                                [files, path = (*handedOver)->path] { files->openContainingFolder(path); });
        else
            messages->showAppSnackBar(text);
        co_return;
    }
    // Named strings, moved into the call, for the same reason as the named sharer above. The other
    // dialogs here do likewise.
    QString title = QStringLiteral("Share failed");
    QString text = QStringLiteral("Couldn't share the log \u2014 try Copy instead.");
    co_await messages->showAppMessageDialog(std::move(title), std::move(text));
}

void DiagnosticsController::clearLog()
{
    QPointer<DiagnosticsController> self(this);
    runAction([self]() -> QCoro::Task<> { return self->runClearLog(); }, ActionOptions::quiet());
}

QCoro::Task<> DiagnosticsController::runClearLog()
{
    QPointer<DiagnosticsController> self(this);
    MessagePresenter *messages = &this->messages();
    // Held in this frame because the log is used after the dialog's wait.
    const AppEnvironmentPtr environment = container()->read(appEnvironmentProvider);
    QString title = QStringLiteral("Clear diagnostic log?");
    QString text = QStringLiteral("This deletes everything recorded so far. It can't be undone.");
    QString cancel = QStringLiteral("Cancel");
    QString clear = QStringLiteral("Clear");
    const bool yes = co_await messages->confirm(std::move(title), std::move(text), std::move(cancel), std::move(clear));
    // A refusal and a screen left while the dialog was open both end here, before anything is
    // deleted.
    if (!yes || !self)
        co_return;
    co_await environment->log->clear();
    if (!self)
        co_return;
    // Refreshes the view and supplies the text tested below. load returns early if the controller
    // goes away during its read, so self is tested once more afterwards. Text made up only of
    // white space counts as cleared.
    co_await self->load();
    if (!self)
        co_return;
    // The log cannot report its own failure; what was read back says whether it emptied.
    if (self->_logText.trimmed().isEmpty())
        messages->showAppSnackBar(QStringLiteral("Diagnostic log cleared."));
    else
        messages->showAppSnackBar(QStringLiteral("Couldn't clear the diagnostic log."));
}

void DiagnosticsController::clearOcrCache()
{
    // Drops a request made while a clearing is under way; runClearCache lowers the flag after
    // success and failure alike.
    if (_clearingCache)
        return;
    QPointer<DiagnosticsController> self(this);
    runAction([self]() -> QCoro::Task<> { return self->runClearCache(); }, ActionOptions::quiet());
}

QCoro::Task<> DiagnosticsController::runClearCache()
{
    QPointer<DiagnosticsController> self(this);
    MessagePresenter *messages = &this->messages();
    // Guarded separately from the controller, because the container itself is used after the waits
    // below.
    QPointer<ProviderContainer> container = this->container();
    QString title = QStringLiteral("Clear OCR cache?");
    QString text = QStringLiteral(
        "This deletes every receipt's cached OCR result \u2014 on this device and the shared copy in Drive \u2014 so "
        "each one runs OCR fresh the next time it's opened or rescanned, instead of reusing an old result. It "
        "doesn't touch your receipts themselves, and can't be undone.");
    QString cancel = QStringLiteral("Cancel");
    QString clear = QStringLiteral("Clear");
    const bool yes = co_await messages->confirm(std::move(title), std::move(text), std::move(cancel), std::move(clear));
    if (!yes || !self || !container)
        co_return;
    // Raised only after the confirmation, so a refused dialog leaves the flag as it was.
    self->setFlag(self->_clearingCache, true, &DiagnosticsController::clearingCacheChanged);

    // C++ forbids co_await inside a catch block, so the outcome is only noted in there and the
    // dialog is shown after the try has ended. A set failure decides which message appears.
    std::optional<QString> failure;
    std::optional<int> trashed;
    try {
        // The workspace has to be known first, since it names the Drive folder that holds the
        // shared copies.
        const std::optional<AppWorkspace> workspace = co_await container->awaitFuture(workspaceProvider);
        if (!self || !container)
            co_return;
        // The lookup can succeed and still find no workspace. That gets its own message, because
        // checking the connection wouldn't help.
        if (!workspace) {
            failure = QStringLiteral("Couldn't find your workspace \u2014 try signing in again.");
        } else {
            std::shared_ptr<OcrCacheService> cache = container->read(ocrCacheServiceProvider);
            QString folder = workspace->ocrCacheFolderId;
            trashed = co_await cache->clearAll(std::move(folder));
        }
    } catch (...) {
        // Covers a failed workspace lookup as well as a failed clearing.
        failure = QStringLiteral("Couldn't clear the OCR cache \u2014 check your connection and try again.");
    }
    if (!self)
        co_return;
    // Lowered before the message, so the flag doesn't stay up until the user closes the dialog.
    self->setFlag(self->_clearingCache, false, &DiagnosticsController::clearingCacheChanged);
    if (failure) {
        QString failedTitle = QStringLiteral("Clear failed");
        co_await messages->showAppMessageDialog(std::move(failedTitle), *failure);
        co_return;
    }
    // Reached only without a failure. A missing count is taken as zero, which gives the message
    // without a number.
    messages->showAppSnackBar(cacheClearedMessage(trashed.value_or(0)));
}

void DiagnosticsController::sendReport()
{
    // Keeps a second press from sending the log twice while the first report is on its way.
    if (_sendingReport)
        return;
    QPointer<DiagnosticsController> self(this);
    runAction([self]() -> QCoro::Task<> { return self->runSendReport(); }, ActionOptions::quiet());
}

QCoro::Task<> DiagnosticsController::runSendReport()
{
    QPointer<DiagnosticsController> self(this);
    MessagePresenter *messages = &this->messages();
    const AppEnvironmentPtr environment = container()->read(appEnvironmentProvider);
    setFlag(_sendingReport, true, &DiagnosticsController::sendingReportChanged);
    // An empty log sends nothing; saying so beats a connection error that never happened.
    const QString logText = co_await environment->log->readAll();
    if (!self)
        co_return;
    if (logText.trimmed().isEmpty()) {
        // Lowered by hand before this early exit; left up, it would make sendReport refuse further
        // requests for as long as the screen lives.
        setFlag(_sendingReport, false, &DiagnosticsController::sendingReportChanged);
        messages->showAppSnackBar(emptyLogMessage);
        co_return;
    }
    // The service stays in this coroutine's frame during the send. The log and the client it is
    // given come from environment, which is declared earlier in the same frame and so is destroyed
    // after it.
    DiagnosticReportService service(*environment->log, *environment->errorReporting);
    const bool sent = co_await service.send(QStringLiteral("manual"));
    if (!self)
        co_return;
    // Comes before either message, so another attempt is possible while the failure dialog is
    // open.
    setFlag(_sendingReport, false, &DiagnosticsController::sendingReportChanged);
    if (sent) {
        messages->showAppSnackBar(QStringLiteral("Diagnostic report sent."));
        co_return;
    }
    QString title = QStringLiteral("Send failed");
    QString text = QStringLiteral("Couldn't send the report \u2014 check your connection and try again.");
    co_await messages->showAppMessageDialog(std::move(title), std::move(text));
}

void DiagnosticsController::sendTestError()
{
    if (_sendingTestError)
        return;
    QPointer<DiagnosticsController> self(this);
    runAction([self]() -> QCoro::Task<> { return self->runSendTestError(); }, ActionOptions::quiet());
}

QCoro::Task<> DiagnosticsController::runSendTestError()
{
    QPointer<DiagnosticsController> self(this);
    MessagePresenter *messages = &this->messages();
    const AppEnvironmentPtr environment = container()->read(appEnvironmentProvider);
    setFlag(_sendingTestError, true, &DiagnosticsController::sendingTestErrorChanged);
    // Declared outside the try because the sending needs co_await, which isn't allowed in the
    // handler that fills it.
    ErrorInfo thrown;
    try {
        // Really thrown and caught, because ErrorInfo::current takes its details from the
        // exception being handled.
        throw StateError(UserWords(u"Test error from Diagnostics screen"));
    } catch (...) {
        thrown = ErrorInfo::current();
    }
    bool sent = false;
    try {
        ErrorReportingException exception = ErrorReportingException::from(thrown);
        sent = co_await environment->errorReporting->captureException(std::move(exception));
    } catch (...) {
        // Only the flag needs the controller, so self guards this one statement rather than ending
        // the coroutine.
        if (self)
            setFlag(_sendingTestError, false, &DiagnosticsController::sendingTestErrorChanged);
        // Runs even when the screen has been left, so the failure is still reported.
        reportUncaughtError(std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    setFlag(_sendingTestError, false, &DiagnosticsController::sendingTestErrorChanged);
    // A false result means that the event wasn't taken although nothing was thrown, so it leads to
    // the failure dialog below.
    if (sent) {
        messages->showAppSnackBar(QStringLiteral("Test error sent to Sentry."));
        co_return;
    }
    // Saying "sent" for an event the endpoint never took would mislead whoever is testing reporting.
    QString title = QStringLiteral("Send failed");
    QString text = QStringLiteral("Couldn't send the test error \u2014 check your connection and try again.");
    co_await messages->showAppMessageDialog(std::move(title), std::move(text));
}

void DiagnosticsController::setReportingEnabled(bool enabled)
{
    // Set before the write, so the switch moves at once and doesn't wait for storage.
    assign(_reportingEnabled, enabled, &DiagnosticsController::reportingEnabledChanged);
    // Both lambdas capture locals instead of this, so neither the write nor its message depends on
    // the controller's members.
    std::shared_ptr<DiagnosticsReportingController> consent = _consent;
    MessagePresenter *messages = &this->messages();
    // The choice holds for this run either way; a failed write means it is lost at the next start.
    ActionWork<bool> store = [consent, enabled] { return consent->setEnabled(enabled); };
    runAction<bool>(std::move(store), [messages](bool stored) {
        if (!stored)
            messages->showAppSnackBar(consentNotSavedMessage);
    }, ActionOptions::quiet());
}

} // namespace pq
