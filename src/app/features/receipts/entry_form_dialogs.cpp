/*
 * Keeps the state of four save dialogs (progress, missing fields, confirmation and move-failed
 * warning) and turns each of the last three into something a coroutine can await. Opening one
 * stores its content and a fresh promise, signals the QML and suspends on the promise's future;
 * the matching close method, the countdown or the warning's callback finishes that promise and
 * resumes the caller. Progress is not awaited: its rows are read again from the attached form at
 * each change of the save step. The duplicate question, the retry question and messages go to the
 * window's message functions, or to the host's own duplicate dialog when one is set.
 */
#include "features/receipts/entry_form_dialogs.h"

#include "base/exceptions.h"
#include "base/run_detached.h"
#include "core/date_parsing_service.h"
#include "features/receipts/entry_form_view_rules.h"
#include "ui/message_presenter.h"

#include <QCoro/QCoroFuture>

namespace pq {

namespace {

std::shared_ptr<QPromise<void>> startedPromise()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    return promise;
}

// Empties the member before finishing, so code reached by the finish already sees the dialog as
// closed, and a second call finds null and does nothing. The local copy keeps the promise alive
// until finish returns.
void finish(std::shared_ptr<QPromise<void>> &promise)
{
    if (!promise)
        return;
    const std::shared_ptr<QPromise<void>> done = std::exchange(promise, nullptr);
    done->finish();
}

QString stepStateName(SaveStepState state)
{
    switch (state) {
    case SaveStepState::done: return QStringLiteral("done");
    case SaveStepState::inProgress: return QStringLiteral("inProgress");
    case SaveStepState::pending: return QStringLiteral("pending");
    }
    return QString();
}

} // namespace

QVariantList summaryRowList(const SaveSummary &summary)
{
    QVariantList rows;
    for (const SummaryRow &row : receiptSummaryRows(summary))
        rows.append(QVariantMap{{QStringLiteral("label"), row.label}, {QStringLiteral("value"), row.value}});
    return rows;
}

QVariantList saveStepRowList(std::optional<SaveStep> current)
{
    QVariantList rows;
    for (SaveStep step : allSaveSteps)
        rows.append(QVariantMap{{QStringLiteral("label"), saveStepLabel(step)},
                                {QStringLiteral("state"), stepStateName(saveStepState(step, current))}});
    return rows;
}

// The step rows are filled with no current step, so the progress list has its rows before a form
// is attached.
EntryFormDialogs::EntryFormDialogs(MessagePresenter &messages, Clock &clock, QObject *parent)
    : QObject(parent), _messages(messages), _clock(clock)
{
    _progressSteps = saveStepRowList(std::nullopt);
}

// The step listener and both callbacks lead back to this object, so they are taken off first. The
// warning is shared and can outlive it.
EntryFormDialogs::~EntryFormDialogs()
{
    if (_form)
        _form->saveStep().removeListener(_stepListener);
    if (_warning)
        _warning->onChanged = nullptr;
    if (_countdown)
        _countdown->onTick = nullptr;
    // Whoever awaits a dialog hears that it has gone.
    finish(_confirmationClosed);
    finish(_warningClosed);
    finish(_missingClosed);
}

// The listener leaves the old form before the pointer changes, because its id belongs to that
// form. Null is allowed: the steps then show no current one and the summary becomes empty.
void EntryFormDialogs::attach(EntryFormController *form)
{
    if (_form)
        _form->saveStep().removeListener(_stepListener);
    _form = form;
    if (_form)
        _stepListener = _form->saveStep().addListener([this](const std::optional<SaveStep> &) { refreshProgress(); });
    refreshProgress();
}

// Each list is compared with the last one and signalled only when it differs. The summary has no
// listener of its own: a new one shows at the next step change, attach or showSaveProgress.
void EntryFormDialogs::refreshProgress()
{
    const std::optional<SaveStep> step = _form ? _form->saveStep().value() : std::nullopt;
    QVariantList steps = saveStepRowList(step);
    if (steps != _progressSteps) {
        _progressSteps = std::move(steps);
        emit progressStepsChanged();
    }
    QVariantList summary;
    if (_form && _form->saveSummary())
        summary = summaryRowList(*_form->saveSummary());
    if (summary != _progressSummary) {
        _progressSummary = std::move(summary);
        emit progressSummaryChanged();
    }
}

