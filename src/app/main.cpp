#include "main.h"

#include "app.h"
#include "core/app_config.h"
#include "base/error_info.h"
#include "base/run_detached.h"
#include "crash_hooks.h"
#include "platform/deep_links.h"
#include "platform/error_reporting_client.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/diagnostics/diagnostic_report_service.h"
#include "ui/app_theme.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace pq {

namespace {

// Exceptions escaping an event handler would otherwise terminate the process without a trace.
class PlumquillApplication final : public QGuiApplication
{
public:
    using QGuiApplication::QGuiApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QGuiApplication::notify(receiver, event);
        } catch (...) {
            reportUncaughtError(std::current_exception());
            return false;
        }
    }
};

} // namespace

int appMain(int &argc, char **argv)
{
    // The UI binding first: the log's directory and every plugin call need the application.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QCoreApplication::setApplicationName(QStringLiteral("Plumquill"));
    PlumquillApplication application(argc, argv);
    preferColourEmoji();
    const AppConfig &config = AppConfig::fromBuildSettings();
    QCoreApplication::setApplicationVersion(config.versionLabel);

    diagnosticLog().log(QStringLiteral("App started: version ") + config.versionLabel);

    static DiagnosticReportService reports(diagnosticLog(), ErrorReportingClient::instance());
    static CrashReporter crashReporter(diagnosticLog(), diagnosticsReportingPreferenceStore(), reports, systemClock(),
                                       flushDiagnosticLog);
    installCrashHooks(crashReporter);

    ErrorReportingClient::instance().init(config.errorReportingDsn, config.versionLabel);

    // A second start hands its link (if any) to the running instance and ends here.
    const std::optional<QUrl> startLink = appLinkFromArguments(QCoreApplication::arguments());
    static SingleInstance instance(deepLinkReceiver());
    if (!instance.claim(startLink))
        return 0;
    if (startLink)
        deepLinkReceiver().deliver(*startLink);

    PlumquillApp root(config, crashReporter);
    if (!root.start())
        return 1;

    // Scripted runs and the launch test check what the user would see.
    if (qEnvironmentVariableIsSet("PLUMQUILL_PRINT_WINDOW_TITLE")) {
        QTimer::singleShot(500, &application, [] {
            for (QWindow *window : QGuiApplication::topLevelWindows())
                if (window->isVisible())
                    std::printf("Window: %s\n", qPrintable(window->title()));
            std::fflush(stdout);
        });
    }
    // --smoke-test: once the window shows, close it; the last-window rule then ends the run with 0.
    if (QCoreApplication::arguments().contains(QStringLiteral("--smoke-test"))) {
        QTimer::singleShot(0, &application, [] {
            for (QWindow *window : QGuiApplication::topLevelWindows()) {
                if (!window->isVisible())
                    continue;
                std::printf("Smoke test: window \"%s\" shown\n", qPrintable(window->title()));
                std::fflush(stdout);
                window->close();
            }
        });
    }
    // Lets scripted runs and smoke checks end the app on their own.
    const int quitAfter = qEnvironmentVariableIntValue("PLUMQUILL_QUIT_AFTER_MS");
    if (quitAfter > 0)
        QTimer::singleShot(quitAfter, &application, &QCoreApplication::quit);
    const int code = application.exec();
    // Renders and decodes still running on the pool draw with fonts and images that need the
    // application object: let them end before it goes, or quitting mid-render aborts.
    QThreadPool::globalInstance()->waitForDone();
    return code;
}

} // namespace pq
