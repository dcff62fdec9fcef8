#include "test_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>

namespace pq::test {

namespace {
QTemporaryDir *&rootDir()
{
    static QTemporaryDir *dir = nullptr;
    return dir;
}
} // namespace

void prepareTestEnvironment()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/plumquill-test-XXXXXX"));
    rootDir() = &dir;
    const QString root = dir.path();
    QDir(root).mkpath(QStringLiteral("data"));
    QDir(root).mkpath(QStringLiteral("config"));
    QDir(root).mkpath(QStringLiteral("cache"));
    QDir(root).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/runtime")).toUtf8());
    // Tests never talk to the developer's session bus or keyring.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QCoreApplication::setApplicationName(QStringLiteral("Plumquill"));
}

QString testRootDirectory()
{
    return rootDir() ? rootDir()->path() : QString();
}

QString testAppDataDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace pq::test
