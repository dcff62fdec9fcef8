#pragma once
// What the two receipt screens (processing and re-edit) share for the OCR runner: its view of
// the screen with the time-out question, and how the runner is made.
#include "features/receipts/receipt_ocr_runner.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace pq {

class Clock;
class DiagnosticLog;
class MessagePresenter;
class ProviderContainer;

// The runner's view of a receipt screen: mounted while the screen exists; a page that takes
// too long is asked about with "Continue manually" and "Retry".
class ReceiptScreenOcrPrompts final : public OcrRunnerScreen
{
public:
    ReceiptScreenOcrPrompts(QObject *screen, MessagePresenter &messages) : _screen(screen), _messages(messages) {}
    bool isMounted() const override { return !_screen.isNull(); }
    QCoro::Task<bool> askRetryAfterTimeout(QString title, QString message) override;

private:
    QPointer<QObject> _screen;
    MessagePresenter &_messages;
};

// A receipt screen's OCR runner: each page asks the container for the current engine, and
// fails once the container (the app) is gone.
std::shared_ptr<ReceiptOcrRunner> makeReceiptScreenOcrRunner(Clock &clock, ProviderContainer &container,
                                                             DiagnosticLog &log);

} // namespace pq
