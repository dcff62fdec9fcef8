#pragma once
// The root view: the QML engine showing the application window.
#include <QQmlApplicationEngine>

#include <memory>

namespace pq {

struct AppConfig;
class CrashReporter;

class PlumquillApp
{
public:
    PlumquillApp(const AppConfig &config, CrashReporter &crashReporter);
    ~PlumquillApp();
    // Loads the root window; false when it could not be created.
    bool start();
    QQmlApplicationEngine &engine() { return *_engine; }

private:
    const AppConfig &_config;
    CrashReporter &_crashReporter;
    std::unique_ptr<QQmlApplicationEngine> _engine;
};

// Registers the app's QML module and loads Main.qml into the engine.
bool loadMainWindow(QQmlApplicationEngine &engine);

} // namespace pq
