#pragma once
// The models behind the three dialogs of a save: the four save steps of the progress dialog,
// the "Saved" confirmation's ten-second countdown and the move-failed warning with its retry.
// The QML lays them out; tests drive them directly.
#include "base/clock.h"
#include "core/receipt_form.h"
#include "features/receipts/receipt_draft_controller.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace pq {

enum class SaveStep { checkingDuplicates, writingToSheet, updatingLists, movingFile };
inline constexpr SaveStep allSaveSteps[] = {SaveStep::checkingDuplicates, SaveStep::writingToSheet,
                                            SaveStep::updatingLists, SaveStep::movingFile};
QString saveStepLabel(SaveStep step);

enum class SaveStepState { pending, inProgress, done };
// Done before the current step, in progress at it, pending after it (all pending without one).
SaveStepState saveStepState(SaveStep step, std::optional<SaveStep> current);

// Counts down from 10 once a second and closes the confirmation after the last second.
class SaveConfirmationCountdown
{
public:
    static constexpr int start = 10;

    SaveConfirmationCountdown(Clock &clock, std::function<void()> onClose);
    ~SaveConfirmationCountdown();

    int remaining() const { return _remaining; }
    bool isOpen() const { return _open; }
    // "Continuing in 10 s…" with a thin space.
    QString text() const;
    // "Continue": closes at once; no later tick acts.
    void close();
    // Called after every second counted (the text changed).
    std::function<void()> onTick;

private:
    void tick();

    Clock &_clock;
    std::function<void()> _onClose;
    ScheduledCallHandle _timer;
    int _remaining = start;
    bool _open = true;
};

// The "Saved, but not filed" warning: its texts, the current error and the retry.
class MoveFailedWarning : public std::enable_shared_from_this<MoveFailedWarning>
{
public:
    using RetryAction = std::function<QCoro::Task<FileMoveOutcome>()>;

    MoveFailedWarning(QString currencySymbol, ReceiptEntry entry, QString error, RetryAction retry,
                      QString originalFileName, QString stackTrace);
    // From the failed move itself, kept whole so the dialog words it as the banners do.
    MoveFailedWarning(QString currencySymbol, ReceiptEntry entry, std::optional<ErrorInfo> failure, RetryAction retry,
                      QString originalFileName);

    static QString title() { return QStringLiteral("Saved, but not filed"); }
    QString recordedText() const;
    QString notMovedText() const;
    QString hintText() const;
    static QString bannerLabel() { return QStringLiteral("Move to Processed Receipts"); }

    bool retrying() const { return _retrying; }
    const QString &currentError() const { return _error; }
    const QString &currentStackTrace() const { return _stack; }
    // The failure itself, when the move gave one.
    const std::optional<ErrorInfo> &currentFailure() const { return _failure; }
    // Set once the dialog ended: the outcome of a successful retry, or none after Cancel.
    bool isClosed() const { return _closed; }
    const std::optional<FileMoveOutcome> &result() const { return _result; }

    // Runs the retry (the warning must be held by a shared_ptr); a moved outcome closes the dialog with it, another keeps it open with
    // that outcome's error. Ignored while a retry runs or after the dialog closed.
    QCoro::Task<> retry();
    void cancel();
    // Called whenever the state changed (retrying, error, closed).
    std::function<void()> onChanged;

private:
    void changed();

    QString _currencySymbol;
    ReceiptEntry _entry;
    QString _error;
    std::optional<ErrorInfo> _failure;
    RetryAction _retry;
    QString _fileName;
    QString _stack;
    bool _retrying = false;
    bool _closed = false;
    std::optional<FileMoveOutcome> _result;
};

} // namespace pq
