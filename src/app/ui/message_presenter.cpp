/*
 * Turns dialogs into awaitable answers and keeps the state of the single snack bar. A dialog
 * function packs its texts into a map and calls request, which files a promise under a new id and
 * emits dialogRequested; the caller's coroutine then waits until answer is called with that id.
 * Several dialogs can be pending at once, while a new snack bar replaces the last. The clock hides
 * the snack bar after its display time, and the serial number ties each timer to its own message.
 */
#include "ui/message_presenter.h"

#include "platform/clipboard.h"

#include <QCoro/QCoroFuture>

namespace pq {

MessagePresenter::MessagePresenter(Clock &clock, Clipboard &clipboard, QObject *parent)
    : QObject(parent), _clock(clock), _clipboard(clipboard)
{
}

MessagePresenter::~MessagePresenter()
{
    // The scheduled callback captures this, so it must not outlive the presenter.
    if (_snackTimer)
        _snackTimer->cancel();
    // Awaiters of dialogs that never closed get "no answer" (false) rather than hanging.
    for (auto &[id, pending] : _pending) {
        // The result has to be added before finish(), since an awaiter reads it once the future
        // has finished.
        pending.promise->addResult(false);
        pending.promise->finish();
    }
}

QFuture<bool> MessagePresenter::request(DialogKind kind, QVariantMap data)
{
    const int id = _nextId++;
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    // Filed before the signal goes out, so a handler that calls answer() straight away finds the
    // request.
    _pending.emplace(id, Pending{DialogRequest{id, kind, data}, promise});
    emit dialogRequested(id, kind, data);
    return future;
}

void MessagePresenter::answer(int id, bool value)
{
    auto it = _pending.find(id);
    // An unknown id or a second answer for the same dialog is ignored; completing a promise twice
    // is thus ruled out.
    if (it == _pending.end())
        return;
    auto promise = it->second.promise;
    // Removed before the promise completes, so code that runs on the answer no longer sees this
    // dialog as pending. The shared pointer taken above keeps the promise alive past the erase.
    _pending.erase(it);
    promise->addResult(value);
    promise->finish();
    emit dialogAnswered(id);
}

std::vector<MessagePresenter::DialogRequest> MessagePresenter::pendingDialogs() const
{
    std::vector<DialogRequest> out;
    // The map is sorted by id and ids only grow, which gives oldest first.
    for (const auto &[id, pending] : _pending)
        out.push_back(pending.request);
    return out;
}

QVariantList MessagePresenter::pendingDialogList() const
{
    QVariantList out;
    // The same requests as plain maps that QML can read, with the kind as its integer value.
    for (const auto &[id, pending] : _pending)
        out.append(QVariantMap{{QStringLiteral("id"), id},
                               {QStringLiteral("kind"), int(pending.request.kind)},
                               {QStringLiteral("data"), pending.request.data}});
    return out;
}

QCoro::Task<> MessagePresenter::showAppMessageDialog(QString title, QString message)
{
    QFuture<bool> answered = request(DialogKind::Message,
                                     {{QStringLiteral("title"), title}, {QStringLiteral("message"), message}});
    // The flag is dropped: however the dialog closes, the wait simply ends.
    co_await answered;
}

QCoro::Task<> MessagePresenter::showFailureDialog(QString title, QString prefix, ErrorDetail error,
                                                 QString contextLabel)
{
    // Shares the Message kind with the plain dialog. The error and contextLabel entries are the
    // two things copyErrorReport needs to build the full report.
    QFuture<bool> answered = request(DialogKind::Message,
                                     {{QStringLiteral("title"), title},
                                      {QStringLiteral("message"), failureLine(prefix, error.error())},
                                      {QStringLiteral("contextLabel"), contextLabel},
                                      {QStringLiteral("error"), QVariant::fromValue(error)}});
    co_await answered;
}

void MessagePresenter::showAppSnackBar(const QString &message, const QString &icon)
{
    showSnackBar(message, icon, {}, nullptr);
}

void MessagePresenter::showAppSnackBarWithAction(const QString &message, const QString &actionLabel,
                                                 std::function<void()> action)
{
    showSnackBar(message, {}, actionLabel, std::move(action));
}

void MessagePresenter::showSnackBar(const QString &message, const QString &icon, const QString &actionLabel,
                                    std::function<void()> action)
{
    if (_snackTimer)
        _snackTimer->cancel();
    _snackText = message;
    _snackIcon = icon;
    _snackActionLabel = actionLabel;
    _snackAction = std::move(action);
    ++_snackSerial;
    _snackShowing = true;
    const int serial = _snackSerial;
    // The serial check stops a late timer from hiding a newer message: with bars shown at 0 s and
    // 3 s, the second stays until 7 s.
    _snackTimer = _clock.schedule(snackBarDisplayTime, [this, serial] {
        if (serial == _snackSerial)
            dismissSnackBar();
    });
    // Emitted once all fields are set, as every snack property shares this signal and is read
    // again on it.
    emit snackChanged();
}

void MessagePresenter::triggerSnackAction()
{
    // Works on a copy, because the action may show a snack bar of its own and so replace
    // _snackAction while it runs. Dismissing first keeps that new bar from being closed here.
    std::function<void()> action = _snackAction;
    dismissSnackBar();
    if (action)
        action();
}

void MessagePresenter::dismissSnackBar()
{
    // A repeated dismissal emits nothing. Below, only the flag changes, so the text and icon keep
    // their values until the next bar.
    if (!_snackShowing)
        return;
    if (_snackTimer)
        _snackTimer->cancel();
    _snackShowing = false;
    emit snackChanged();
}

QCoro::Task<bool> MessagePresenter::confirmDelete(QString title, QString message)
{
    QString label = QStringLiteral("Delete");
    const bool yes = co_await confirmDestructive(std::move(title), std::move(message), std::move(label));
    co_return yes;
}

QCoro::Task<bool> MessagePresenter::confirmDestructive(QString title, QString message, QString confirmLabel)
{
    // The ConfirmDelete kind serves other destructive actions too; confirmLabel carries the
    // button's word.
    QFuture<bool> answered = request(DialogKind::ConfirmDelete,
                                     {{QStringLiteral("title"), title},
                                      {QStringLiteral("message"), message},
                                      {QStringLiteral("cancelLabel"), QStringLiteral("Cancel")},
                                      {QStringLiteral("confirmLabel"), confirmLabel},
                                      {QStringLiteral("dismissible"), true}});
    const bool yes = co_await answered;
    co_return yes;
}

QCoro::Task<bool> MessagePresenter::confirm(QString title, QString message, QString cancelLabel,
                                            QString confirmLabel)
{
    QFuture<bool> answered = request(DialogKind::Confirm,
                                     {{QStringLiteral("title"), title},
                                      {QStringLiteral("message"), message},
                                      {QStringLiteral("cancelLabel"), cancelLabel},
                                      {QStringLiteral("confirmLabel"), confirmLabel},
                                      {QStringLiteral("dismissible"), true}});
    // No member is touched after the wait, which matters because the destructor answers pending
    // dialogs with false while the presenter goes away.
    const bool yes = co_await answered;
    co_return yes;
}

QCoro::Task<bool> MessagePresenter::showErrorRetryDialog(ErrorDetail error, QString label)
{
    // Only asks; running the operation again is up to the caller. A label "Export" gives the title
    // "Export failed", and the presenter's destruction counts as "Cancel".
    QFuture<bool> answered = request(
        DialogKind::ErrorRetry,
        {{QStringLiteral("title"), label + QStringLiteral(" failed")},
         {QStringLiteral("contextLabel"), label},
         {QStringLiteral("error"), QVariant::fromValue(error)},
         {QStringLiteral("hint"),
          QStringLiteral("No need to worry — nothing's been lost. Tap Retry whenever you're ready.")},
         {QStringLiteral("cancelLabel"), QStringLiteral("Cancel")},
         {QStringLiteral("confirmLabel"), QStringLiteral("Retry")},
         {QStringLiteral("dismissible"), false}});
    const bool retry = co_await answered;
    co_return retry;
}

void MessagePresenter::copyErrorReport(const QString &contextLabel, const QVariant &errorDetail)
{
    // A variant that holds no ErrorDetail, nor anything convertible to it, yields a default one,
    // so the report is then made from an empty error.
    const ErrorDetail detail = errorDetail.value<ErrorDetail>();
    _clipboard.setText(detail.report(contextLabel));
    showAppSnackBar(QStringLiteral("Error details copied to clipboard"));
}

void MessagePresenter::copyText(const QString &text)
{
    // Shows no snack bar, unlike copyErrorReport; a caller that wants one must ask for it.
    _clipboard.setText(text);
}

} // namespace pq
