#include "app.h"

#include "core/app_config.h"
#include "crash_hooks.h"

#include <QQmlContext>

void qml_register_types_Plumquill();

namespace pq {

PlumquillApp::PlumquillApp(const AppConfig &config, CrashReporter &crashReporter)
    : _config(config), _crashReporter(crashReporter), _engine(std::make_unique<QQmlApplicationEngine>())
{
    attachToolkitErrorHook(*_engine, _crashReporter);
}

PlumquillApp::~PlumquillApp() = default;

bool PlumquillApp::start()
{
    return loadMainWindow(*_engine);
}

bool loadMainWindow(QQmlApplicationEngine &engine)
{
    // The module lives in a static library: register its types explicitly, and make
    // "import Plumquill" resolve to the compiled-in qmldir.
    static const bool registered = [] {
        qml_register_types_Plumquill();
        return true;
    }();
    Q_UNUSED(registered);
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Plumquill/Main.qml")));
    return !engine.rootObjects().isEmpty();
}

} // namespace pq
