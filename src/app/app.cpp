#include "app.h"

#include "core/app_config.h"
#include "base/exceptions.h"
#include "ui/message_presenter.h"
#include "ui/reduced_motion.h"
#include "crash_hooks.h"
#include "features/auth/google_auth_actions.h"
#include "platform/state/state.h"
#include "services/shell/provider_shell_state.h"
#include "platform/state/provider_retry.h"
#include "platform/clipboard.h"
#include "base/clock.h"
#include "platform/deep_links.h"
#include "platform/error_reporting_client.h"
#include "platform/router/router.h"
#include "routing/app_router.h"
#include "routing/navigation_observers.h"
#include "services/shell/shell_state.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QQmlContext>

void qml_register_types_Plumquill();

namespace pq {

struct PlumquillApp::Defaults
{
    explicit Defaults(ProviderContainer &container) : state(container), auth(container), workspace(container) {}
    ProviderShellState state;
    GoogleAuthActions auth;
    BootstrapWorkspaceActions workspace;
};

PlumquillApp::PlumquillApp(const AppConfig &config, CrashReporter &crashReporter)
    : PlumquillApp(config, &crashReporter, ShellServices{})
{
}

PlumquillApp::PlumquillApp(const AppConfig &config, CrashReporter *crashReporter, ShellServices services)
    : _config(config), _services(std::move(services)), _analytics(std::make_unique<NoopScreenViewAnalytics>())
{
    if (!_services.clock)
        _services.clock = &systemClock();
    if (!_services.state || !_services.auth || !_services.workspace) {
        // The root provider scope of the run, with the start-up's retry rule.
        if (!_services.container) {
            _container = std::make_unique<ProviderContainer>(providerRetry, *_services.clock);
            _services.container = _container.get();
        }
        _defaults = std::make_unique<Defaults>(*_services.container);
    }
    if (!_services.state)
        _services.state = &_defaults->state;
    if (!_services.auth)
        _services.auth = &_defaults->auth;
    if (!_services.workspace)
        _services.workspace = &_defaults->workspace;
    if (!_services.clipboard)
        _services.clipboard = &systemClipboard();
    if (!_services.errorReporting)
        _services.errorReporting = &ErrorReportingClient::instance();
    if (!_services.links)
        _services.links = &deepLinkReceiver();
    if (_services.arguments.isEmpty() && QCoreApplication::instance())
        _services.arguments = QCoreApplication::arguments();

    _messages = std::make_unique<MessagePresenter>(*_services.clock, *_services.clipboard);
    QUrl privacy;
    if (_config.pagesBase.isValid() && !_config.pagesBase.isEmpty()) {
        QString base = _config.pagesBase.toString();
        if (!base.endsWith(QLatin1Char('/')))
            base += QLatin1Char('/');
        privacy = QUrl(base + QStringLiteral("privacy.html"));
    }
    _appRouter = std::make_unique<AppRouter>(ShellDependencies{
        *_services.clock, *_services.state, *_services.auth, *_services.workspace, *_messages,
        *_services.errorReporting, *_analytics,
        _services.reducedMotion.value_or(reducedMotionRequested()), privacy,
        [](const QUrl &url) { QDesktopServices::openUrl(url); }});

    _engine = std::make_unique<QQmlApplicationEngine>();
    if (crashReporter)
        attachToolkitErrorHook(*_engine, *crashReporter);
}

PlumquillApp::~PlumquillApp()
{
    // The window goes first: its views hold the router's pages and controllers.
    _engine.reset();
    _appRouter.reset();
    _defaults.reset();
    _container.reset();
}

bool PlumquillApp::start()
{
    QQmlContext *context = _engine->rootContext();
    context->setContextProperty(QStringLiteral("router"), &_appRouter->router());
    context->setContextProperty(QStringLiteral("messages"), _messages.get());
    _appRouter->start(initialLocation(_services.arguments));
    // A route link arriving while the app runs (forwarded by a second instance) navigates there;
    // the redirect rule still decides what may be shown.
    Router *router = &_appRouter->router();
    QObject::connect(_services.links, &DeepLinkReceiver::linkReceived, router, [router](const QUrl &link) {
        if (const auto route = routeFromAppLink(link))
            router->go(*route);
    });
    return loadMainWindow(*_engine);
}

void registerAppQmlModule(QQmlEngine &engine)
{
    // The module lives in a static library: register its types explicitly, and make
    // "import Plumquill" resolve to the compiled-in qmldir.
    static const bool registered = [] {
        qml_register_types_Plumquill();
        return true;
    }();
    Q_UNUSED(registered);
    engine.addImportPath(QStringLiteral("qrc:/"));
}

bool loadMainWindow(QQmlApplicationEngine &engine)
{
    registerAppQmlModule(engine);
    engine.load(QUrl(QStringLiteral("qrc:/Plumquill/Main.qml")));
    return !engine.rootObjects().isEmpty();
}

} // namespace pq
