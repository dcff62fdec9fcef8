#pragma once
// The message functions every screen reports through: the message dialog, the snack bar,
// the delete confirmation, the error-retry dialog and the confirmation questions of screens.
// Controllers call the C++ operations and await the answers; the window's QML message host
// shows what is asked for and answers through answer(). Nothing here is stateful beyond the
// requests in flight.
#include "ui/error_detail.h"
#include "base/clock.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <memory>

namespace pq {

class Clipboard;

class MessagePresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The window's message functions are made by the app.")
    Q_PROPERTY(QString snackText READ snackText NOTIFY snackChanged)
    Q_PROPERTY(QString snackIcon READ snackIcon NOTIFY snackChanged)
    Q_PROPERTY(int snackSerial READ snackSerial NOTIFY snackChanged)
    Q_PROPERTY(bool snackShowing READ snackShowing NOTIFY snackChanged)
    Q_PROPERTY(QString snackActionLabel READ snackActionLabel NOTIFY snackChanged)

public:
    // What a dialog request asks the message host to show.
    enum class DialogKind {
        Message,       // a message with "OK"
        ConfirmDelete, // "Cancel" / "Delete"
        ErrorRetry,    // "<label> failed" with "Retry" / "Cancel"
        Confirm,       // a screen's yes/no question
    };
    Q_ENUM(DialogKind)

    // The snack bar's display time (the toolkit's standard 4 s).
    static constexpr milliseconds snackBarDisplayTime{4000};

    MessagePresenter(Clock &clock, Clipboard &clipboard, QObject *parent = nullptr);
    ~MessagePresenter() override;

    // A modal message with one "OK"; tapping outside closes it too.
    QCoro::Task<> showAppMessageDialog(QString title, QString message);
    // The same for a failure: the screen's prefix and the banner's words for it, with "Copy full
    // details" (the report names contextLabel). The failure's own text never reaches the message.
    QCoro::Task<> showFailureDialog(QString title, QString prefix, ErrorDetail error, QString contextLabel);
    // Replaces any snack bar that is showing.
    Q_INVOKABLE void showAppSnackBar(const QString &message, const QString &icon = {});
    // A snack bar with one action button (e.g. "Show in folder"); pressing it runs action.
    void showAppSnackBarWithAction(const QString &message, const QString &actionLabel, std::function<void()> action);
    // Called by the snack bar's action button.
    Q_INVOKABLE void triggerSnackAction();
    // "Cancel" / "Delete"; tapping outside answers false.
    QCoro::Task<bool> confirmDelete(QString title, QString message);
    // The same, for a destructive action named otherwise ("Remove").
    QCoro::Task<bool> confirmDestructive(QString title, QString message, QString confirmLabel);
    // "<label> failed" with the error's banner; only "Retry" (true) or "Cancel" (false) close it.
    QCoro::Task<bool> showErrorRetryDialog(ErrorDetail error, QString label);
    // A yes/no question of a screen; tapping outside answers false.
    QCoro::Task<bool> confirm(QString title, QString message, QString cancelLabel, QString confirmLabel);

    // The clipboard the window's messages copy to (screens copy their own texts there too).
    Clipboard &clipboard() const { return _clipboard; }

    // Puts plain text on the clipboard (a screen's own copy action).
    void copyText(const QString &text);
    // Puts the banner's report on the clipboard and says so in a snack bar.
    Q_INVOKABLE void copyErrorReport(const QString &contextLabel, const QVariant &errorDetail);

    // Called by the message host when a dialog closes; answers the request with the flag.
    Q_INVOKABLE void answer(int id, bool value);
    // The requests not answered yet, oldest first (the message host and tests read them).
    struct DialogRequest
    {
        int id = 0;
        DialogKind kind = DialogKind::Message;
        QVariantMap data;
    };
    std::vector<DialogRequest> pendingDialogs() const;
    Q_INVOKABLE QVariantList pendingDialogList() const;

    QString snackText() const { return _snackText; }
    QString snackIcon() const { return _snackIcon; }
    int snackSerial() const { return _snackSerial; }
    bool snackShowing() const { return _snackShowing; }
    QString snackActionLabel() const { return _snackActionLabel; }
    // The snack bar's display time has run out (or the host swiped it away).
    Q_INVOKABLE void dismissSnackBar();

signals:
    void snackChanged();
    void dialogRequested(int id, pq::MessagePresenter::DialogKind kind, const QVariantMap &data);
    void dialogAnswered(int id);

private:
    QFuture<bool> request(DialogKind kind, QVariantMap data);
    void showSnackBar(const QString &message, const QString &icon, const QString &actionLabel,
                      std::function<void()> action);

    Clock &_clock;
    Clipboard &_clipboard;
    QString _snackText;
    QString _snackIcon;
    int _snackSerial = 0;
    bool _snackShowing = false;
    QString _snackActionLabel;
    std::function<void()> _snackAction;
    ScheduledCallHandle _snackTimer;
    int _nextId = 1;
    struct Pending
    {
        DialogRequest request;
        std::shared_ptr<QPromise<bool>> promise;
    };
    std::map<int, Pending> _pending;
};

} // namespace pq
