/*
 * Tests the router in three layers. The Router tests register bare routes and drive go, push, pop
 * and refresh directly, watching redirects, the page stack, the futures of pushed pages and the
 * calls to observers. The breadcrumb test attaches a real observer to check what reaches error
 * reporting. The AppRouter tests build the app's own router over a ManualShellState and change
 * only that state, so the router has to move by itself. Reactions to state changes and refreshes
 * are deferred, which is why these tests drain the event loop before they look.
 */
#include "base/exceptions.h"
#include "ui/message_presenter.h"
#include "features/auth/auth_actions.h"
#include "features/auth/google_auth_actions.h"
#include "screen_harness.h"
#include "services/shell/provider_shell_state.h"
#include "features/workspace_error/workspace_actions.h"
#include "manual_clock.h"
#include "platform/clipboard.h"
#include "platform/error_reporting_client.h"
#include "platform/router/router.h"
#include "routing/app_redirect.h"
#include "routing/app_router.h"
#include "routing/navigation_observers.h"
#include "services/shell/shell_state.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QFile>
#include <QFutureWatcher>

#include <gtest/gtest.h>

namespace pq {
namespace {

// Makes a route with an empty component URL and no controller factory, enough for tests that look
// only at locations and pages; "/a" gets the name "screen/a".
RouteDefinition route(const QString &path)
{
    return {path, QStringLiteral("screen") + path, QUrl(), {}};
}

// Writes each callback as "tag:event location" and ignores the second page argument. Observers
// given the same list interleave their entries, which makes the order between them visible.
class RecordingObserver final : public NavigationObserver
{
public:
    explicit RecordingObserver(QString tag, QStringList &log) : _tag(std::move(tag)), _log(log) {}
    void didPush(const RouterPage &page, const RouterPage *) override { _log << _tag + ":push " + page.location(); }
    void didPop(const RouterPage &page, const RouterPage *) override { _log << _tag + ":pop " + page.location(); }
    void didReplace(const RouterPage &page, const RouterPage *) override
    {
        _log << _tag + ":replace " + page.location();
    }

private:
    QString _tag;
    // Held by reference, so the list must outlive the observer.
    QStringList &_log;
};

// Runs several turns because work done in one turn may queue more for the next.
void drainEvents()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

TEST(Router, RedirectsOnNavigationAndMatchesThePathOnly)
{
    Router router;
    for (const char *path : {"/a", "/b", "/c"})
        router.addRoute(route(QString::fromLatin1(path)));
    QStringList asked;
    // Gets the path without its query, and is asked again for its own answer: "/a?x=1" arrives as
    // "/a" and gives "/b", then "/b" gives std::nullopt and the navigation ends there.
    router.setRedirect([&asked](const QString &matched) -> std::optional<QString> {
        asked << matched;
        if (matched == QLatin1String("/a"))
            return QStringLiteral("/b");
        return std::nullopt;
    });
    router.start(QStringLiteral("/a?x=1"));
    EXPECT_EQ(router.location(), QStringLiteral("/b"));
    EXPECT_EQ(asked, QStringList({"/a", "/b"}));

    router.go(QStringLiteral("/c?q=2#frag"));
    // Only the matching drops the query and fragment; the stored location keeps them, so
    // matchedLocation() is the one to compare with a route path.
    EXPECT_EQ(router.location(), QStringLiteral("/c?q=2#frag"));
    EXPECT_EQ(router.matchedLocation(), QStringLiteral("/c"));
}

TEST(Router, MoreThanFiveRedirectsShowTheRedirectErrorScreen)
{
    // Sits on both sides of the limit. With 5, the chain /r0 to /r5 takes five redirects and the
    // page is shown; with 6, the step from /r5 to /r6 is one too many.
    for (const int hops : {5, 6}) {
        Router router;
        // Registers more routes than either chain reaches, so /r6 exists and the error can come
        // only from the count, not from an unknown location.
        for (int i = 0; i <= 7; ++i)
            router.addRoute(route(QStringLiteral("/r%1").arg(i)));
        router.setRedirectErrorRoute({QString(), QStringLiteral("RedirectError"), QUrl(), {}});
        router.setRedirect([hops](const QString &matched) -> std::optional<QString> {
            // Skips the two characters "/r", leaving the number: "/r3" gives 3.
            const int n = matched.mid(2).toInt();
            if (n < hops)
                return QStringLiteral("/r%1").arg(n + 1);
            return std::nullopt;
        });
        router.start(QStringLiteral("/r0"));
        // The failed chain leaves a single page, with none of the hops it went through beneath it.
        ASSERT_EQ(router.pages().size(), 1u);
        if (hops == 5) {
            EXPECT_EQ(router.location(), QStringLiteral("/r5"));
            EXPECT_TRUE(router.redirectErrorText().isEmpty());
        } else {
            EXPECT_EQ(router.pages().front()->name(), QStringLiteral("RedirectError"));
            EXPECT_TRUE(router.redirectErrorText().startsWith(QStringLiteral("too many redirects")));
        }
    }
}

TEST(Router, UnknownLocationShowsNotFoundWithoutRedirect)
{
    Router router;
    router.addRoute(route(QStringLiteral("/")));
    router.setNotFoundRoute({QString(), QStringLiteral("NotFound"), QUrl(), {}});
    int redirects = 0;
    router.setRedirect([&redirects](const QString &) -> std::optional<QString> {
        ++redirects;
        return std::nullopt;
    });
    router.start(QStringLiteral("/nowhere"));
    // The route lookup comes before the redirect, so a location that matches nothing never reaches
    // the callback.
    EXPECT_EQ(redirects, 0);
    EXPECT_EQ(router.pages().front()->name(), QStringLiteral("NotFound"));
    // The wanted location is kept although the page shown is the not-found one.
    EXPECT_EQ(router.location(), QStringLiteral("/nowhere"));
}

TEST(Router, PushAnswersOnPopAndGoDropsPushedPagesWithoutResult)
{
    Router router;
    router.addRoute(route(QStringLiteral("/a")));
    router.addRoute(route(QStringLiteral("/b")));
    router.start(QStringLiteral("/a"));

    QFuture<QVariant> first = router.push(QStringLiteral("Detail"), QUrl(), nullptr);
    EXPECT_EQ(router.pages().size(), 2u);
    EXPECT_TRUE(router.pop(QStringLiteral("saved")));
    // No events are drained in between: pop finishes the future before it returns.
    ASSERT_TRUE(first.isFinished());
    EXPECT_EQ(first.result().toString(), QStringLiteral("saved"));
    EXPECT_FALSE(router.pop()); // the top-level page is never popped

    QFuture<QVariant> second = router.push(QStringLiteral("Detail"), QUrl(), nullptr);
    router.go(QStringLiteral("/b"));
    // Dropping a page through go is checked only after the queue has run, unlike the pop above.
    drainEvents();
    ASSERT_TRUE(second.isFinished());
    // A dropped page still finishes its future, with an invalid QVariant, so a caller waiting for
    // the answer is released and can tell it from a real result.
    EXPECT_FALSE(second.result().isValid());
    EXPECT_EQ(router.pages().size(), 1u);
}

// A screen that closes itself after another was pushed over it takes only its own page.
TEST(Router, PopPageRemovesOnlyThatControllersPage)
{
    Router router;
    router.addRoute(route(QStringLiteral("/a")));
    QStringList log;
    RecordingObserver observer(QStringLiteral("o"), log);
    router.addObserver(&observer);
    router.start(QStringLiteral("/a"));
    // The two controllers serve as identities here: popPage finds a page by its controller and not
    // by its place in the stack.
    auto *processing = new QObject;
    auto *settings = new QObject;
    QFuture<QVariant> processingClosed = router.push(QStringLiteral("Processing"), QUrl(), processing);
    QFuture<QVariant> settingsClosed = router.push(QStringLiteral("Settings"), QUrl(), settings);
    // Leaves out the entries of the start and the two pushes, so the log below holds just what
    // popPage reports.
    log.clear();

    EXPECT_TRUE(router.popPage(processing, QStringLiteral("done")));
    ASSERT_EQ(router.pages().size(), 2u);
    EXPECT_EQ(router.pages().back()->controller(), settings);
    ASSERT_TRUE(processingClosed.isFinished());
    EXPECT_EQ(processingClosed.result().toString(), QStringLiteral("done"));
    // The page above keeps its future open; only the closed page's caller gets an answer.
    EXPECT_FALSE(settingsClosed.isFinished());
    // The location is "/a" because a pushed page reports the location it was pushed over, having
    // none of its own.
    EXPECT_EQ(log, QStringList({"o:pop /a"}));
    EXPECT_FALSE(router.popPage(processing)); // already gone

    // On top it is an ordinary pop.
    EXPECT_TRUE(router.popPage(settings));
    EXPECT_TRUE(settingsClosed.isFinished());
    EXPECT_EQ(router.pages().size(), 1u);
    // Null matches no page, although the page left was made without a controller factory.
    EXPECT_FALSE(router.popPage(nullptr));
    drainEvents();
}

TEST(Router, GoingToTheShownLocationKeepsTheScreenAndPushedPages)
{
    Router router;
    int made = 0;
    // Counts how often the screen is built; a second build would mean that the shown screen, with
    // its state, had been thrown away.
    router.addRoute({QStringLiteral("/a"), QStringLiteral("A"), QUrl(), [&made](const QString &) {
                         ++made;
                         return new QObject;
                     }});
    router.start(QStringLiteral("/a"));
    router.push(QStringLiteral("Detail"), QUrl(), nullptr);
    router.go(QStringLiteral("/a"));
    router.refresh();
    // The refresh acts in a later turn, so the checks must wait for it to prove that it changed
    // nothing.
    drainEvents();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(router.pages().size(), 2u);
}

TEST(Router, RefreshesAreCoalescedPerTurn)
{
    Router router;
    router.addRoute(route(QStringLiteral("/a")));
    int evaluations = 0;
    router.setRedirect([&evaluations](const QString &) -> std::optional<QString> {
        ++evaluations;
        return std::nullopt;
    });
    router.start(QStringLiteral("/a"));
    // The start has already asked the redirect once, so the count begins again here.
    evaluations = 0;
    router.refresh();
    router.refresh();
    router.refresh();
    EXPECT_EQ(evaluations, 0); // deferred to the next turn
    drainEvents();
    // Three requests in one turn lead to one evaluation, which sees the state as it is when the
    // turn runs.
    EXPECT_EQ(evaluations, 1);
}

TEST(Router, ObserversAreToldInOrder)
{
    Router router;
    router.addRoute(route(QStringLiteral("/a")));
    router.addRoute(route(QStringLiteral("/b")));
    QStringList log;
    RecordingObserver first(QStringLiteral("analytics"), log), second(QStringLiteral("breadcrumbs"), log);
    router.addObserver(&first);
    router.addObserver(&second);
    router.start(QStringLiteral("/a"));
    router.push(QStringLiteral("Detail"), QUrl(), nullptr);
    router.pop();
    router.go(QStringLiteral("/b"));
    // Each event reaches the observers in the order they were added, before the next event is
    // reported. The start counts as a replace, just like go.
    EXPECT_EQ(log, QStringList({"analytics:replace /a", "breadcrumbs:replace /a", "analytics:push /a",
                                "breadcrumbs:push /a", "analytics:pop /a", "breadcrumbs:pop /a",
                                "analytics:replace /b", "breadcrumbs:replace /b"}));
}

TEST(NavigationObservers, BreadcrumbsAreOfTypeNavigationWithoutQueries)
{
    Router router;
    router.addRoute({QStringLiteral("/sign-in"), QStringLiteral("SignInScreen"), QUrl(), {}});
    router.addRoute({QStringLiteral("/continue-sign-in"), QStringLiteral("ContinueSignInScreen"), QUrl(), {}});
    ErrorReportingClient client;
    BreadcrumbNavigationObserver observer(client);
    router.addObserver(&observer);
    // The query carries a marker word that must not turn up in any breadcrumb.
    router.start(QStringLiteral("/continue-sign-in?code=secret"));
    router.go(QStringLiteral("/sign-in"));
    const auto crumbs = client.breadcrumbs();
    // One crumb for the start and one for the go.
    ASSERT_EQ(crumbs.size(), 2u);
    EXPECT_EQ(crumbs.back().type, QStringLiteral("navigation"));
    EXPECT_EQ(crumbs.back().category, QStringLiteral("navigation"));
    EXPECT_EQ(crumbs.back().data.value(QStringLiteral("from")).toString(),
              QStringLiteral("/continue-sign-in (ContinueSignInScreen)"));
    EXPECT_EQ(crumbs.back().data.value(QStringLiteral("to")).toString(), QStringLiteral("/sign-in (SignInScreen)"));
    // Goes through the first crumb as well, since that one was written for the location with the
    // query.
    for (const auto &crumb : crumbs)
        for (const QVariant &value : crumb.data)
            EXPECT_FALSE(value.toString().contains(QStringLiteral("secret")));
}

// Satisfies the auth provider without doing anything: both coroutines finish at once, so sign-in
// changes come only from the test's own calls on the state.
class NoAuth final : public AuthActions
{
public:
    QCoro::Task<> signIn() override { co_return; }
    QCoro::Task<> signOut() override { co_return; }
    SignInFailureKind classify(const ErrorInfo &) const override { return SignInFailureKind::other; }
};

class NoWorkspace final : public WorkspaceActions
{
public:
    QCoro::Task<> forgetActiveRoot(QString) override { co_return; }
};

// The app's router over a hand-driven shell state, as the app composes it.
struct AppRouterSetup
{
    // Members are built in this order and destroyed in reverse. The harness and the router refer
    // to the objects above them, so those must stay declared first, and app must stay last.
    test::ManualClock clock;
    ManualShellState state;
    NoAuth auth;
    NoWorkspace workspace;
    // The container hands out the same state object that app receives directly below, so screens
    // and router cannot disagree about it.
    test::ScreenHarness screens{{shellStateProvider.overrideWithValue(test::unowned(state)),
                                 authActionsProvider.overrideWithValue(test::unowned(auth)),
                                 workspaceActionsProvider.overrideWithValue(test::unowned(workspace))},
                                clock};
    ErrorReportingClient errors;
    NoopScreenViewAnalytics analytics;
    AppRouter app{ShellDependencies{clock, screens.container, state, screens.messages, errors, analytics, false, QUrl(), {}}};
};

// The app's router follows the state by itself as it settles.
TEST(AppRouter, FollowsTheStateThroughStartUp)
{
    AppRouterSetup setup;
    ManualShellState &state = setup.state;
    AppRouter &app = setup.app;
    Router &router = app.router();

    app.start(initialLocation({QStringLiteral("Plumquill")}));
    EXPECT_EQ(router.location(), QStringLiteral("/splash"));

    state.setSplashFinished(true); // auth still loading: stay
    // The tests never call refresh here; draining lets the router react to the state change by
    // itself.
    drainEvents();
    EXPECT_EQ(router.location(), QStringLiteral("/splash"));

    state.setSignedOut();
    drainEvents();
    EXPECT_EQ(router.location(), QStringLiteral("/sign-in"));

    // A signed-in user is not sent home yet: the rule holds the sign-in screen until both loads
    // have settled.
    state.setSignedIn(QStringLiteral("uid-1")); // workspace and region still loading
    drainEvents();
    EXPECT_EQ(router.location(), QStringLiteral("/sign-in"));

    // Both are set before the queue runs, so the router evaluates them together.
    state.setWorkspace(LoadStatus::value());
    state.setRegionConfig(LoadStatus::value());
    drainEvents();
    EXPECT_EQ(router.location(), QStringLiteral("/"));

    state.invalidateWorkspaceAndRegion(); // reloading on home: nothing moves
    drainEvents();
    EXPECT_EQ(router.location(), QStringLiteral("/"));
    // Thrown for real because ErrorInfo::current() reads the exception being handled.
    try {
        throw ApiException(500, QStringLiteral("backend error"));
    } catch (...) {
        state.setWorkspace(LoadStatus::failed(ErrorInfo::current()));
    }
    // A missing region alone would lead to onboarding; the failed workspace beside it wins.
    state.setRegionConfig(LoadStatus::none());
    drainEvents();
    EXPECT_EQ(router.location(), QStringLiteral("/workspace-error"));

    state.setWorkspace(LoadStatus::value());
    state.setRegionConfig(LoadStatus::value());
    drainEvents();
    EXPECT_EQ(router.location(), QStringLiteral("/"));

    // The splash flag stays set from the first start, so signing out leads straight to "/sign-in".
    state.setSignedOut(); // no splash again
    drainEvents();
    EXPECT_EQ(router.location(), QStringLiteral("/sign-in"));

    router.go(QStringLiteral("/demo"));
    // Read without draining, since go moves the router at once; only reactions to the state are
    // deferred.
    EXPECT_EQ(router.location(), QStringLiteral("/demo"));
    EXPECT_TRUE(state.isOnDemoRoute());
}

// The table the areas register together: every path once, every start-up screen and the
// screens outside the rule present, each with a QML file the module holds.
TEST(AppRouter, AreasRegisterEveryScreenOnceWithItsQmlFile)
{
    AppRouterSetup setup;
    ManualShellState &state = setup.state;
    AppRouter &app = setup.app;

    QStringList paths;
    QStringList names;
    for (const RouteDefinition &route : app.router().routes()) {
        paths << route.path;
        names << route.name;
        EXPECT_EQ(route.component.scheme(), QStringLiteral("qrc")) << route.path.toStdString();
        // QFile does not take qrc URLs but knows the same resource under a leading colon, so
        // "qrc:/x.qml" is looked up as ":/x.qml".
        EXPECT_TRUE(QFile::exists(QLatin1Char(':') + route.component.path())) << route.component.toString().toStdString();
    }
    // removeDuplicates() returns how many entries it took out, so 0 means that the list had no
    // repeats.
    EXPECT_EQ(paths.removeDuplicates(), 0) << paths.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(names.removeDuplicates(), 0) << names.join(QLatin1Char(' ')).toStdString();
    QStringList expected = routes::startUp;
    expected << routes::home << routes::demo;
    for (const QString &path : expected)
        EXPECT_TRUE(paths.contains(path)) << path.toStdString();
}

TEST(AppRouter, InitialLocationIsSplashUnlessThePlatformNamesARoute)
{
    // The first argument is the program name and names no route.
    EXPECT_EQ(initialLocation({QStringLiteral("Plumquill")}), QStringLiteral("/splash"));
    // A bare "/" counts as no request, so the app still begins with the splash.
    EXPECT_EQ(initialLocation({QStringLiteral("Plumquill"), QStringLiteral("/")}), QStringLiteral("/splash"));
    EXPECT_EQ(initialLocation({QStringLiteral("Plumquill"), QStringLiteral("/continue-sign-in")}),
              QStringLiteral("/continue-sign-in"));
    EXPECT_EQ(initialLocation({QStringLiteral("Plumquill"), QStringLiteral("plumquill://continue-sign-in")}),
              QStringLiteral("/continue-sign-in"));
    EXPECT_EQ(initialLocation({QStringLiteral("Plumquill"), QStringLiteral("plumquill://")}), QStringLiteral("/splash"));
    EXPECT_EQ(initialLocation({QStringLiteral("Plumquill"), QStringLiteral("--demo")}), QStringLiteral("/demo"));
}

TEST(AppRouter, RouteLinksNameTheirPathOnly)
{
    // Query and fragment are cut off, so a code carried by a link does not become part of the
    // location.
    EXPECT_EQ(routeFromAppLink(QUrl(QStringLiteral("plumquill://continue-sign-in?code=x#y"))),
              QStringLiteral("/continue-sign-in"));
    EXPECT_EQ(routeFromAppLink(QUrl(QStringLiteral("plumquill://demo/"))), QStringLiteral("/demo"));
    // A different scheme is not a route link, even when it belongs to the app; the answer is
    // std::nullopt, not a default route.
    EXPECT_EQ(routeFromAppLink(QUrl(QStringLiteral("com.plumquill.app.picker://folder-picked?id=1"))), std::nullopt);
    EXPECT_EQ(routeFromAppLink(QUrl(QStringLiteral("https://example.com/demo"))), std::nullopt);
}

} // namespace
} // namespace pq
