/*
 * Presents the pre-scan run to QML and passes the user's commands to the run controller. It keeps
 * copies of the run state and the speed, updated by provider listeners, and the texts, progress
 * and failure lists are worked out from them on reading. Commands go the other way: they fetch the
 * notifier through run() and start its coroutines as actions that do not make the screen busy.
 * Leaving the screen therefore does not end a run, and a new screen picks up the current state.
 */
#include "features/bulk_ocr/bulk_ocr_screen_controller.h"

#include "core/error_report.h"
#include "ui/message_presenter.h"

#include <QTimer>

#include <cmath>

namespace pq {

const QString BulkOcrScreenController::titleText = QStringLiteral("Pre-Scan Text On Receipts For Faster Loading");
const QString BulkOcrScreenController::forceTitle = QStringLiteral("Force full re-scan?");
const QString BulkOcrScreenController::forceText = QStringLiteral(
    "Re-reads every receipt still waiting to be processed and replaces its cached scan, even ones already scanned. "
    "Use this only if a previous scan came out wrong — otherwise \"Start\" already skips receipts that are done.");
const QString BulkOcrScreenController::copiedMessage = QStringLiteral("Failure details copied to clipboard");

namespace {

// The run goes on without the screen, so its actions never make the screen busy.
ActionOptions quiet()
{
    ActionOptions options;
    options.showsBusy = false;
    return options;
}

QString receipts(int count)
{
    // Only 1 takes the singular: 0 and 2 give "0 receipts" and "2 receipts".
    return QString::number(count) + (count == 1 ? QStringLiteral(" receipt") : QStringLiteral(" receipts"));
}

} // namespace

BulkOcrScreenController::BulkOcrScreenController(const ScreenContext &context, QObject *parent)
    : ScreenController(context, parent)
{
    listen(bulkOcrRunControllerProvider, [this](const BulkOcrRunState &state) {
        // An equal state is dropped so that bindings are not evaluated again for nothing. Errors
        // are compared without their stacks.
        if (state == _state)
            return;
        _state = state;
        emit stateChanged();
    });
    listen(ocrRunSpeedProvider, [this](OcrRunSpeed speed) { assign(_speed, speed, &BulkOcrScreenController::speedChanged); });
    // Listed once the screen is up (not while its constructor runs); a run under way is kept.
    QTimer::singleShot(0, this, [this] {
        std::shared_ptr<BulkOcrRunController> notifier = run();
        if (!notifier)
            return;
        runAction([notifier] { return notifier->ensureLoaded(); }, quiet());
    });
}

std::shared_ptr<BulkOcrRunController> BulkOcrScreenController::run() const
{
    // The container may already be gone, so callers must be ready for a null notifier.
    ProviderContainer *c = container();
    return c ? c->notifier(bulkOcrRunControllerProvider) : nullptr;
}

QString BulkOcrScreenController::introText() const
{
    return QStringLiteral(
        "Runs OCR over every receipt currently in \"Receipts To Be Processed\" and caches the results, so reviewing "
        "them later — on this device or another one — skips the wait. Keeps running if you leave this screen; come "
        "back here any time to see progress.");
}

ErrorDetail BulkOcrScreenController::loadError() const
{
    return _state.loadError ? ErrorDetail::from(*_state.loadError) : ErrorDetail();
}

QString BulkOcrScreenController::statusText() const
{
    const int listed = int(_state.files.size());
    if (_state.running)
        return QStringLiteral("Processing %1 of %2…").arg(QString::number(_state.processed), QString::number(listed));
    return receipts(listed) + QStringLiteral(" waiting.");
}

double BulkOcrScreenController::progress() const
{
    const int listed = int(_state.files.size());
    // An empty list gives 0 instead of dividing by zero, and the result is capped at 1. Ten
    // processed out of 40 listed give 0.25.
    return listed == 0 ? 0.0 : std::min(1.0, double(_state.processed) / listed);
}

QString BulkOcrScreenController::readingText() const
{
    if (!_state.running || !_state.currentFileName)
        return QString();
    return QStringLiteral("Reading: ") + *_state.currentFileName;
}

QString BulkOcrScreenController::resultText() const
{
    if (_state.outcomes.isEmpty())
        return QString();
    QString text = receipts(_state.totalSucceeded()) + QStringLiteral(" pre-scanned successfully, ")
                   + QString::number(_state.totalFailed()) + QStringLiteral(" failed");
    // The last part appears only when something was skipped as cached. Two successes, one failure
    // and three cached files give "2 receipts pre-scanned successfully, 1 failed, 3 were already
    // scanned."
    if (_state.alreadyCached >= 1)
        text += QStringLiteral(", ") + QString::number(_state.alreadyCached) + QStringLiteral(" were already scanned");
    return text + QLatin1Char('.');
}

QString BulkOcrScreenController::retryFailedLabel() const
{
    const int failed = _state.totalFailed();
    return failed > 0 ? QStringLiteral("Re-Scan Failed Receipts (") + QString::number(failed) + QLatin1Char(')')
                      : QStringLiteral("Re-Scan Failed Receipts");
}

QString BulkOcrScreenController::failureHeading() const
{
    return receipts(_state.totalFailed()) + QStringLiteral(" couldn't be pre-scanned:");
}

QStringList BulkOcrScreenController::failureLines() const
{
    QStringList lines;
    for (const BulkOcrFileOutcome &outcome : _state.outcomes)
        if (outcome.failed())
            lines << outcome.file.name + QStringLiteral(" — ") + errorBannerMessage(*outcome.error);
    return lines;
}

QString BulkOcrScreenController::speedLabel() const
{
    switch (_speed) {
    case OcrRunSpeed::slow:
        return QStringLiteral("Slow");
    case OcrRunSpeed::medium:
        return QStringLiteral("Medium");
    case OcrRunSpeed::fast:
        return QStringLiteral("Fast");
    }
    // Reached only by a value outside the three named speeds.
    return QString();
}

QString BulkOcrScreenController::speedHelpText() const
{
    return QStringLiteral(
        "Fast scans receipts back-to-back with no pauses — it can make the device feel sluggish, so it's best not to "
        "also process receipts while it runs. Slow adds a short pause between each receipt and is the better choice "
        "if you want to keep using the device — or process receipts — while this runs in the background.");
}

void BulkOcrScreenController::start()
{
    if (std::shared_ptr<BulkOcrRunController> notifier = run())
        runAction([notifier] { return notifier->start(); }, quiet());
}

void BulkOcrScreenController::stop()
{
    if (std::shared_ptr<BulkOcrRunController> notifier = run())
        notifier->stop();
}

void BulkOcrScreenController::retryFailed()
{
    if (std::shared_ptr<BulkOcrRunController> notifier = run())
        runAction([notifier] { return notifier->retryFailed(); }, quiet());
}

void BulkOcrScreenController::forceFullRescan()
{
    std::shared_ptr<BulkOcrRunController> notifier = run();
    if (!notifier)
        return;
    MessagePresenter *presenter = &messages();
    ActionWork<void> work = [presenter, notifier]() -> QCoro::Task<> {
        // The inner lambda takes its values as parameters because a coroutine copies parameters
        // into its frame, while captures stay in the lambda object. The frame thus remains valid
        // while the dialog is open, even if the outer lambda has been destroyed.
        return [](MessagePresenter *presenter, std::shared_ptr<BulkOcrRunController> notifier) -> QCoro::Task<> {
            QString title = forceTitle;
            QString text = forceText;
            QString cancel = QStringLiteral("Cancel");
            QString confirm = QStringLiteral("Re-scan everything");
            const bool yes = co_await presenter->confirm(std::move(title), std::move(text), std::move(cancel),
                                                         std::move(confirm));
            // Declining ends the action with the caches and the run state untouched.
            if (yes)
                co_await notifier->forceFullRescan();
        }(presenter, notifier);
    };
    runAction(std::move(work), quiet());
}

QString BulkOcrScreenController::failureDetails(const QList<BulkOcrFileOutcome> &outcomes)
{
    QStringList reports;
    // Each report carries the stack captured when that file failed, not one taken at the time of
    // copying.
    for (const BulkOcrFileOutcome &outcome : outcomes)
        if (outcome.failed())
            reports << buildErrorReport(outcome.file.name, *outcome.error, outcome.error->stackTrace);
    const QString separator = QStringLiteral("\n\n") + QString(40, QLatin1Char('-')) + QStringLiteral("\n\n");
    // The separator, a line of 40 dashes between blank lines, stands only between reports: one
    // failure gives a bare report, and none gives an empty string.
    return reports.join(separator);
}

void BulkOcrScreenController::copyAllFailureDetails()
{
    messages().copyText(failureDetails(_state.outcomes));
    messages().showAppSnackBar(copiedMessage);
}

void BulkOcrScreenController::setSpeedPosition(double position)
{
    // Rounds to the nearest step and then limits it to the three speeds: 1.4 gives 1, 1.6 gives 2,
    // and 2.7 rounds to 3 and is cut to 2. The cast below depends on the numeric values of
    // OcrRunSpeed, so changing their order would change what each position means.
    const int index = std::clamp(int(std::lround(position)), 0, 2);
    const OcrRunSpeed speed = OcrRunSpeed(index);
    ProviderContainer *c = container();
    // Movement that rounds to the current speed is ignored, so it starts no needless write. _speed
    // itself changes only when the provider reports the new value.
    if (!c || speed == _speed)
        return;
    std::shared_ptr<OcrRunSpeedNotifier> notifier = c->notifier(ocrRunSpeedProvider);
    runAction([notifier, speed] { return notifier->setSpeed(speed); }, quiet());
}

} // namespace pq
