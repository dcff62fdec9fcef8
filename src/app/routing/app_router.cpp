/*
 * Builds the app's navigation: start arguments and application links become a first route, and one
 * Router receives the areas' screens, the redirect rule, the observers and the viewfinder's
 * context. A change of the shell state makes the router evaluate the redirect again, so the
 * current screen can follow sign-in and loading. Several callbacks handed out here point back into
 * the AppRouter, which is why its destructor takes things down in a fixed order. start() comes
 * after construction, when routes and redirect are in place.
 */
#include "routing/app_router.h"

#include "features/auth/auth_routes.h"
#include "features/capture/camera_capture.h"
#include "features/clear_spreadsheet/clear_spreadsheet_routes.h"
#include "features/cashbook/cashbook_routes.h"
#include "features/bulk_ocr/bulk_ocr_routes.h"
#include "features/demo/demo_routes.h"
#include "features/diagnostics/diagnostics_routes.h"
#include "features/email/email_routes.h"
#include "features/home/home_routes.h"
#include "features/invoices/invoice_editor_routes.h"
#include "features/invoices/invoices_routes.h"
#include "features/onboarding/onboarding_routes.h"
#include "features/processing/processing_routes.h"
#include "features/logbook/logbook_routes.h"
#include "features/rubbish/rubbish_routes.h"
#include "features/share/share_routes.h"
#include "features/settings/settings_routes.h"
#include "features/splash/splash_routes.h"
#include "features/workspace_error/workspace_error_routes.h"
#include "platform/deep_links.h"
#include "platform/error_reporting_client.h"
#include "routing/app_redirect.h"
#include "routing/navigation_observers.h"
#include "services/shell/shell_state.h"
#include "ui/screen_component.h"
#include "ui/screen_controller.h"

namespace pq {

std::optional<QString> routeFromAppLink(const QUrl &link)
{
    if (!link.isValid() || link.scheme() != QLatin1String(appLinkScheme))
        return std::nullopt;
    QString path = QLatin1Char('/') + link.host() + link.path();
    // A trailing slash would make a different path, so "/continue-sign-in/" loses it; the size
    // test keeps a lone "/" from becoming empty.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString initialLocation(const QStringList &arguments)
{
    // Starts at 1 to skip the program name. The first argument that gives a route wins, so --demo
    // counts only when no route stands before it; arguments that are neither are passed over.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"--demo")
            return routes::demo;
        QString route = argument;
        // A plain path has no scheme, so it fails this test and is kept as it was given.
        if (const auto linked = routeFromAppLink(QUrl(argument)))
            route = *linked;
        if (route.startsWith(QLatin1Char('/')) && route != routes::home)
            return route;
    }
    return routes::splash;
}

AppRouter::AppRouter(ShellDependencies deps) : _deps(std::move(deps)), _router(std::make_unique<Router>())
{
    ShellDependencies &d = _deps;
    Router &router = *_router;
    const ScreenContext context = screenContext();
    const auto signInLinks = [this] {
        SignInController::Links links;
        links.openExternal = _deps.openExternal;
        links.privacyPage = _deps.privacyPage;
        links.viewDiagnostics = [this] { pushDiagnostics(); };
        return links;
    };

    // Each area registers its own screens.
    registerSplashRoutes(router, context);
    registerAuthRoutes(router, context, signInLinks);
    registerOnboardingRoutes(router, context);
    registerHomeRoutes(router, context);
    registerSettingsRoutes(router, context);
    registerDemoRoutes(router, context);
    registerEmailRoutes(router, context);
    registerWorkspaceErrorRoutes(router, context);
    registerProcessingRoutes(router, context);
    registerCashbookRoutes(router, context);
    registerBulkOcrRoutes(router, context);
    registerShareRoutes(router, context);
    registerRubbishRoutes(router, context);
    registerInvoicesRoutes(router, context);
    registerClearSpreadsheetRoutes(router, context);
    registerLogbookRoutes(router, context);
    registerDiagnosticsRoutes(router, context);
    registerInvoiceEditorRoutes(router, context);
    router.setNotFoundRoute({QString(), QStringLiteral("NotFoundScreen"),
                             screenComponent(QStringLiteral("routing/NotFoundScreen.qml")), {}});
    router.setRedirectErrorRoute({QString(), QStringLiteral("RedirectErrorScreen"),
                                  screenComponent(QStringLiteral("routing/RedirectErrorScreen.qml")), {}});
    router.setRedirectLimit(redirectLimit);
    // d names the member _deps, not the constructor's parameter, so the reference stays good for
    // as long as this object lives.
    router.setRedirect([&d](const QString &matched) { return _redirect(d.state, matched); });

    // Analytics screen views first, then the error reporter's navigation breadcrumbs.
    _observers.push_back(std::make_unique<AnalyticsNavigationObserver>(d.analytics));
    _observers.push_back(std::make_unique<BreadcrumbNavigationObserver>(d.errorReporting));
    // The router gets bare pointers; _observers keeps the ownership and so has to outlast the
    // router.
    for (const auto &observer : _observers)
        router.addObserver(observer.get());

    // The refresh notifier: any change of the splash flag, the sign-in state, the workspace or
    // the region configuration evaluates the redirect again (coalesced per turn).
    QObject::connect(&d.state, &ShellState::changed, &router, &Router::refresh);

    // The camera's photo source shows its viewfinder on these screens.
    _viewfinder = d.container.read(viewfinderHostProvider);
    // The context is made anew at each call and refers to *_router, so the host must be detached
    // before the router goes.
    _viewfinder->attach([this] { return screenContext(); });
}

// Detaching comes first because the viewfinder host is shared and may outlive this object, while
// its callback uses this object and its router.
AppRouter::~AppRouter()
{
    _viewfinder->detach();
    // Pages (and their controllers) go before the observers they report to.
    _router.reset();
}

ScreenContext AppRouter::screenContext()
{
    return ScreenContext{_deps.container, _deps.messages, *_router, _deps.reducedMotion};
}

void AppRouter::start(const QString &location)
{
    _router->start(location);
}

void AppRouter::pushDiagnostics()
{
    _router->pushRoute(routes::diagnostics);
}

} // namespace pq
