#pragma once
// The process-wide inputs every service is built from: build settings, network, clock, log,
// keychain, deep links, browser, error reporting and the folder dialog. Tests and child scopes
// override this one provider (or the services built on it); nothing else reads process-wide
// objects.
#include "core/app_config.h"
#include "platform/state/state.h"

#include <memory>

class QNetworkAccessManager;

namespace pq {

class BrowserHandOff;
class BrowserLauncher;
class Clock;
class DeepLinkReceiver;
class DiagnosticLog;
class ErrorReportingClient;
class FolderPicker;
class KeychainStore;

struct AppEnvironment
{
    AppConfig config;
    QNetworkAccessManager *network = nullptr;
    Clock *clock = nullptr;
    DiagnosticLog *log = nullptr;
    KeychainStore *keychain = nullptr;
    DeepLinkReceiver *links = nullptr;
    BrowserLauncher *browser = nullptr;
    // The same browser, with the address to open by hand when none could be started.
    BrowserHandOff *browserHandOff = nullptr;
    ErrorReportingClient *errorReporting = nullptr;
    // The window's folder dialog; none in runs without a window (pickFolder answers nothing).
    FolderPicker *folderPicker = nullptr;
};
using AppEnvironmentPtr = std::shared_ptr<const AppEnvironment>;

// The build settings and the process-wide platform objects. Defined by the composition root
// (process_environment.cpp), which owns those objects.
AppEnvironmentPtr buildAppEnvironment(Ref &ref);
inline const Provider<AppEnvironmentPtr> appEnvironmentProvider{"appEnvironmentProvider", {}, buildAppEnvironment};

} // namespace pq
