// The installer over real https on loopback, with real unzip and real trees in a temporary
// folder: the happy path, every refusal leaving the installed tree byte-identical, the swap's
// failures, the install-root guard and a stalled download.
#include "services/app_update/app_update_installer.h"

#include "base/exceptions.h"
#include "services/app_update/app_update_checker.h"
#include "services/app_update/update_http.h"
#include "manual_clock.h"
#include "recording_log.h"
#include "update_test_kit.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace pq {
namespace {

using namespace std::chrono_literals;
using test::ZipEntry;

class AppUpdateInstallerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(site.isReady()) << "the test certificate could not be made";
        QDir(temp.path()).mkpath(QStringLiteral("home"));
        QDir(temp.path()).mkpath(QStringLiteral("tmp"));
        QDir(temp.path()).mkpath(QStringLiteral("opt"));
        test::writeEntries(opt(), test::bundleEntries(QStringLiteral("Plumquill.app"), "old"));
        installed = test::treeSnapshot(root());
        ASSERT_FALSE(installed.isEmpty());

        hooks.executablePath = root() + QStringLiteral("/usr/bin/Plumquill");
        hooks.homePath = temp.filePath(QStringLiteral("home"));
        hooks.temporaryFolder = temp.filePath(QStringLiteral("tmp"));
        hooks.processId = 4242;
        hooks.swapCalls = TreeSwapCalls::real();
        hooks.startDetached = [this](const QString &program, const QStringList &arguments) {
            started.append(QStringList{program} + arguments);
            return startSucceeds;
        };
        hooks.quit = [this] { ++quits; };
    }

    QString opt() const { return temp.filePath(QStringLiteral("opt")); }
    QString root() const { return temp.filePath(QStringLiteral("opt/Plumquill.app")); }

    std::optional<AppUpdateInfo> offer()
    {
        AppUpdateChecker checker(network, clock, log, site.settings(test::ownTestCommit), site.tls());
        return test::waitFor(checker.checkForUpdate());
    }

    // Installs what the site offers; the failure's message, or "" on success.
    QString install(std::optional<AppUpdateInfo> update = std::nullopt)
    {
        if (!update)
            update = offer();
        if (!update)
            return QStringLiteral("(no offer)");
        BundleUpdateInstaller installer(clock, log, site.settings(test::ownTestCommit), site.tls(), hooks);
        try {
            test::waitFor(installer.downloadAndInstallUpdate(*update, [this](qint64 received, std::optional<qint64> total) {
                progress.append(std::make_pair(received, total));
            }));
            return {};
        } catch (const StateError &error) {
            return error.message();
        }
    }

    // Only the installed bundle is left beside it: no staging folder, no half-moved tree.
    QStringList besideRoot() const
    {
        return QDir(opt()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // An unzip that then writes the bytes it left in the folder it unpacked to ($4) into
    // measured(), as counted by the shell command `measure`, and how unzip ended into ended().
    QString measuringUnzip(const QString &measure = QStringLiteral("du -sb --apparent-size \"$4\" | cut -f1"))
    {
        const QString program = temp.filePath(QStringLiteral("measuring-unzip"));
        QFile script(program);
        if (!script.open(QIODevice::WriteOnly))
            return {};
        script.write(QStringLiteral("#!/bin/sh\n/usr/bin/unzip \"$@\"; rc=$?\n"
                                    "if [ \"$1\" = -oq ]; then %1 > '%2'; echo $rc > '%3'; fi\n"
                                    "exit $rc\n").arg(measure, measured(), ended()).toUtf8());
        script.close();
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return program;
    }
    QString measured() const { return temp.filePath(QStringLiteral("measured")); }
    // The shell's status of the last unpacking unzip: its exit code, or 128 + the signal that ended it.
    QString ended() const { return temp.filePath(QStringLiteral("ended")); }
    // What the measuring unzip left unpacked; none when it did not unpack.
    std::optional<qint64> measuredBytes() const
    {
        QFile bytes(measured());
        if (!bytes.open(QIODevice::ReadOnly))
            return std::nullopt;
        return bytes.readAll().trimmed().toLongLong();
    }
    // 64 MiB of zeros that the listing gives as 4,096 bytes.
    static ZipEntry lyingSizeEntry()
    {
        ZipEntry entry = ZipEntry::file(QStringLiteral("Plumquill.app/usr/share/blob"), QByteArray(64 * 1024 * 1024, '\0'));
        entry.deflated = true;
        entry.listedSize = 4096;
        return entry;
    }

    QTemporaryDir temp;
    test::UpdateSite site{temp.path()};
    QNetworkAccessManager network;
    test::ManualClock clock;
    test::RecordingLog log;
    AppUpdateInstallerHooks hooks;
    QMap<QString, QByteArray> installed;
    QList<QStringList> started;
    bool startSucceeds = true;
    int quits = 0;
    QList<std::pair<qint64, std::optional<qint64>>> progress;
};

TEST_F(AppUpdateInstallerTest, ReplacesTheTreeAndRelaunchesWithWaitPid)
{
    const QList<ZipEntry> entries = test::bundleEntries(QStringLiteral("Plumquill.app"), "new");
    const QByteArray archive = test::zipArchive(entries);
    site.publish(test::newerTestCommit, archive);

    EXPECT_EQ(install(), QString());

    QTemporaryDir expected;
    test::writeEntries(expected.path(), entries);
    EXPECT_EQ(test::treeSnapshot(root()), test::treeSnapshot(expected.filePath(QStringLiteral("Plumquill.app"))));
    EXPECT_EQ(started, (QList<QStringList>{{root() + QStringLiteral("/usr/bin/Plumquill"), QStringLiteral("--wait-pid"),
                                            QStringLiteral("4242")}}));
    EXPECT_EQ(quits, 1);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), std::make_pair(qint64(0), std::optional<qint64>(archive.size())));
    EXPECT_EQ(progress.last(), std::make_pair(qint64(archive.size()), std::optional<qint64>(archive.size())));

    // The replaced tree waits beside the new one until the new instance removes it.
    EXPECT_EQ(besideRoot().size(), 2);
    EXPECT_EQ(removeReplacedTrees(root()), 1);
    EXPECT_EQ(besideRoot(), QStringList{QStringLiteral("Plumquill.app")});
    EXPECT_EQ(test::treeSnapshot(root()), test::treeSnapshot(expected.filePath(QStringLiteral("Plumquill.app"))));
}

