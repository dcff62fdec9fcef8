#pragma once
// The root view: the QML engine showing the application window, whose pages follow the router.
#include <QQmlApplicationEngine>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace pq {

struct AppConfig;
class AppRouter;
class AuthActions;
class Clipboard;
class Clock;
class CrashReporter;
class DeepLinkReceiver;
class ErrorReportingClient;
class MessagePresenter;
class ProviderContainer;
class ScreenViewAnalytics;
class ShellState;
class WorkspaceActions;

// What the shell runs on. By default the state and the actions come from the provider graph of
// a root container the app makes (retry rule of the start-up); tests pass their own container
// (with overrides) or replace the state and actions altogether: what is given here overrides
// the providers the screens read them from.
struct ShellServices
{
    ProviderContainer *container = nullptr;
    Clock *clock = nullptr;
    Clipboard *clipboard = nullptr;
    ShellState *state = nullptr;
    AuthActions *auth = nullptr;
    WorkspaceActions *workspace = nullptr;
    ErrorReportingClient *errorReporting = nullptr;
    DeepLinkReceiver *links = nullptr;   // route links received while running; default: the process's
    std::optional<bool> reducedMotion; // default: the desktop's setting
    QStringList arguments;             // the platform's route may be among them
};

class PlumquillApp
{
public:
    PlumquillApp(const AppConfig &config, CrashReporter &crashReporter);
    PlumquillApp(const AppConfig &config, CrashReporter *crashReporter, ShellServices services);
    ~PlumquillApp();

    // Loads the root window and shows the first location; false when the window could not be made.
    bool start();
    QQmlApplicationEngine &engine() { return *_engine; }
    AppRouter &appRouter() { return *_appRouter; }
    MessagePresenter &messages() { return *_messages; }
    ShellState &shellState() { return *_state; }
    // The container the screens are made with.
    ProviderContainer &container() { return *_screens; }

private:
    const AppConfig &_config;
    ShellServices _services;
    std::unique_ptr<ProviderContainer> _container;
    ProviderContainer *_screens = nullptr;
    std::shared_ptr<ShellState> _state;
    std::unique_ptr<ScreenViewAnalytics> _analytics;
    std::unique_ptr<MessagePresenter> _messages;
    std::unique_ptr<AppRouter> _appRouter;
    std::unique_ptr<QQmlApplicationEngine> _engine;
};

// Registers the app's QML module and loads Main.qml into the engine.
bool loadMainWindow(QQmlApplicationEngine &engine);
// Makes "import Plumquill" work in an engine (tests that load single files use it).
void registerAppQmlModule(QQmlEngine &engine);

} // namespace pq
