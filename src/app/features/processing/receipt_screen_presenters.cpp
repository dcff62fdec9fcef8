#include "features/processing/receipt_screen_presenters.h"

#include "platform/state/state.h"
#include "services/ocr/ocr_providers.h"
#include "ui/error_detail.h"
#include "ui/message_presenter.h"

namespace pq {

ReceiptScreenFormPresenter::ReceiptScreenFormPresenter(QObject *screen, MessagePresenter &messages, ScreenHooks hooks)
    : _screen(screen), _messages(messages), _hooks(std::move(hooks))
{
}

QCoro::Task<> ReceiptScreenFormPresenter::showMissingFieldsDialog(QString title, QString message, QString missingLine)
{
    QString text = missingLine.isEmpty() ? message : message + QStringLiteral("\n\n") + missingLine;
    co_await _messages.showAppMessageDialog(std::move(title), std::move(text));
}

void ReceiptScreenFormPresenter::scrollToSection(FormSection section)
{
    if (_screen && _hooks.scrollToSection)
        _hooks.scrollToSection(section);
}

void ReceiptScreenFormPresenter::showSaveProgress()
{
    if (_screen && _hooks.setSaveProgressShowing)
        _hooks.setSaveProgressShowing(true);
}

void ReceiptScreenFormPresenter::hideSaveProgress()
{
    if (_screen && _hooks.setSaveProgressShowing)
        _hooks.setSaveProgressShowing(false);
}

QCoro::Task<std::optional<DuplicateResolution>> ReceiptScreenFormPresenter::askAboutDuplicate(ReceiptEntry stored,
                                                                                           ReceiptEntry entry,
                                                                                           RegionConfig region,
                                                                                           bool exact)
{
    std::optional<DuplicateResolution> answer;
    if (!_screen || !_hooks.compareDuplicate)
        co_return answer;
    answer = co_await _hooks.compareDuplicate(std::move(stored), std::move(entry), std::move(region), exact);
    co_return answer;
}

QCoro::Task<bool> ReceiptScreenFormPresenter::askRetryAfterFailure(ErrorInfo error, QString label)
{
    ErrorDetail detail = ErrorDetail::from(error);
    const bool retry = co_await _messages.showErrorRetryDialog(std::move(detail), std::move(label));
    co_return retry;
}

QCoro::Task<> ReceiptScreenFormPresenter::showSaveConfirmation(ReceiptEntry, RegionConfig)
{
    _messages.showAppSnackBar(QStringLiteral("Saved"));
    co_return;
}

QCoro::Task<std::optional<FileMoveOutcome>>
ReceiptScreenFormPresenter::showMoveFailedWarning(std::shared_ptr<MoveFailedWarning> warning)
{
    // Retry until a retry files the receipt or the user cancels.
    while (!warning->isClosed()) {
        QString title = MoveFailedWarning::title();
        QString text = warning->recordedText() + QStringLiteral("\n\n") + warning->notMovedText() + QStringLiteral("\n\n")
                       + warning->currentError() + QStringLiteral("\n\n") + warning->hintText();
        QString cancelLabel = QStringLiteral("Cancel");
        QString retryLabel = QStringLiteral("Retry");
        const bool retry = co_await _messages.confirm(std::move(title), std::move(text), std::move(cancelLabel),
                                                      std::move(retryLabel));
        if (!retry) {
            warning->cancel();
            break;
        }
        co_await warning->retry();
    }
    std::optional<FileMoveOutcome> result = warning->result();
    co_return result;
}

QCoro::Task<> ReceiptScreenFormPresenter::showMessage(QString title, QString message)
{
    co_await _messages.showAppMessageDialog(std::move(title), std::move(message));
}

void ReceiptScreenFormPresenter::showSnackBar(QString message, bool)
{
    _messages.showAppSnackBar(message);
}

QCoro::Task<bool> ReceiptScreenOcrPrompts::askRetryAfterTimeout(QString title, QString message)
{
    if (!_screen)
        co_return false;
    QString continueLabel = QStringLiteral("Continue manually");
    QString retryLabel = QStringLiteral("Retry");
    const bool retry = co_await _messages.confirm(std::move(title), std::move(message), std::move(continueLabel),
                                                  std::move(retryLabel));
    co_return retry;
}

std::shared_ptr<ReceiptOcrRunner> makeReceiptScreenOcrRunner(Clock &clock, ProviderContainer &container,
                                                             DiagnosticLog &log)
{
    QPointer<ProviderContainer> alive = &container;
    return std::make_shared<ReceiptOcrRunner>(
        clock,
        [alive]() -> std::shared_ptr<OcrService> {
            if (!alive)
                throw StateError(QStringLiteral("The app is closing."));
            return alive->read(ocrEngineBuilderProvider)();
        },
        log);
}

} // namespace pq