// ---- Progress ----

void EntryFormDialogs::showSaveProgress()
{
    // Comes before the early return, so a dialog that is already open also gets the current rows.
    refreshProgress();
    if (_progressOpen)
        return;
    _progressOpen = true;
    emit progressOpenChanged();
}

void EntryFormDialogs::hideSaveProgress()
{
    if (!_progressOpen)
        return;
    _progressOpen = false;
    emit progressOpenChanged();
}

// ---- Missing fields ----

QCoro::Task<> EntryFormDialogs::showMissingFieldsDialog(QString title, QString message, QString missingLine)
{
    // Only one such dialog exists: a second call releases whoever still awaits the first. The
    // promise itself is the open flag, so it has to be set before the signal makes the QML read
    // missingFieldsOpen.
    finish(_missingClosed);
    _missingTitle = title;
    _missingMessage = message;
    _missingLine = missingLine;
    _missingClosed = startedPromise();
    // Taken before the signal: a handler that closes the dialog at once empties the member, and
    // awaiting this future then simply continues.
    QFuture<void> closed = _missingClosed->future();
    emit missingFieldsChanged();
    co_await closed;
}

void EntryFormDialogs::closeMissingFields()
{
    if (!_missingClosed)
        return;
    finish(_missingClosed);
    emit missingFieldsChanged();
}

void EntryFormDialogs::scrollToSection(FormSection section)
{
    emit scrollRequested(formSectionName(section));
}

// ---- Confirmation ----

QString EntryFormDialogs::countdownText() const
{
    // The countdown stays after closing, so the text remains readable until the next opening
    // replaces it.
    return _countdown ? _countdown->text() : QString();
}

int EntryFormDialogs::countdownRemaining() const
{
    return _countdown ? _countdown->remaining() : 0;
}

QCoro::Task<> EntryFormDialogs::showSaveConfirmation(ReceiptEntry entry, RegionConfig region)
{
    closeConfirmation();
    _confirmationSummary = summaryRowList(saveSummaryOfEntry(entry, region));
    emit confirmationSummaryChanged();
    _confirmationClosed = startedPromise();
    QFuture<void> closed = _confirmationClosed->future();
    // The countdown closes the dialog from inside its own tick: it is only replaced at the next
    // opening (or with this object), never deleted while it runs.
    _countdown = std::make_unique<SaveConfirmationCountdown>(_clock, [this] { closeConfirmation(); });
    _countdown->onTick = [this] { emit countdownTextChanged(); };
    _confirmationOpen = true;
    emit countdownTextChanged();
    emit confirmationOpenChanged();
    co_await closed;
}

void EntryFormDialogs::continueNow()
{
    if (_countdown && _countdown->isOpen())
        _countdown->close(); // calls closeConfirmation
}

// Reached from the countdown and from a new opening. The flag is cleared first, so a nested or
// repeated call returns without signalling twice.
void EntryFormDialogs::closeConfirmation()
{
    if (!_confirmationOpen)
        return;
    _confirmationOpen = false;
    emit confirmationOpenChanged();
    finish(_confirmationClosed);
}

// ---- Move failed ----

QCoro::Task<std::optional<FileMoveOutcome>> EntryFormDialogs::showMoveFailedWarning(std::shared_ptr<MoveFailedWarning> warning)
{
    // A warning still open is replaced: its callback is removed and its caller resumes with that
    // warning's own result.
    if (_warning)
        _warning->onChanged = nullptr;
    finish(_warningClosed);
    _warning = warning;
    _warningClosed = startedPromise();
    QFuture<void> closed = _warningClosed->future();
    QPointer<EntryFormDialogs> self(this);
    // The callback holds the warning that holds the callback, so neither is freed until onChanged
    // is cleared. The identity check ignores a warning that is no longer the one shown.
    warning->onChanged = [self, warning] {
        if (!self || self->_warning != warning)
            return;
        emit self->moveFailedChanged();
        if (warning->isClosed())
            self->finishWarning();
    };
    emit moveFailedChanged();
    co_await closed;
    // Read from the parameter, not from the member, which is empty or holds another warning by
    // now; this object may be gone too.
    std::optional<FileMoveOutcome> result = warning->result();
    co_return result;
}

