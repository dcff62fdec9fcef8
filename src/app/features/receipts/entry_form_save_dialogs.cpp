#include "features/receipts/entry_form_save_dialogs.h"

#include "core/number_text.h"
#include "ui/error_detail.h"

namespace pq {

QString saveStepLabel(SaveStep step)
{
    switch (step) {
    case SaveStep::checkingDuplicates:
        return QStringLiteral("Checking for duplicates");
    case SaveStep::writingToSheet:
        return QStringLiteral("Saving to spreadsheet");
    case SaveStep::updatingLists:
        return QStringLiteral("Updating merchant & item lists");
    case SaveStep::movingFile:
        return QStringLiteral("Moving receipt to Processed Receipts");
    }
    return QString();
}

SaveStepState saveStepState(SaveStep step, std::optional<SaveStep> current)
{
    const int a = current ? int(*current) : -1;
    const int j = int(step);
    if (j < a)
        return SaveStepState::done;
    if (j == a)
        return SaveStepState::inProgress;
    return SaveStepState::pending;
}

SaveConfirmationCountdown::SaveConfirmationCountdown(Clock &clock, std::function<void()> onClose)
    : _clock(clock), _onClose(std::move(onClose))
{
    _timer = _clock.schedule(std::chrono::seconds(1), [this] { tick(); });
}

SaveConfirmationCountdown::~SaveConfirmationCountdown()
{
    if (_timer)
        _timer->cancel();
}

QString SaveConfirmationCountdown::text() const
{
    return QStringLiteral("Continuing in ") + QString::number(_remaining) + QChar(0x2009) + QStringLiteral("s…");
}

void SaveConfirmationCountdown::close()
{
    if (!_open)
        return;
    _open = false;
    if (_timer)
        _timer->cancel();
    if (_onClose)
        _onClose();
}

void SaveConfirmationCountdown::tick()
{
    if (!_open)
        return;
    if (_remaining > 1) {
        --_remaining;
        _timer = _clock.schedule(std::chrono::seconds(1), [this] { tick(); });
        if (onTick)
            onTick();
        return;
    }
    close();
}

MoveFailedWarning::MoveFailedWarning(QString currencySymbol, ReceiptEntry entry, QString error, RetryAction retry,
                                     QString originalFileName, QString stackTrace)
    : _currencySymbol(std::move(currencySymbol)), _entry(std::move(entry)), _error(std::move(error)),
      _retry(std::move(retry)), _fileName(std::move(originalFileName)), _stack(std::move(stackTrace))
{
}

MoveFailedWarning::MoveFailedWarning(QString currencySymbol, ReceiptEntry entry, std::optional<ErrorInfo> failure,
                                     RetryAction retry, QString originalFileName)
    : MoveFailedWarning(std::move(currencySymbol), std::move(entry),
                        failure ? errorBannerMessage(*failure) : kSomethingWentWrongText, std::move(retry),
                        std::move(originalFileName), failure ? failure->stackTrace : QString())
{
    _failure = std::move(failure);
}

QString MoveFailedWarning::recordedText() const
{
    return QLatin1Char('"') + _entry.merchant + QStringLiteral("\" — ") + _currencySymbol + formatMoney(_entry.amount)
           + QStringLiteral(" is recorded in your spreadsheet.");
}

QString MoveFailedWarning::notMovedText() const
{
    if (_fileName.isEmpty())
        return QStringLiteral("But its receipt file couldn't be moved into \"Processed Receipts\".");
    return QStringLiteral("But \"") + _fileName + QStringLiteral("\" couldn't be moved into \"Processed Receipts\".");
}

QString MoveFailedWarning::hintText() const
{
    if (_retrying)
        return QStringLiteral("Retrying…");
    return QStringLiteral("The spreadsheet entry stays either way — this is only about the file. Tap Retry to try "
                          "again, or Cancel to leave it in the inbox for now (it'll be flagged so it's easy to find "
                          "later).");
}

void MoveFailedWarning::changed()
{
    if (onChanged)
        onChanged();
}

QCoro::Task<> MoveFailedWarning::retry()
{
    if (_retrying || _closed)
        co_return;
    const auto keepAlive = shared_from_this();
    _retrying = true;
    changed();
    // A retry that throws counts as "not moved" with its error: the dialog stays usable.
    FileMoveOutcome outcome;
    try {
        outcome = co_await _retry();
    } catch (...) {
        outcome.error = ErrorInfo::current();
    }
    if (_closed)
        co_return;
    _retrying = false;
    if (outcome.moved) {
        _closed = true;
        _result = outcome;
    } else {
        _error = outcome.error ? errorBannerMessage(*outcome.error) : kSomethingWentWrongText;
        _stack = outcome.error ? outcome.error->stackTrace : QString();
        _failure = outcome.error;
    }
    changed();
}

void MoveFailedWarning::cancel()
{
    if (_retrying || _closed)
        return;
    _closed = true;
    _result.reset();
    changed();
}

} // namespace pq
