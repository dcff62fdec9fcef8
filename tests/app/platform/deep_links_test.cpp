/*
 * Tests how app links reach a receiver, how a second start passes its link to the first, and where
 * the socket between them lies. An accepted link is signalled and remembered; claim() returns true
 * when this start becomes the running instance, and false when another one has taken the link. The
 * hand-over test needs a real second process, so it starts this same test binary again with a
 * filter that picks one disabled helper test, and passes the server name through the environment.
 * The later tests work on temporary folders with set permissions.
 */
#include "platform/deep_links.h"

#include "wait_for.h"

#include <QProcess>
#include <QSignalSpy>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace pq {

TEST(DeepLinks, OnlyAppSchemesAreDelivered)
{
    DeepLinkReceiver receiver;
    QSignalSpy spy(&receiver, &DeepLinkReceiver::linkReceived);
    receiver.deliver(QUrl("https://example.com/x"));
    receiver.deliver(QUrl("file:///etc/passwd"));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(receiver.latestLink());
    // Both the picker scheme and the plain one count as the app's own, so these two are the only
    // links that reach the spy.
    receiver.deliver(QUrl("com.plumquill.app.picker://folder-picked?id=a&name=b&state=n"));
    receiver.deliver(QUrl("plumquill://continue-sign-in"));
    EXPECT_EQ(spy.count(), 2);
    // A later link replaces the remembered one.
    EXPECT_EQ(receiver.latestLink(), QUrl("plumquill://continue-sign-in"));
}

TEST(DeepLinks, FindsTheLinkAmongArguments)
{
    EXPECT_EQ(appLinkFromArguments({"Plumquill", "--verbose", "plumquill://continue-sign-in"}),
              QUrl("plumquill://continue-sign-in"));
    EXPECT_FALSE(appLinkFromArguments({"Plumquill", "https://example.com"}));
}

TEST(SingleInstance, SecondStartHandsItsLinkToTheRunningOne)
{
    // A random name keeps the test apart from a running app and from other test runs on the same
    // machine.
    const QString name = QStringLiteral("plumquill-test-") + QUuid::createUuid().toString(QUuid::Id128);
    DeepLinkReceiver first;
    SingleInstance running(first, name);
    // The claim has to come before the child starts. Otherwise the child would find nobody
    // listening and become the running instance itself.
    ASSERT_TRUE(running.claim(std::nullopt));
    QSignalSpy spy(&first, &DeepLinkReceiver::linkReceived);

    // The second start runs in another process, as the desktop would start it.
    QProcess second;
    second.setProcessEnvironment([&] {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("PLUMQUILL_TEST_INSTANCE_NAME", name);
        return env;
    }());
    // The filter selects the helper alone, and the second flag is needed because gtest otherwise
    // leaves out tests whose name starts with DISABLED_.
    second.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=SingleInstance.DISABLED_HelperSecondProcess", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(test::waitUntil([&] { return spy.count() == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(spy.first().first().toUrl(), QUrl("com.plumquill.app.picker://folder-picked?id=abc&state=n1"));
    ASSERT_TRUE(test::waitUntil([&] { return second.state() == QProcess::NotRunning; }, std::chrono::seconds(10)));
    // The exit code carries the helper's own expectation back. A skipped helper would also exit
    // with 0, but then the signal awaited above would never have come.
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardOutput().toStdString();
}

// Runs only inside the child process started above.
TEST(SingleInstance, DISABLED_HelperSecondProcess)
{
    const QString name = qEnvironmentVariable("PLUMQUILL_TEST_INSTANCE_NAME");
    // Without the name there is no parent waiting, as when somebody runs all disabled tests by
    // hand.
    if (name.isEmpty())
        GTEST_SKIP();
    DeepLinkReceiver receiver;
    SingleInstance instance(receiver, name);
    EXPECT_FALSE(instance.claim(QUrl("com.plumquill.app.picker://folder-picked?id=abc&state=n1")));
}

TEST(SingleInstance, StaleSocketFromACrashedRunIsReplaced)
{
    const QString name = QStringLiteral("plumquill-test-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        DeepLinkReceiver r;
        SingleInstance crashed(r, name);
        ASSERT_TRUE(crashed.claim(std::nullopt));
    } // the server is gone; a fresh start must claim again
    DeepLinkReceiver receiver;
    SingleInstance next(receiver, name);
    EXPECT_TRUE(next.claim(std::nullopt));
}

