#pragma once
// The base of every screen's controller. A controller is made by its route's factory from the
// ScreenContext (the provider container, the message functions, the router), keeps its provider
// subscriptions for exactly as long as the screen exists, and runs every user action through
// runAction: busy while it runs, the last error cleared at its start and kept for the banner
// when it fails, nothing touched once the screen has gone.
#include "base/error_info.h"
#include "base/run_detached.h"
#include "platform/state/provider_view_model.h"
#include "ui/error_detail.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace pq {

class MessagePresenter;
class Router;

// What every screen is made with. The container is the app's (or a child scope's); the message
// functions and the router outlive every screen.
struct ScreenContext
{
    ProviderContainer &container;
    MessagePresenter &messages;
    Router &router;
    bool reducedMotion = false;
};

struct ActionOptions
{
    // false: the action does not make the screen busy (a question whose dialog is modal
    // anyway, a sign-out that leaves the screen).
    bool showsBusy = true;
    // The screen stays busy after a success: it is about to be left once what the action
    // changed has loaded, and must not offer the action again meanwhile.
    bool staysBusyOnSuccess = false;
    // Shown in the snack bar after a success.
    QString successMessage;

    // For loads and flows that show their own progress: they never make the screen busy.
    static ActionOptions quiet()
    {
        ActionOptions options;
        options.showsBusy = false;
        return options;
    }
};

class ScreenController : public ProviderViewModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(pq::ErrorDetail error READ error NOTIFY errorChanged)

public:
    explicit ScreenController(const ScreenContext &context, QObject *parent = nullptr);
    ~ScreenController() override;

    // An action of this screen is running. Screens that are also busy for other reasons (a
    // load they wait for) override it and emit busyChanged when that reason changes.
    virtual bool busy() const { return _running > 0; }
    // What the error banner shows: by default the last failed action's error.
    virtual ErrorDetail error() const { return _error; }
    bool hasError() const { return error().present(); }

    MessagePresenter &messages() const { return _messages; }
    Router &router() const { return _router; }
    bool reducedMotion() const { return _reducedMotion; }

    template<typename T>
    using ActionWork = std::function<QCoro::Task<T>()>;

signals:
    void busyChanged();
    void errorChanged();

protected:
    // Runs one action: marks the screen busy, clears the last error, starts and awaits work,
    // then — only if the screen still exists — clears busy and either runs onSuccess (with the
    // work's result; invalidate what changed, go on to a next step) and shows the success
    // message, or keeps the failure for the banner (errorToShow decides what is shown). work
    // must not touch the controller after its own awaits: give it what it needs by value
    // (services, ids) and do what concerns the screen in onSuccess.
    void runAction(ActionWork<void> work, std::function<void()> onSuccess = {}, ActionOptions options = {});
    void runAction(ActionWork<void> work, ActionOptions options) { runAction(std::move(work), {}, std::move(options)); }
    template<typename T>
    void runAction(ActionWork<T> work, std::function<void(T)> onSuccess, ActionOptions options = {})
    {
        beginAction(options);
        // Named values of the exact parameter types: g++ 12 destroys converted temporaries
        // given to a coroutine twice.
        QPointer<ScreenController> self(this);
        runDetached(runGuarded<T>(std::move(self), std::move(work), std::move(onSuccess), std::move(options)));
    }
    bool actionRunning() const { return _running > 0; }

    // The error the banner shows for a failed action, or nothing (a cancellation).
    virtual std::optional<ErrorDetail> errorToShow(const ErrorInfo &error) const;
    void setError(ErrorDetail error);
    void clearError() { setError(ErrorDetail()); }

    // Stores value in field and emits signal when it differs: one NOTIFY per property.
    template<typename T, typename Self>
    void assign(T &field, T value, void (Self::*signal)())
    {
        if (field == value)
            return;
        field = std::move(value);
        emit(static_cast<Self *>(this)->*signal)();
    }

private:
    template<typename T>
    static QCoro::Task<> runGuarded(QPointer<ScreenController> self, ActionWork<T> work,
                                    std::function<void(T)> onSuccess, ActionOptions options)
    {
        std::optional<T> result;
        std::optional<ErrorInfo> failure;
        try {
            QCoro::Task<T> started = work();
            T value = co_await started;
            result.emplace(std::move(value));
        } catch (...) {
            failure = ErrorInfo::current();
        }
        if (!self)
            co_return; // the screen has gone: nothing of it may be touched
        self->finishAction(options, failure);
        if (failure)
            co_return;
        if (onSuccess)
            onSuccess(std::move(*result));
        if (self && !options.successMessage.isEmpty())
            self->showSuccess(options.successMessage);
    }
    void beginAction(const ActionOptions &options);
    void finishAction(const ActionOptions &options, const std::optional<ErrorInfo> &failure);
    void showSuccess(const QString &message);

    MessagePresenter &_messages;
    Router &_router;
    bool _reducedMotion;
    int _running = 0;
    ErrorDetail _error;
};

} // namespace pq