// The member is emptied before the signal, so the QML reads moveFailedOpen as false, and the
// caller resumes last.
void EntryFormDialogs::finishWarning()
{
    if (_warning)
        _warning->onChanged = nullptr;
    _warning.reset();
    emit moveFailedChanged();
    finish(_warningClosed);
}

void EntryFormDialogs::retryMove()
{
    // Nobody awaits the retry here; its progress and end reach the screen through the warning's
    // onChanged.
    if (_warning)
        runDetached(_warning->retry());
}

void EntryFormDialogs::cancelMove()
{
    // The dialog is not closed here: that happens when onChanged finds the warning closed.
    if (_warning)
        _warning->cancel();
}

QString EntryFormDialogs::moveFailedRecordedText() const
{
    return _warning ? _warning->recordedText() : QString();
}

QString EntryFormDialogs::moveFailedNotMovedText() const
{
    return _warning ? _warning->notMovedText() : QString();
}

QString EntryFormDialogs::moveFailedHintText() const
{
    return _warning ? _warning->hintText() : QString();
}

bool EntryFormDialogs::moveRetrying() const
{
    return _warning && _warning->retrying();
}

ErrorDetail EntryFormDialogs::moveError() const
{
    if (!_warning)
        return ErrorDetail();
    // The move's own failure is worded as every banner words it; the report keeps its text.
    if (const std::optional<ErrorInfo> &failure = _warning->currentFailure())
        return ErrorDetail(*failure, _warning->currentStackTrace());
    // A warning given only text keeps that text as the detail.
    ErrorInfo info = ErrorInfo::from(
        std::make_exception_ptr(StateError(UserWords(u"Something went wrong."), _warning->currentError())));
    return ErrorDetail(info, _warning->currentStackTrace());
}

// ---- Through the message functions ----

QCoro::Task<std::optional<DuplicateResolution>> EntryFormDialogs::askAboutDuplicate(ReceiptEntry stored,
                                                                                    ReceiptEntry entry,
                                                                                    RegionConfig region, bool exact)
{
    if (_duplicateDialog) {
        // The copy keeps the function and its captures alive while its coroutine is suspended,
        // even if setDuplicateDialog replaces the member meanwhile.
        DuplicateDialog dialog = _duplicateDialog;
        std::optional<DuplicateResolution> answer = co_await dialog(std::move(stored), std::move(entry), std::move(region), exact);
        co_return answer;
    }
    MessagePresenter *messages = &_messages;
    const QString message = QLatin1Char('"') + stored.merchant + QStringLiteral("\" on ")
                            + DateParsingService().format(stored.date, region)
                            + QStringLiteral(" is already in your spreadsheet. Save this receipt anyway?");
    const bool save = co_await messages->confirm(QStringLiteral("Possible duplicate"), message,
                                                 QStringLiteral("Skip / Cancel"), QStringLiteral("Save New Anyway"));
    // The plain question has two outcomes, so declining becomes cancel; an empty answer can come
    // only from the host's dialog.
    co_return save ? std::optional<DuplicateResolution>(DuplicateResolution::saveAnyway)
                   : std::optional<DuplicateResolution>(DuplicateResolution::cancel);
}

QCoro::Task<bool> EntryFormDialogs::askRetryAfterFailure(ErrorInfo error, QString label)
{
    MessagePresenter *messages = &_messages;
    ErrorDetail detail = ErrorDetail::from(error);
    const bool retry = co_await messages->showErrorRetryDialog(std::move(detail), std::move(label));
    co_return retry;
}

QCoro::Task<> EntryFormDialogs::showMessage(QString title, QString message)
{
    MessagePresenter *messages = &_messages;
    co_await messages->showAppMessageDialog(std::move(title), std::move(message));
}

void EntryFormDialogs::showSnackBar(QString message, bool assistantIcon)
{
    _messages.showAppSnackBar(message, assistantIcon ? QStringLiteral("sparkle") : QString());
}

} // namespace pq
