#pragma once
// The whole shell in a real window: the app's QML over a manual clock, a settable shell state,
// scripted sign-in and workspace actions, and an in-memory clipboard. Items are found by
// objectName and driven with real mouse and key events.
#include "app.h"
#include "core/app_config.h"
#include "ui/message_presenter.h"
#include "features/auth/auth_actions.h"
#include "features/workspace_error/workspace_actions.h"
#include "manual_clock.h"
#include "platform/clipboard.h"
#include "platform/deep_links.h"
#include "platform/error_reporting_client.h"
#include "routing/app_router.h"
#include "services/shell/shell_state.h"
#include "wait_for.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QPromise>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace pq::test {

class ScriptedAuth final : public AuthActions
{
public:
    int signInCalls = 0;
    int signOutCalls = 0;
    // The next sign-in fails with this error (sorted as failureKind).
    std::optional<ErrorInfo> nextFailure;
    SignInFailureKind failureKind = SignInFailureKind::other;
    // While held, sign-ins wait until release().
    bool hold = false;

    QCoro::Task<> signIn() override
    {
        ++signInCalls;
        if (hold) {
            _release = std::make_shared<QPromise<void>>();
            _release->start();
            QFuture<void> released = _release->future();
            co_await released;
        }
        if (nextFailure) {
            const ErrorInfo failure = *std::exchange(nextFailure, std::nullopt);
            failure.rethrow();
        }
    }
    QCoro::Task<> signOut() override
    {
        ++signOutCalls;
        co_return;
    }
    SignInFailureKind classify(const ErrorInfo &) const override { return failureKind; }
    void release()
    {
        hold = false;
        if (_release)
            _release->finish();
    }

private:
    std::shared_ptr<QPromise<void>> _release;
};

class ScriptedWorkspace final : public WorkspaceActions
{
public:
    QStringList forgotten;
    QCoro::Task<> forgetActiveRoot(QString uid) override
    {
        forgotten << uid;
        co_return;
    }
};

template<typename E>
ErrorInfo errorOf(E exception)
{
    try {
        throw exception;
    } catch (...) {
        return ErrorInfo::current();
    }
}

void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &found);

class ShellWindow
{
public:
    explicit ShellWindow(bool reducedMotion = false, QStringList arguments = {QStringLiteral("Plumquill")})
    {
        ShellServices services;
        services.clock = &clock;
        services.clipboard = &clipboard;
        services.state = &state;
        services.auth = &auth;
        services.workspace = &workspace;
        services.errorReporting = &errors;
        services.links = &links;
        services.reducedMotion = reducedMotion;
        services.arguments = std::move(arguments);
        app = std::make_unique<PlumquillApp>(AppConfig::fromBuildSettings(), nullptr, std::move(services));
        QObject::connect(&app->engine(), &QQmlEngine::warnings, [this](const QList<QQmlError> &list) {
            for (const QQmlError &error : list)
                qmlWarnings << error.toString();
        });
    }
    ~ShellWindow() { app.reset(); }

    bool start()
    {
        if (!app->start())
            return false;
        window = qobject_cast<QQuickWindow *>(app->engine().rootObjects().value(0));
        return window && QTest::qWaitForWindowExposed(window);
    }

    Router &router() { return app->appRouter().router(); }
    MessagePresenter &messages() { return app->messages(); }

    // Walks the visual tree (popups live in the overlay, which is part of it); visible items first.
    QQuickItem *find(const QString &name) const
    {
        if (!window)
            return nullptr;
        QList<QQuickItem *> found;
        collect(window->contentItem(), name, found);
        for (QQuickItem *item : found)
            if (item->isVisible())
                return item;
        return found.value(0);
    }
    bool waitForVisible(const QString &name, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        return waitUntil([&] { QQuickItem *item = find(name); return item && item->isVisible(); }, limit);
    }
    // Waits until no item of that name is visible any more (a dialog's exit transition done).
    bool waitForGone(const QString &name, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        return waitUntil([&] { QQuickItem *item = find(name); return !item || !item->isVisible(); }, limit);
    }
    void click(QQuickItem *item)
    {
        ASSERT_NE(item, nullptr);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QCoreApplication::processEvents();
    }
    void clickAt(QPoint point)
    {
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, point);
        QCoreApplication::processEvents();
    }
    // Lets the scene graph render and animations run for a moment (real time, a few frames).
    void settle(int ms = 120) { processEventsFor(milliseconds(ms)); }
    QImage screenshot(const QString &name)
    {
        settle(150);
        const QImage image = window->grabWindow();
        const QString dir = QStringLiteral(PLUMQUILL_BINARY_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
        return image;
    }
    // Moves the app's clock through the splash's frames.
    void advance(milliseconds delta) { clock.advance(delta); }

    ManualClock clock;
    MemoryClipboard clipboard;
    ManualShellState state;
    ScriptedAuth auth;
    ScriptedWorkspace workspace;
    ErrorReportingClient errors;
    DeepLinkReceiver links;
    std::unique_ptr<PlumquillApp> app;
    QQuickWindow *window = nullptr;
    QStringList qmlWarnings;
};

inline void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &found)
{
    if (!item)
        return;
    if (item->objectName() == name)
        found << item;
    for (QQuickItem *child : item->childItems())
        collect(child, name, found);
}

inline QString textOf(QQuickItem *item)
{
    return item ? item->property("text").toString() : QString();
}

} // namespace pq::test
