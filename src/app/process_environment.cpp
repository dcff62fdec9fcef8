// The process-wide objects, owned by the composition root: the diagnostic log (its lines also
// error-reporting breadcrumbs) and the environment every service is built from.
#include "base/clock.h"
#include "platform/deep_links.h"
#include "platform/error_reporting_client.h"
#include "platform/folder_picker.h"
#include "platform/keychain_store.h"
#include "platform/message_channels.h"
#include "platform/browser_hand_off.h"
#include "platform/oauth_loopback_flow.h"
#include "services/app_environment.h"
#include "services/diagnostics/diagnostic_log.h"

#include <QNetworkAccessManager>

namespace pq {

namespace {
BreadcrumbDiagnosticLog &processLog()
{
    static BreadcrumbDiagnosticLog log(
        std::make_unique<FileDiagnosticLog>(
            applicationDocumentsDirectory, systemClock(),
            [](QString path) -> QCoro::Task<bool> {
                co_return co_await diagnosticsChannel().shareLog(std::move(path));
            }),
        [](const QString &line) {
            ErrorReportingClient::instance().addBreadcrumb(QStringLiteral("diagnostic_log"), line);
        });
    return log;
}
} // namespace

DiagnosticLog &diagnosticLog()
{
    return processLog();
}

void flushDiagnosticLog()
{
    static_cast<FileDiagnosticLog &>(processLog().inner()).flushPending();
}

AppEnvironmentPtr buildAppEnvironment(Ref &)
{
    // One of each per process, made on the main thread at first use.
    static QNetworkAccessManager network;
    static SecretServiceKeychainStore keychain;
    static DesktopBrowserLauncher desktopBrowser;
    static BrowserHandOff browser(desktopBrowser);
    auto environment = std::make_shared<AppEnvironment>();
    environment->config = AppConfig::fromBuildSettings();
    environment->network = &network;
    environment->clock = &systemClock();
    environment->log = &diagnosticLog();
    environment->keychain = &keychain;
    environment->links = &deepLinkReceiver();
    environment->browser = &browser;
    environment->browserHandOff = &browser;
    environment->errorReporting = &ErrorReportingClient::instance();
    environment->folderPicker = &folderPicker();
    return environment;
}

} // namespace pq
