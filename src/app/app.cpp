#include "app.h"

#include "core/app_config.h"
#include "base/exceptions.h"
#include "ui/message_presenter.h"
#include "ui/qml_singletons.h"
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
#include "platform/window_geometry.h"
#include "services/ai/receipt_assistant_switch.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/diagnostics/diagnostic_report_service.h"
#include "routing/app_router.h"
#include "routing/navigation_observers.h"
#include "services/shell/shell_state.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QWindow>

void qml_register_types_Plumquill();

namespace pq {

namespace {
// A service the caller owns, handed to the container without giving it away.
template<typename T>
std::shared_ptr<T> unowned(T *object)
{
    return std::shared_ptr<T>(object, [](T *) {});
}
} // namespace

PlumquillApp::PlumquillApp(const AppConfig &config, CrashReporter &crashReporter)
    : PlumquillApp(config, &crashReporter, ShellServices{})
{
}

PlumquillApp::PlumquillApp(const AppConfig &config, CrashReporter *crashReporter, ShellServices services)
    : _config(config), _services(std::move(services)), _analytics(std::make_unique<NoopScreenViewAnalytics>())
{
    if (!_services.clock)
        _services.clock = &systemClock();
    // What the caller gives replaces the providers the router and the screens read.
    std::vector<Override> overrides;
    if (_services.state)
        overrides.push_back(shellStateProvider.overrideWithValue(unowned(_services.state)));
    if (_services.auth)
        overrides.push_back(authActionsProvider.overrideWithValue(unowned(_services.auth)));
    if (_services.workspace)
        overrides.push_back(workspaceActionsProvider.overrideWithValue(unowned(_services.workspace)));
    if (!_services.container) {
        // The root provider scope of the run, with the start-up's retry rule.
        _container = std::make_unique<ProviderContainer>(providerRetry, *_services.clock, std::move(overrides));
        _screens = _container.get();
    } else if (!overrides.empty()) {
        _container = std::make_unique<ProviderContainer>(*_services.container, std::move(overrides));
        _screens = _container.get();
    } else {
        _screens = _services.container;
    }
    _state = _screens->read(shellStateProvider);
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
        *_services.clock, *_screens, *_state, *_messages,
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
    _state.reset();
    _container.reset();
}

bool PlumquillApp::start()
{
    // The receipt assistant's switch and the crash-report consent come from small local
    // files: read them now, so no screen ever runs on their defaults first.
    _screens->read(receiptAssistantEnabledProvider);
    _screens->read(diagnosticsReportingEnabledProvider);
    bindQmlSingletons(*_engine, _appRouter->router(), *_messages);
    _appRouter->start(initialLocation(_services.arguments));
    // A route link arriving while the app runs (forwarded by a second instance) navigates there;
    // the redirect rule still decides what may be shown.
    Router *router = &_appRouter->router();
    QObject::connect(_services.links, &DeepLinkReceiver::linkReceived, router, [router](const QUrl &link) {
        if (const auto route = routeFromAppLink(link))
            router->go(*route);
    });
    if (!loadMainWindow(*_engine))
        return false;
    if (const std::optional<QString> documents = applicationDocumentsDirectory())
        keepWindowGeometry(qobject_cast<QWindow *>(_engine->rootObjects().constFirst()),
                           *documents + QStringLiteral("/window_geometry.json"));
    return true;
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
