/*
 * Puts the time-out question through the message presenter, and builds the runner so that each
 * page looks up its engine in the container at that moment.
 */
#include "features/processing/receipt_screen_presenters.h"

#include "platform/state/state.h"
#include "services/ocr/ocr_providers.h"
#include "ui/error_detail.h"
#include "ui/message_presenter.h"

namespace pq {

QCoro::Task<bool> ReceiptScreenOcrPrompts::askRetryAfterTimeout(QString title, QString message)
{
    // A screen that is already gone gets no dialog; false is the same answer as not retrying.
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
    // The runner may outlive the container, so the lambda holds a pointer that turns null by
    // itself.
    QPointer<ProviderContainer> alive = &container;
    return std::make_shared<ReceiptOcrRunner>(
        clock,
        [alive]() -> std::shared_ptr<OcrService> {
            if (!alive)
                throw StateError(UserWords(u"The app is closing."));
            return alive->read(ocrEngineBuilderProvider)();
        },
        log);
}

} // namespace pq
