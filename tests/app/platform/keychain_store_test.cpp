#include "platform/keychain_store.h"

#include "wait_for.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace pq {

namespace {

// The Secret Service cases run in a child process of this test binary: one inside a private
// D-Bus session with an unlocked throw-away keyring, one with no session bus at all. Neither
// touches the developer's own keyring.
constexpr const char *childVariable = "PQ_KEYCHAIN_CHILD";

bool isChild(const char *role)
{
    return qEnvironmentVariable(childVariable) == QLatin1String(role);
}

struct ChildResult
{
    int exitCode = -1;
    QString output;
};

ChildResult runChild(const QString &testName, const char *role, QStringList wrapper, QProcessEnvironment env)
{
    env.insert(QString::fromLatin1(childVariable), QString::fromLatin1(role));
    QStringList arguments = wrapper;
    arguments << QCoreApplication::applicationFilePath()
              << QStringLiteral("--gtest_filter=KeychainStoreChild.%1").arg(testName);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(arguments.takeFirst(), arguments);
    // Generous: the child starts a bus and a keyring daemon, which a loaded machine makes slow.
    if (!process.waitForFinished(240000))
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}

// Waits on real external processes (the bus, the keyring daemon): generous, as a loaded
// machine may take long to start them; a healthy run needs a fraction of a second.
constexpr std::chrono::seconds daemonStartLimit{60};
constexpr std::chrono::seconds keyringCallLimit{60};

bool defaultCollectionIsUnlocked()
{
    const QString service = QStringLiteral("org.freedesktop.secrets");
    QDBusInterface secrets(service, QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"), QDBusConnection::sessionBus());
    const QDBusReply<QDBusObjectPath> alias = secrets.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    if (!alias.isValid() || alias.value().path() == QLatin1String("/"))
        return false;
    QDBusInterface properties(service, alias.value().path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                              QDBusConnection::sessionBus());
    const QDBusReply<QDBusVariant> locked = properties.call(
        QStringLiteral("Get"), QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked"));
    return locked.isValid() && !locked.value().variant().toBool();
}

} // namespace

TEST(InMemoryKeychainStore, NoEntryAndUnavailableAreDifferentAnswers)
{
    InMemoryKeychainStore store;
    EXPECT_EQ(test::waitFor(store.read("k")), std::nullopt);
    test::waitFor(store.write("k", "v1"));
    test::waitFor(store.write("k", "v2"));
    EXPECT_EQ(test::waitFor(store.read("k")), std::optional<QString>("v2"));
    test::waitFor(store.remove("k"));
    test::waitFor(store.remove("k"));
    EXPECT_EQ(test::waitFor(store.read("k")), std::nullopt);

    store.setUnavailable(QStringLiteral("locked"));
    EXPECT_THROW(test::waitFor(store.read("k")), KeychainUnavailableException);
    EXPECT_THROW(test::waitFor(store.write("k", "v")), KeychainUnavailableException);
    EXPECT_EQ(store.peek("k"), std::nullopt);
}

TEST(SecretServiceKeychainStore, RoundTripInAPrivateUnlockedKeyring)
{
    const QString session = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (session.isEmpty() || keyring.isEmpty())
        GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
    const QString script = QStringLiteral(
        "scratch=\"$(mktemp -d)\"; "
        "export HOME=\"$scratch\" XDG_DATA_HOME=\"$scratch/.local/share\" XDG_RUNTIME_DIR=\"$scratch/run\"; "
        "mkdir -m 700 \"$scratch/run\"; "
        "printf %s test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null; "
        "export PQ_PRIVATE_SESSION_BUS=\"$DBUS_SESSION_BUS_ADDRESS\"; "
        "status=0; \"$@\" || status=$?; rm -rf \"$scratch\"; exit $status");
    const ChildResult result = runChild(QStringLiteral("RoundTrip"), "roundtrip",
                                        {session, QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-eu"),
                                         QStringLiteral("-c"), script, QStringLiteral("sh")},
                                        QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << result.output.toStdString();
}

TEST(SecretServiceKeychainStore, NoSessionBusIsUnavailableNotNoEntry)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The bus is also looked for at $XDG_RUNTIME_DIR/bus: point it at an empty directory.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/nonexistent-runtime-dir"));
    const ChildResult result = runChild(QStringLiteral("Unavailable"), "unavailable", {}, env);
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << result.output.toStdString();
}

TEST(KeychainStoreChild, RoundTrip)
{
    if (!isChild("roundtrip"))
        GTEST_SKIP() << "runs only inside the private keyring session";
    // The test main drops the session bus so plain tests never reach a real keyring; this child
    // runs inside its own throw-away session and uses that one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", qgetenv("PQ_PRIVATE_SESSION_BUS"));
    // The unlocked daemon registers its bus name shortly after `--unlock` returns; asking the
    // keyring before that would have the bus start a second, locked daemon.
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    ASSERT_NE(bus, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value(); },
                                daemonStartLimit))
        << "the keyring daemon never appeared on the private bus";
    // A write before the unlocked login keyring is the default collection would make the
    // daemon prompt for a new keyring, and no prompter can run here.
    ASSERT_TRUE(test::waitUntil(defaultCollectionIsUnlocked, daemonStartLimit))
        << "the keyring daemon never offered an unlocked default collection";
    SecretServiceKeychainStore store(QStringLiteral("PlumquillTest"));
    EXPECT_EQ(test::waitFor(store.read("google_oauth_refresh_token"), keyringCallLimit), std::nullopt);
    test::waitFor(store.write("google_oauth_refresh_token", "refresh-1"), keyringCallLimit);
    test::waitFor(store.write("google_oauth_refresh_token", "refresh-2"), keyringCallLimit);
    EXPECT_EQ(test::waitFor(store.read("google_oauth_refresh_token"), keyringCallLimit),
              std::optional<QString>("refresh-2"));
    test::waitFor(store.remove("google_oauth_refresh_token"), keyringCallLimit);
    EXPECT_EQ(test::waitFor(store.read("google_oauth_refresh_token"), keyringCallLimit), std::nullopt);
    EXPECT_NO_THROW(test::waitFor(store.remove("google_oauth_refresh_token"), keyringCallLimit));
}

TEST(KeychainStoreChild, Unavailable)
{
    if (!isChild("unavailable"))
        GTEST_SKIP() << "runs only in a child without a session bus";
    SecretServiceKeychainStore store(QStringLiteral("PlumquillTest"));
    try {
        test::waitFor(store.read("google_oauth_refresh_token"));
        FAIL() << "a read without a keyring must not look like a missing entry";
    } catch (const KeychainUnavailableException &e) {
        EXPECT_TRUE(e.message().startsWith("Secure storage is unavailable")) << e.message().toStdString();
    }
    EXPECT_THROW(test::waitFor(store.write("google_oauth_refresh_token", "secret")), KeychainUnavailableException);
}

} // namespace pq
