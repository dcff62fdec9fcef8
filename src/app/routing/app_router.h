#pragma once
// The app's route table and router: the top-level screens, the redirect rule, the refresh on
// every change of the shell state, the redirect limit and the two navigation observers.
#include "base/clock.h"
#include "platform/router/router.h"

#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace pq {

class ErrorReportingClient;
class MessagePresenter;
class ProviderContainer;
class ScreenViewAnalytics;
class ShellState;
class ViewfinderHost;
struct ScreenContext;

struct ShellDependencies
{
    Clock &clock;
    // What the screens are made with (ScreenContext); the redirect reads the shell state.
    ProviderContainer &container;
    ShellState &state;
    MessagePresenter &messages;
    ErrorReportingClient &errorReporting;
    ScreenViewAnalytics &analytics;
    bool reducedMotion = false;
    QUrl privacyPage;
    std::function<void(const QUrl &)> openExternal;
};

// The route an application link names: "plumquill://continue-sign-in" → "/continue-sign-in".
// Only the path is kept; links of other schemes name no route.
std::optional<QString> routeFromAppLink(const QUrl &link);

// The first location: /splash when the platform starts the app at its default route "/",
// otherwise the platform's route (a route link, or a path argument such as "/continue-sign-in").
QString initialLocation(const QStringList &arguments);

class AppRouter
{
public:
    static constexpr int redirectLimit = 5;

    explicit AppRouter(ShellDependencies deps);
    ~AppRouter();

    Router &router() { return *_router; }
    // What every screen's controller is made with.
    ScreenContext screenContext();
    void start(const QString &initialLocation);
    // Pushes the diagnostics screen on top of the current one.
    void pushDiagnostics();

private:
    ShellDependencies _deps;
    std::unique_ptr<Router> _router;
    std::vector<std::unique_ptr<NavigationObserver>> _observers;
    std::shared_ptr<ViewfinderHost> _viewfinder;
};

} // namespace pq
