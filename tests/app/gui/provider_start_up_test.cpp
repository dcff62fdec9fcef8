// The start-up over the real provider graph: the bootstrap, Drive, Sheets and document-store
// clients talk to the fake cloud over loopback HTTP, the container retries failed loads with the
// start-up's rule on the manual clock, and the shell's screens follow the router.
#include "gui_fixture.h"

#include "app/services/workspace_fixture.h"
#include "base/exceptions.h"
#include "services/shell/provider_shell_state.h"
#include "platform/state/provider_retry.h"
#include "services/providers.h"
#include "services/workspace/region_config_store.h"

namespace pq::test {
namespace {

// Sign-in publishes the fake cloud's user on the sign-in state, as the real service does once
// the browser sign-in and the backend exchange are done.
class StartUpChannelAuth final : public AuthActions
{
public:
    StartUpChannelAuth(EventChannel<AuthState> &channel, BackendUser user) : _channel(channel), _user(std::move(user)) {}
    QCoro::Task<> signIn() override
    {
        _channel.publish(_user);
        co_return;
    }
    QCoro::Task<> signOut() override
    {
        _channel.publish(std::nullopt);
        co_return;
    }
    SignInFailureKind classify(const ErrorInfo &) const override { return SignInFailureKind::other; }

private:
    EventChannel<AuthState> &_channel;
    BackendUser _user;
};

class ProviderStartUp : public WorkspaceFixture
{
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        container = std::make_unique<ProviderContainer>(providerRetry, clock,
                                                         providerGraphOverrides(authChannel));
        auth = std::make_unique<StartUpChannelAuth>(authChannel, BackendUser{uid, QStringLiteral("ada@example.com"), QStringLiteral("Ada")});
    }
    void TearDown() override
    {
        app.reset();
        container.reset();
    }

    void startShell()
    {
        ShellServices services;
        services.container = container.get();
        services.clock = &clock;
        services.clipboard = &clipboard;
        services.auth = auth.get();
        services.errorReporting = &errors;
        services.reducedMotion = false;
        services.arguments = {QStringLiteral("Plumquill")};
        app = std::make_unique<PlumquillApp>(AppConfig::fromBuildSettings(), nullptr, std::move(services));
        QObject::connect(&app->engine(), &QQmlEngine::warnings, [this](const QList<QQmlError> &list) {
            for (const QQmlError &error : list)
                qmlWarnings << error.toString();
        });
        ASSERT_TRUE(app->start());
        window = qobject_cast<QQuickWindow *>(app->engine().rootObjects().value(0));
        ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
    }
    Router &router() { return app->appRouter().router(); }
    QQuickItem *find(const QString &name)
    {
        QList<QQuickItem *> found;
        collect(window->contentItem(), name, found);
        for (QQuickItem *item : found)
            if (item->isVisible())
                return item;
        return found.value(0);
    }
    void click(const QString &name)
    {
        QQuickItem *item = find(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    bool shown(const QString &name)
    {
        return waitUntil([&] { return find(name) && find(name)->isVisible(); });
    }
    void seedProject()
    {
        const QString root = drive->addFolder(QStringLiteral("Books"));
        QMap<QString, double> none;
        QStringList categories;
        RegionConfig region;
        region.currencySymbol = QStringLiteral("£");
        pq::test::waitFor(bootstrap->setUpNewRoot(root, none, categories, region));
        storeActiveRoot(root);
        cloud.server().clearJournal();
    }
    // Runs the clock from one scheduled call to the next, letting each HTTP exchange finish
    // before time moves on, until the router is at `location` or the time limit passes.
    bool runUntil(const QString &location, milliseconds limit, QStringList *seen = nullptr)
    {
        const milliseconds end = clock.monotonic() + limit;
        while (clock.monotonic() < end) {
            if (router().location() == location)
                return true;
            // Wait for in-flight requests: the only timers left are their 40 s limits.
            waitUntil([&] {
                const auto pending = clock.pendingDelays();
                return router().location() == location || (!pending.empty() && pending.front() <= milliseconds(6400));
            }, std::chrono::seconds(5));
            if (seen && (seen->isEmpty() || seen->last() != router().location()))
                *seen << router().location();
            if (router().location() == location)
                return true;
            if (!clock.advanceToNext())
                processEventsFor(milliseconds(20));
        }
        return router().location() == location;
    }

    EventChannel<AuthState> authChannel{true};
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<StartUpChannelAuth> auth;
    MemoryClipboard clipboard;
    ErrorReportingClient errors;
    std::unique_ptr<PlumquillApp> app;
    QQuickWindow *window = nullptr;
    QStringList qmlWarnings;
};

TEST_F(ProviderStartUp, SignedOutShowsSignInAfterTheSplash)
{
    authChannel.publish(std::nullopt);
    startShell();
    EXPECT_EQ(router().location(), QStringLiteral("/splash"));
    ASSERT_TRUE(runUntil(QStringLiteral("/sign-in"), milliseconds(5000)));
    EXPECT_EQ(clock.monotonic(), milliseconds(3500));
    EXPECT_TRUE(waitUntil([&] { return find(QStringLiteral("signInScreen")) && find(QStringLiteral("signInScreen"))->isVisible(); }));
}

TEST_F(ProviderStartUp, StoredSessionWithACompleteWorkspaceGoesHome)
{
    seedProject();
    authChannel.publish(BackendUser{uid, QStringLiteral("ada@example.com"), QStringLiteral("Ada")});
    startShell();
    QStringList seen;
    ASSERT_TRUE(runUntil(QStringLiteral("/"), milliseconds(10000), &seen));
    EXPECT_EQ(seen.first(), QStringLiteral("/splash"));
    EXPECT_FALSE(seen.contains(QStringLiteral("/sign-in")));
    EXPECT_TRUE(waitUntil([&] { return find(QStringLiteral("homeScreen")) && find(QStringLiteral("homeScreen"))->isVisible(); }));
}

TEST_F(ProviderStartUp, DriveFailingShowsTheErrorOnlyAfterTheRetriesAndTryAgainGoesHome)
{
    seedProject();
    cloud.server().addFault("GET", QStringLiteral("/drive/v3/files"), fake::Fault{}, 100000);
    authChannel.publish(BackendUser{uid, QStringLiteral("ada@example.com"), QStringLiteral("Ada")});
    startShell();
    QStringList seen;
    ASSERT_TRUE(runUntil(QStringLiteral("/workspace-error"), milliseconds(60000), &seen));
    // Ten retries, 200 ms doubling to 6400 ms, all spent on the splash.
    EXPECT_GE(clock.monotonic(), milliseconds(38200));
    EXPECT_EQ(seen, QStringList({"/splash"})) << seen.join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("workspaceLoadErrorScreen")) && find(QStringLiteral("workspaceLoadErrorScreen"))->isVisible(); }));
    EXPECT_EQ(textOf(find(QStringLiteral("workspaceErrorHeading"))), QStringLiteral("Couldn't load your workspace"));
    EXPECT_FALSE(find(QStringLiteral("setUpNewProjectButton"))->isVisible());

    cloud.server().clearFaults();
    QQuickItem *retry = find(QStringLiteral("retryButton"));
    ASSERT_NE(retry, nullptr);
    const QPointF centre = retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    ASSERT_TRUE(runUntil(QStringLiteral("/"), milliseconds(10000)));
}