// Entries are unpacked by name: a name holding wildcard characters is taken as itself (not
// also "abc" for "a[b]c"), and a folder without write rights still receives what goes in it.
TEST_F(AppUpdateInstallerTest, UnpacksNamesWithWildcardsAndReadOnlyFoldersWhole)
{
    const QString share = QStringLiteral("Plumquill.app/usr/share/");
    QList<ZipEntry> entries = test::bundleEntries(QStringLiteral("Plumquill.app"), "new");
    for (const char *name : {"a[b]c", "abc", "x*y", "q?r", "[x]", "caf\xc3\xa9 & co"})
        entries.append(ZipEntry::file(share + QString::fromUtf8(name), QByteArray("is ") + name));
    entries.append({share + QStringLiteral("locked/"), {}, 040555u});
    entries.append(ZipEntry::folder(share + QStringLiteral("locked/inner")));
    entries.append(ZipEntry::file(share + QStringLiteral("locked/inner/f"), "inside"));
    entries.append(ZipEntry::folder(share + QStringLiteral("locked/empty")));
    site.publish(test::newerTestCommit, test::zipArchive(entries));

    EXPECT_EQ(install(), QString());

    QTemporaryDir expected;
    test::writeEntries(expected.path(), entries);
    const QString locked = QStringLiteral("/usr/share/locked");
    const QString expectedApp = expected.filePath(QStringLiteral("Plumquill.app"));
    QFile::setPermissions(expectedApp + locked, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                                    | QFile::ReadOther | QFile::ExeOther);
    EXPECT_EQ(test::treeSnapshot(root()), test::treeSnapshot(expectedApp));
    // Writable again, so the temporary folders can go.
    for (const QString &app : {root(), expectedApp})
        QFile::setPermissions(app + locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(AppUpdateInstallerTest, RefusedUpdatesLeaveTheInstalledTreeByteIdentical)
{
    const QString app = QStringLiteral("Plumquill.app/");
    const QList<ZipEntry> good = test::bundleEntries(QStringLiteral("Plumquill.app"), "new");
    const auto with = [&](QList<ZipEntry> extra) { return good + extra; };
    const QString outside = temp.filePath(QStringLiteral("outside"));
    QDir().mkpath(outside);

    const struct
    {
        const char *what;
        QByteArray archive;
        std::function<void()> tamper;
        QString message;
    } cases[] = {
        {"signed by another key", test::zipArchive(good),
         [&] {
             test::UpdateSigningKey other;
             site.routes.insert(QStringLiteral("/version.json"),
                                fake::FakeResponse::json(200, test::signedManifest(other, test::newerTestCommit, QStringLiteral("1.0.1+3"),
                                                                                   site.url(QStringLiteral("/Plumquill.zip")),
                                                                                   test::zipArchive(good))));
         },
         QStringLiteral("The update is not signed with the app's update key.")},
        {"unsigned", test::zipArchive(good),
         [&] {
             site.routes.insert(QStringLiteral("/version.json"),
                                fake::FakeResponse::json(200, QStringLiteral(R"({"buildCommit":"%1","versionLabel":"1.0.1+3","zipUrl":"%2"})")
                                                                  .arg(test::newerTestCommit, site.url(QStringLiteral("/Plumquill.zip")))
                                                                  .toUtf8()));
         },
         QStringLiteral("The update is not signed with the app's update key.")},
        {"archive other than the signed one", test::zipArchive(good),
         [&] { site.routes[QStringLiteral("/Plumquill.zip")].body = test::zipArchive(with({ZipEntry::file(app + QStringLiteral("extra"), "x")})); },
         QStringLiteral("The downloaded update does not match its signed checksum.")},
        {"HTTP 403", test::zipArchive(good),
         [&] { site.routes[QStringLiteral("/Plumquill.zip")] = fake::FakeResponse::json(403, "{}"); },
         QStringLiteral("Could not download the update. (HTTP 403)")},
        {"no .app folder",
         test::zipArchive({ZipEntry::folder(QStringLiteral("Plumquill")), ZipEntry::file(QStringLiteral("Plumquill/usr/bin/Plumquill"), "x", 0755)}),
         {}, QStringLiteral("The downloaded update did not contain a .app bundle.")},
        {"../ entry", test::zipArchive(with({ZipEntry::file(QStringLiteral("../outside/evil"), "x")})), {},
         QStringLiteral("The downloaded update holds an entry outside the app bundle.")},
        {"../ inside the bundle", test::zipArchive(with({ZipEntry::file(app + QStringLiteral("usr/../../../outside/evil"), "x")})), {},
         QStringLiteral("The downloaded update holds an entry outside the app bundle.")},
        {"absolute entry", test::zipArchive(with({ZipEntry::file(outside + QStringLiteral("/evil"), "x")})), {},
         QStringLiteral("The downloaded update holds an entry outside the app bundle.")},
        {"relative link escaping", test::zipArchive(with({ZipEntry::link(app + QStringLiteral("usr/lib/escape"), "../../../outside")})), {},
         QStringLiteral("The downloaded update holds a link that leaves the app bundle.")},
        {"absolute link", test::zipArchive(with({ZipEntry::link(app + QStringLiteral("usr/lib/escape"), outside.toUtf8())})), {},
         QStringLiteral("The downloaded update holds a link that leaves the app bundle.")},
        {"entry written through a link",
         test::zipArchive(with({ZipEntry::link(app + QStringLiteral("usr/share"), outside.toUtf8()),
                                ZipEntry::file(app + QStringLiteral("usr/share/evil"), "x")})),
         {}, QStringLiteral("The downloaded update holds a link that leaves the app bundle.")},
        {"set-user-id program", test::zipArchive(with({ZipEntry::file(app + QStringLiteral("usr/bin/helper"), "x", 04755)})), {},
         QStringLiteral("The downloaded update holds a file with set-user or set-group rights.")},
        {"something beside the bundle", test::zipArchive(with({ZipEntry::file(QStringLiteral("README"), "x")})), {},
         QStringLiteral("The downloaded update holds more than the app bundle.")},
        {"no program",
         test::zipArchive({ZipEntry::folder(QStringLiteral("Plumquill.app")),
                           ZipEntry::file(app + QStringLiteral(".plumquill-bundle"), "Plumquill.app\n")}),
         {}, QStringLiteral("The downloaded update has no Plumquill program.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        site.publish(test::newerTestCommit, c.archive);
        if (c.tamper)
            c.tamper();
        EXPECT_EQ(install(), c.message);
        EXPECT_EQ(test::treeSnapshot(root()), installed);
        EXPECT_EQ(besideRoot(), QStringList{QStringLiteral("Plumquill.app")});
        EXPECT_TRUE(QDir(outside).isEmpty());
        EXPECT_TRUE(started.isEmpty());
        EXPECT_EQ(quits, 0);
    }
}

TEST_F(AppUpdateInstallerTest, AFailedSwapOrRelaunchLeavesTheOldTree)
{
    site.publish(test::newerTestCommit, test::zipArchive(test::bundleEntries(QStringLiteral("Plumquill.app"), "new")));
    const TreeSwapCalls real = TreeSwapCalls::real();

    // No exchange on this file system, and the second rename fails: the first is undone.
    int renames = 0;
    hooks.swapCalls.exchange = [](const QByteArray &, const QByteArray &) { return EINVAL; };
    hooks.swapCalls.rename = [&](const QByteArray &from, const QByteArray &to) {
        return ++renames == 2 ? EXDEV : real.rename(from, to);
    };
    EXPECT_EQ(install(), QStringLiteral("Could not install the new app bundle. (Invalid cross-device link)"));
    EXPECT_EQ(test::treeSnapshot(root()), installed);
    EXPECT_EQ(besideRoot(), QStringList{QStringLiteral("Plumquill.app")});
    EXPECT_TRUE(started.isEmpty());

    // The new version cannot be started: the exchange is undone.
    hooks.swapCalls = real;
    startSucceeds = false;
    EXPECT_EQ(install(), QStringLiteral("Could not start the new version of the app."));
    EXPECT_EQ(test::treeSnapshot(root()), installed);
    EXPECT_EQ(besideRoot(), QStringList{QStringLiteral("Plumquill.app")});
    EXPECT_EQ(quits, 0);

    // Without the exchange the two renames install it.
    startSucceeds = true;
    hooks.swapCalls.exchange = [](const QByteArray &, const QByteArray &) { return EINVAL; };
    EXPECT_EQ(install(), QString());
    EXPECT_NE(test::treeSnapshot(root()), installed);
    EXPECT_EQ(quits, 1);
}

TEST_F(AppUpdateInstallerTest, TheGuardRefusesRootsItMustNotReplace)
{
    const QString home = temp.filePath(QStringLiteral("home"));
    EXPECT_EQ(guardedInstallRoot(hooks.executablePath, home).root, std::optional<QString>(QDir(root()).canonicalPath()));

    // A bundle laid out as the home folder itself.
    test::writeEntries(temp.path(), test::bundleEntries(QStringLiteral("home2"), "home"));
    const QString home2 = temp.filePath(QStringLiteral("home2"));
    EXPECT_TRUE(guardedInstallRoot(home2 + QStringLiteral("/usr/bin/Plumquill"), home).root);
    EXPECT_FALSE(guardedInstallRoot(home2 + QStringLiteral("/usr/bin/Plumquill"), home2).root);

    // Not in a bundle's usr/bin.
    EXPECT_FALSE(guardedInstallRoot(root() + QStringLiteral("/usr/lib/libApp.so"), home).root);

    // Not writable by this user (root may write anywhere).
    if (::geteuid() != 0) {
        ::chmod(QFile::encodeName(root()).constData(), 0555);
        EXPECT_FALSE(guardedInstallRoot(hooks.executablePath, home).root);
        ::chmod(QFile::encodeName(root()).constData(), 0755);
    }

    // Without the marker file: no self-update, and the installer refuses before downloading.
    QFile::remove(root() + QStringLiteral("/.plumquill-bundle"));
    EXPECT_FALSE(guardedInstallRoot(hooks.executablePath, home).root);
    installed = test::treeSnapshot(root());
    site.publish(test::newerTestCommit, test::zipArchive(test::bundleEntries(QStringLiteral("Plumquill.app"), "new")));
    const auto update = offer();
    site.server.clearJournal();
    EXPECT_EQ(install(update), QStringLiteral("This copy of the app cannot update itself: the bundle has no marker file."));
    EXPECT_TRUE(site.server.journal().isEmpty());
    EXPECT_EQ(test::treeSnapshot(root()), installed);
}

// The listing is only what the archive says of itself: the sizes it lists, and names as unzip
// prints them. What is unpacked is held to the allowance whatever the listing said, and judged
// as it will stand once installed.
TEST_F(AppUpdateInstallerTest, AnArchiveIsJudgedByWhatItReallyUnpacks)
{
    const QString app = QStringLiteral("Plumquill.app/");
    const QList<ZipEntry> good = test::bundleEntries(QStringLiteral("Plumquill.app"), "new");
    const auto with = [&](QList<ZipEntry> extra) { return good + extra; };
    hooks.maxUnpackedBytes = qint64(8) * 1024 * 1024;
    const QString unzip = measuringUnzip();
    ASSERT_FALSE(unzip.isEmpty());
    const QString tooLarge = QStringLiteral("The downloaded update is larger than 8 MB unpacked.");
    const ZipEntry lyingSize = lyingSizeEntry();
    ZipEntry hugeListing = ZipEntry::file(app + QStringLiteral("usr/share/blob"), "x");
    hugeListing.listedSize = quint64(1) << 63;

    const struct
    {
        const char *what;
        QList<ZipEntry> entries;
        QString message;
    } cases[] = {
        {"a listed size of 2^63", with({hugeListing}), QStringLiteral("Could not read the list of files in the update.")},
        {"4,096 bytes listed, 64 MiB inside", with({lyingSize}), tooLarge},
        {"a name with an escape", with({ZipEntry::file(app + QStringLiteral("usr/share/a\x1b[2Jb"), "x")}),
         QStringLiteral("The downloaded update holds an entry outside the app bundle.")},
        {"a name with a line break", with({ZipEntry::file(app + QStringLiteral("usr/share/a\nb"), "x")}),
         QStringLiteral("The downloaded update holds an entry outside the app bundle.")},
        {"one name in two Unicode spellings",
         with({ZipEntry::file(app + QStringLiteral("usr/share/caf\u00e9"), "x"),
               ZipEntry::file(app + QStringLiteral("usr/share/cafe\u0301"), "y")}),
         QStringLiteral("The downloaded update holds the same entry twice.")},
        {"a link inside only while unpacked",
         with({ZipEntry::link(app + QStringLiteral("usr/lib/escape"), "../../../../unpacked/Plumquill.app/usr")}),
         QStringLiteral("The downloaded update holds a link that leaves the app bundle.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(measured());
        hooks.unzipProgram = unzip;
        site.publish(test::newerTestCommit, test::zipArchive(c.entries));
        EXPECT_EQ(install(), c.message);
        // The allowance and the bundle's few small files, nowhere near the 64 MiB inside.
        if (const std::optional<qint64> written = measuredBytes())
            EXPECT_LT(*written, hooks.maxUnpackedBytes + 1024 * 1024);
        EXPECT_EQ(test::treeSnapshot(root()), installed);
        EXPECT_EQ(besideRoot(), QStringList{QStringLiteral("Plumquill.app")});
        EXPECT_TRUE(started.isEmpty());
    }
}

// An unzip that keeps writing files each below the allowance is stopped once their total
// passes it (the program stands in for an archive whose entries unpack to far more than listed).
TEST_F(AppUpdateInstallerTest, UnpackingIsStoppedOnceTheFolderPassesTheAllowance)
{
    hooks.maxUnpackedBytes = qint64(4) * 1024 * 1024;
    hooks.unpackWatchInterval = 20ms;
    const QString writer = temp.filePath(QStringLiteral("writing-unzip"));
    QFile script(writer);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n"
                 "if [ \"$1\" = -Z ]; then exec /usr/bin/unzip \"$@\"; fi\n"
                 "mkdir -p \"$4\"; i=0\n"
                 "while [ $i -lt 16 ]; do head -c 1048576 /dev/zero > \"$4/part$i\"; i=$((i+1)); done\n"
                 "exec sleep 600\n");
    script.close();
    QFile::setPermissions(writer, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    hooks.unzipProgram = writer;
    site.publish(test::newerTestCommit, test::zipArchive(test::bundleEntries(QStringLiteral("Plumquill.app"), "new")));
    EXPECT_EQ(install(), QStringLiteral("The downloaded update is larger than 4 MB unpacked."));
    EXPECT_EQ(test::treeSnapshot(root()), installed);
    EXPECT_EQ(besideRoot(), QStringList{QStringLiteral("Plumquill.app")});
}

// The free space is held against what unzip really writes, not against the listing: an archive
// listing 4 KB that unpacks to 64 MiB is stopped before it fills a disk with less room than the
// allowance.
TEST_F(AppUpdateInstallerTest, UnpackingStopsBeforeTheDiskIsFull)
{
    const qint64 free = qint64(24) * 1024 * 1024;
    hooks.freeBytes = [free](const QString &) { return std::optional<qint64>(free); };
    hooks.unzipProgram = measuringUnzip();
    ASSERT_FALSE(hooks.unzipProgram.isEmpty());
    site.publish(test::newerTestCommit,
                 test::zipArchive(test::bundleEntries(QStringLiteral("Plumquill.app"), "new") + QList<ZipEntry>{lyingSizeEntry()}));

    EXPECT_EQ(install(), QStringLiteral("There is not enough free disk space to install the update."));
    const std::optional<qint64> written = measuredBytes();
    ASSERT_TRUE(written) << "unzip did not run";
    EXPECT_LT(*written, free);
    EXPECT_EQ(test::treeSnapshot(root()), installed);
    EXPECT_EQ(besideRoot(), QStringList{QStringLiteral("Plumquill.app")});
    EXPECT_TRUE(started.isEmpty());
}

// unzip stopped at its share of the allowance ends with a failed write, not with the signal
// the kernel sends by default, which dumps core and reads as a crash to a crash reporter. The
// share here is a whole number of unzip's 64 KiB writes, so its next write starts at the limit.
TEST_F(AppUpdateInstallerTest, UnzipStoppedAtTheAllowanceExitsInsteadOfDumpingCore)
{
    hooks.maxUnpackedBytes = qint64(8) * 1024 * 1024;
    hooks.unzipProgram = measuringUnzip();
    ASSERT_FALSE(hooks.unzipProgram.isEmpty());
    site.publish(test::newerTestCommit, test::zipArchive({lyingSizeEntry()}));

    EXPECT_EQ(install(), QStringLiteral("The downloaded update is larger than 8 MB unpacked."));
    QFile status(ended());
    ASSERT_TRUE(status.open(QIODevice::ReadOnly)) << "unzip did not run";
    const int code = status.readAll().trimmed().toInt();
    EXPECT_GT(code, 0);
    EXPECT_LT(code, 128) << "unzip was ended by signal " << code - 128;
    EXPECT_EQ(test::treeSnapshot(root()), installed);
    EXPECT_EQ(besideRoot(), QStringList{QStringLiteral("Plumquill.app")});
}

// Entries that each unpack to less than the allowance but together to more are held to it
// byte for byte, however fast unzip writes: nothing past the allowance reaches the disk.
TEST_F(AppUpdateInstallerTest, LyingEntriesTogetherNeverWritePastTheAllowance)
{
    const qint64 eightMiB = qint64(8) * 1024 * 1024;
    // An unzip that then writes how many bytes of files it left in the folder it unpacked to.
    const QString program = measuringUnzip(QStringLiteral("find \"$4\" -type f -printf '%s\\n' | awk '{s+=$1} END {print s+0}'"));
    ASSERT_FALSE(program.isEmpty());
    // Four entries of 4 MiB each that the listing gives as 4,096 bytes.
    QList<ZipEntry> entries = test::bundleEntries(QStringLiteral("Plumquill.app"), "new");
    for (int i = 0; i < 4; ++i) {
        ZipEntry entry = ZipEntry::file(QStringLiteral("Plumquill.app/usr/share/part%1").arg(i), QByteArray(4 * 1024 * 1024, char('a' + i)));
        entry.deflated = true;
        entry.listedSize = 4096;
        entries.append(entry);
    }
    const struct
    {
        const char *what;
        qint64 maxUnpacked;
        std::optional<qint64> free; // the allowance is what it leaves beyond 16 MiB
        QString message;
    } cases[] = {
        {"the size cap", eightMiB, std::nullopt, QStringLiteral("The downloaded update is larger than 8 MB unpacked.")},
        {"the free space", qint64(1024) * 1024 * 1024, qint64(16) * 1024 * 1024 + eightMiB,
         QStringLiteral("There is not enough free disk space to install the update.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(measured());
        hooks.unzipProgram = program;
        hooks.maxUnpackedBytes = c.maxUnpacked;
        hooks.freeBytes = [&c](const QString &) { return c.free; };
        site.publish(test::newerTestCommit, test::zipArchive(entries));
        EXPECT_EQ(install(), c.message);
        const std::optional<qint64> written = measuredBytes();
        ASSERT_TRUE(written) << "unzip did not run";
        EXPECT_LE(*written, eightMiB);
        EXPECT_EQ(test::treeSnapshot(root()), installed);
        EXPECT_EQ(besideRoot(), QStringList{QStringLiteral("Plumquill.app")});
        EXPECT_TRUE(started.isEmpty());
    }
}

// The archive's address carries a signed query; a failed download names it without.
TEST_F(AppUpdateInstallerTest, AFailedDownloadNamesTheArchiveWithoutItsQuery)
{
    const QByteArray archive = test::zipArchive(test::bundleEntries(QStringLiteral("Plumquill.app"), "new"));
    site.publish(test::newerTestCommit, archive);
    site.routes.insert(QStringLiteral("/version.json"),
                       fake::FakeResponse::json(200, test::signedManifest(site.key, test::newerTestCommit, QStringLiteral("1.0.1+3"),
                                                                          site.url(QStringLiteral("/Plumquill.zip?token=s3cret")),
                                                                          archive)));
    const QList<fake::Fault::Kind> faults{fake::Fault::Kind::DropAfterApply, fake::Fault::Kind::DropBeforeApply};
    for (const fake::Fault::Kind kind : faults) {
        SCOPED_TRACE(int(kind));
        // Qt asks again after a dropped connection: every attempt fails.
        site.server.addFault("GET", QStringLiteral("/Plumquill.zip"), {kind}, 10);
        const QString message = install();
        site.server.clearFaults();
        EXPECT_TRUE(message.startsWith(QStringLiteral("Could not download the update"))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("s3cret"))) << message.toStdString();
        for (const QString &line : log.lines)
            EXPECT_FALSE(line.contains(QStringLiteral("s3cret"))) << line.toStdString();
    }
}

// Qt's own text for a refused request quotes the address whole; the text a failed download
// shows names the address asked, and the one a redirect reached, by their paths only.
TEST_F(AppUpdateInstallerTest, AReplyErrorNamesItsAddressesWithoutTheirQueries)
{
    site.routes.insert(QStringLiteral("/moved.zip"),
                       fake::FakeResponse::redirect(site.url(QStringLiteral("/gone.zip?sig=m0ved")).toUtf8()));
    const struct
    {
        const char *what;
        QString asked;
        QString secret;
        QString named; // the address the text keeps
    } cases[] = {
        {"refused where it was asked", QStringLiteral("/missing.zip?token=s3cret#part"), QStringLiteral("s3cret"),
         QStringLiteral("/missing.zip")},
        {"refused where a redirect led", QStringLiteral("/moved.zip?token=s3cret"), QStringLiteral("m0ved"),
         QStringLiteral("/gone.zip")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QUrl asked(site.url(c.asked));
        std::unique_ptr<QNetworkReply> reply(getUpdateResource(network, asked, site.settings(test::ownTestCommit), site.tls()));
        ASSERT_TRUE(test::waitUntil([&] { return reply->isFinished(); }));
        ASSERT_TRUE(reply->errorString().contains(c.secret)) << "Qt's text: " << reply->errorString().toStdString();
        const QString shown = replyErrorText(*reply, asked);
        EXPECT_FALSE(shown.contains(c.secret)) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QLatin1Char('?'))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(site.url(c.named))) << shown.toStdString();
    }
}

TEST_F(AppUpdateInstallerTest, AStalledDownloadFailsAfterTheIdleLimit)
{
    site.publish(test::newerTestCommit, test::zipArchive(test::bundleEntries(QStringLiteral("Plumquill.app"), "new")));
    const auto update = offer();
    ASSERT_TRUE(update);
    site.server.addFault("GET", QStringLiteral("/Plumquill.zip"), {fake::Fault::Kind::StallBody});
    BundleUpdateInstaller installer(clock, log, site.settings(test::ownTestCommit), site.tls(), hooks);
    qint64 received = 0;
    auto task = installer.downloadAndInstallUpdate(*update, [&](qint64 count, std::optional<qint64>) { received = count; });
    ASSERT_TRUE(test::waitUntil([&] { return received > 0; }));
    clock.advance(19900ms);
    test::processEventsFor(50ms);
    EXPECT_FALSE(task.isReady());
    clock.advance(100ms);
    try {
        test::waitFor(std::move(task), 5s);
        ADD_FAILURE() << "the stalled download did not fail";
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("The download of the update stalled: nothing arrived for 20 seconds."));
    }
    EXPECT_EQ(test::treeSnapshot(root()), installed);
    EXPECT_TRUE(started.isEmpty());
}

} // namespace
} // namespace pq
