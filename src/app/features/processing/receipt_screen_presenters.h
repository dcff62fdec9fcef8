#pragma once
// What the two receipt screens (processing and re-edit) show for the entry form they host and
// for the OCR runner: the form's missing-fields, retry, move-failed and plain messages, its
// save progress and duplicate comparison (through the screen), and the runner's time-out
// question. Both screens show them the same way, so they share these two objects.
#include "features/receipts/entry_form_presenter.h"
#include "features/receipts/receipt_ocr_runner.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace pq {

class Clock;
class DiagnosticLog;
class MessagePresenter;
class ProviderContainer;

class ReceiptScreenFormPresenter final : public EntryFormPresenter
{
public:
    using DuplicateComparer = std::function<QCoro::Task<std::optional<DuplicateResolution>>(
        ReceiptEntry stored, ReceiptEntry entry, RegionConfig region, bool exact)>;

    // What only the screen can do; each is called only while the screen exists.
    struct ScreenHooks
    {
        std::function<void(FormSection)> scrollToSection;
        std::function<void(bool)> setSaveProgressShowing;
        DuplicateComparer compareDuplicate;
    };

    ReceiptScreenFormPresenter(QObject *screen, MessagePresenter &messages, ScreenHooks hooks);

    QCoro::Task<> showMissingFieldsDialog(QString title, QString message, QString missingLine) override;
    void scrollToSection(FormSection section) override;
    void showSaveProgress() override;
    void hideSaveProgress() override;
    QCoro::Task<std::optional<DuplicateResolution>> askAboutDuplicate(ReceiptEntry stored, ReceiptEntry entry,
                                                                      RegionConfig region, bool exact) override;
    QCoro::Task<bool> askRetryAfterFailure(ErrorInfo error, QString label) override;
    QCoro::Task<> showSaveConfirmation(ReceiptEntry entry, RegionConfig region) override;
    QCoro::Task<std::optional<FileMoveOutcome>> showMoveFailedWarning(std::shared_ptr<MoveFailedWarning> warning) override;
    QCoro::Task<> showMessage(QString title, QString message) override;
    void showSnackBar(QString message, bool assistantIcon) override;

private:
    QPointer<QObject> _screen;
    MessagePresenter &_messages;
    ScreenHooks _hooks;
};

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