TEST(SingleInstance, TheSocketLiesInAFolderOnlyThisUserCanWriteTo)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // The permissions are set after the folder is made, because the mode mkpath() gives depends on
    // the umask.
    const auto folderAt = [&](const QString &name, QFile::Permissions permissions) {
        const QString path = temp.filePath(name);
        QDir().mkpath(path);
        QFile::setPermissions(path, permissions);
        return path;
    };
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QString privateRuntime = folderAt("runtime", ownerOnly);
    const QString openRuntime = folderAt("open", ownerOnly | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    // For user id 1000 this is shared/plumquill-1000. Only its parent is made here; the folder
    // itself has to come from privateSocketFolder().
    const QString fallback = temp.filePath(QStringLiteral("shared/plumquill-%1").arg(::getuid()));
    QDir().mkpath(temp.filePath("shared"));

    struct Case
    {
        const char *name;
        QString runtime;
        std::optional<QString> folder;
    };
    // The first case that falls back creates the fallback folder, and the two after it must accept
    // the one already there.
    const QList<Case> cases{
        {"a private runtime folder", privateRuntime, privateRuntime},
        {"a runtime folder others may write to", openRuntime, fallback},
        {"no runtime folder", QString(), fallback},
        {"a relative runtime folder", QStringLiteral("runtime"), fallback},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SingleInstance::privateSocketFolder(c.runtime, temp.filePath("shared")), c.folder);
        struct stat info {};
        // lstat() does not follow links, so a link in the folder's place would be seen as a link
        // and not as its target.
        ASSERT_EQ(::lstat(QFile::encodeName(*c.folder).constData(), &info), 0);
        // The mask drops the file type bits and leaves the permissions, which must be exactly
        // those of the owner.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, ::getuid());
    }

    // The fallback name already taken by a link, or by a folder others may enter: not used.
    QDir(fallback).removeRecursively();
    ASSERT_TRUE(QFile::link(openRuntime, fallback));
    EXPECT_EQ(SingleInstance::privateSocketFolder(QString(), temp.filePath("shared")), std::nullopt);
    // This removes the link, not the folder it points to, and so frees the name for the next case.
    QFile::remove(fallback);
    // The mode is 0701: others can neither list nor write, yet the right to enter is enough for a
    // refusal.
    folderAt(QStringLiteral("shared/plumquill-%1").arg(::getuid()), ownerOnly | QFile::ExeOther);
    EXPECT_EQ(SingleInstance::privateSocketFolder(QString(), temp.filePath("shared")), std::nullopt);

    // What the app uses by default.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", privateRuntime.toUtf8());
    const QString name = SingleInstance::defaultServerName();
    qputenv("XDG_RUNTIME_DIR", saved);
    // The slash is part of the check, so that a sibling folder whose name merely begins the same
    // way does not pass.
    EXPECT_TRUE(name.startsWith(privateRuntime + QLatin1Char('/'))) << name.toStdString();
}

// Another account (here "nobody", which only a root test run can become) listening where the
// instance's socket would be: it is not the running instance, gets no link, and this start runs.
TEST(SingleInstance, AListenerOfAnotherUserGetsNoLink)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "becoming another user needs root";
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // QTemporaryDir makes its folder for the owner alone; the other user needs write access to
    // create a socket in it.
    QFile::setPermissions(temp.path(), QFile::Permissions(0x7777));
    const QString path = temp.filePath(QStringLiteral("instance.socket"));
    QProcess other;
    // This runs in the child between fork and exec. The group goes first, since after setuid() the
    // process may no longer change it. _exit() skips the exit handlers copied from the parent.
    other.setChildProcessModifier([] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
    });
    // "listening" is printed only after listen(), so reading that line means a connection can
    // succeed. An instance that connects and closes gives an empty "got", and one that stays
    // silent gives "got nothing" after five seconds.
    const QString script = QStringLiteral(
        "import socket, sys\n"
        "s = socket.socket(socket.AF_UNIX)\n"
        "s.bind(sys.argv[1])\n"
        "import os; os.chmod(sys.argv[1], 0o777)\n"
        "s.listen(1)\n"
        "print('listening', flush=True)\n"
        "c, _ = s.accept()\n"
        "c.settimeout(5)\n"
        "try:\n"
        "    print('got', c.recv(4096), flush=True)\n"
        "except OSError:\n"
        "    print('got nothing', flush=True)\n");
    other.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    // Stopping on an ended process too lets a missing or failing interpreter show its error output
    // at once, without using up the ten seconds.
    ASSERT_TRUE(test::waitUntil([&] { return other.canReadLine() || other.state() == QProcess::NotRunning; },
                                std::chrono::seconds(10)));
    ASSERT_EQ(other.readLine().trimmed(), "listening") << other.readAllStandardError().toStdString();

    DeepLinkReceiver receiver;
    SingleInstance instance(receiver, path);
    EXPECT_TRUE(instance.claim(QUrl("plumquill://continue-sign-in")));
    // accept() has no timeout, so the script ending normally also shows that the instance did
    // connect before it turned away.
    ASSERT_TRUE(test::waitUntil([&] { return other.state() == QProcess::NotRunning; }, std::chrono::seconds(10)));
    const QByteArray heard = other.readAll();
    EXPECT_FALSE(heard.contains("continue-sign-in")) << heard.toStdString();
}

} // namespace pq