TEST_F(ProviderStartUp, MissingProjectFolderHasItsOwnExplanation)
{
    storeActiveRoot(QStringLiteral("folder-that-is-gone"));
    authChannel.publish(BackendUser{uid, QStringLiteral("ada@example.com"), QStringLiteral("Ada")});
    startShell();
    ASSERT_TRUE(runUntil(QStringLiteral("/workspace-error"), milliseconds(60000)));
    EXPECT_GE(clock.monotonic(), milliseconds(38200));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("workspaceLoadErrorScreen")) && find(QStringLiteral("workspaceLoadErrorScreen"))->isVisible(); }));
    EXPECT_EQ(textOf(find(QStringLiteral("workspaceErrorHeading"))), QStringLiteral("Couldn't find your project folder"));
    EXPECT_TRUE(find(QStringLiteral("setUpNewProjectButton"))->isVisible());
    EXPECT_EQ(textOf(find(QStringLiteral("setUpNewProjectButton"))), QStringLiteral("Set Up New Project Instead"));
}

// Signing in and out over the real provider graph raises no QML warning: every screen's bindings
// read stored values, never the provider graph itself.
TEST_F(ProviderStartUp, SignInAndSignOutRaiseNoQmlWarning)
{
    storeActiveRoot(QStringLiteral("folder-that-is-gone"));
    authChannel.publish(std::nullopt);
    startShell();
    ASSERT_TRUE(runUntil(QStringLiteral("/sign-in"), milliseconds(5000)));
    ASSERT_TRUE(shown(QStringLiteral("signInButton")));

    // Signing in with a project folder that has gone ends on the workspace-error screen...
    click(QStringLiteral("signInButton"));
    ASSERT_TRUE(runUntil(QStringLiteral("/workspace-error"), milliseconds(60000)));
    ASSERT_TRUE(shown(QStringLiteral("signOutButton")));
    // ... whose sign-out goes back to the sign-in screen.
    click(QStringLiteral("signOutButton"));
    ASSERT_TRUE(runUntil(QStringLiteral("/sign-in"), milliseconds(5000)));
    ASSERT_TRUE(shown(QStringLiteral("signInButton")));

    // Signing in again with a complete project goes home.
    seedProject();
    click(QStringLiteral("signInButton"));
    ASSERT_TRUE(runUntil(QStringLiteral("/"), milliseconds(10000)));
    ASSERT_TRUE(shown(QStringLiteral("homeScreen")));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << qmlWarnings.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace pq::test
