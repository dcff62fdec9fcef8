/*
 * Keeps a screen's busy state and last error in step with its actions. The void runAction adapts
 * its work to the bool form of the template, which calls beginAction before the work starts and
 * finishAction after it ends. Both share the _running counter, so one action ending does not hide
 * another still running.
 */
#include "ui/screen_controller.h"

#include "ui/message_presenter.h"

namespace pq {

namespace {
// An exception from work passes through co_await to the awaiting caller, so failures survive the
// conversion.
QCoro::Task<bool> doneAsTrue(QCoro::Task<> work)
{
    co_await work;
    co_return true;
}
} // namespace

ScreenController::ScreenController(const ScreenContext &context, QObject *parent)
    : ProviderViewModel(context.container, parent), _messages(context.messages), _router(context.router),
      _reducedMotion(context.reducedMotion)
{
}

ScreenController::~ScreenController() = default;

std::optional<ErrorDetail> ScreenController::errorToShow(const ErrorInfo &error) const
{
    return ErrorDetail::from(error);
}

void ScreenController::setError(ErrorDetail error)
{
    if (_error == error)
        return;
    _error = std::move(error);
    emit errorChanged();
}

void ScreenController::runAction(ActionWork<void> work, std::function<void()> onSuccess, ActionOptions options)
{
    ActionWork<bool> asBool = [work = std::move(work)] {
        QCoro::Task<> started = work();
        return doneAsTrue(std::move(started));
    };
    std::function<void(bool)> then = [onSuccess = std::move(onSuccess)](bool) {
        if (onSuccess)
            onSuccess();
    };
    runAction<bool>(std::move(asBool), std::move(then), std::move(options));
}

void ScreenController::beginAction(const ActionOptions &options)
{
    if (options.showsBusy) {
        // busy() is virtual and may be true for another reason, so its value is compared before
        // and after instead of relying on the counter.
        const bool wasBusy = busy();
        ++_running;
        if (busy() != wasBusy)
            emit busyChanged();
    }
    clearError();
}

void ScreenController::finishAction(const ActionOptions &options, const std::optional<ErrorInfo> &failure)
{
    // Mirrors beginAction: only a counted action is uncounted. A success with staysBusyOnSuccess
    // keeps its count, while a failure releases it.
    if (options.showsBusy && !(!failure && options.staysBusyOnSuccess)) {
        const bool wasBusy = busy();
        --_running;
        if (busy() != wasBusy)
            emit busyChanged();
    }
    if (failure) {
        if (std::optional<ErrorDetail> shown = errorToShow(*failure))
            setError(std::move(*shown));
    }
}

void ScreenController::showSuccess(const QString &message)
{
    _messages.showAppSnackBar(message);
}

} // namespace pq
