#pragma once
// Downloads, checks and installs an offered build in place of the running bundle, then starts
// it and asks the app to quit.
#include "base/exceptions.h"
#include "base/clock.h"
#include "services/app_update/app_update_manifest.h"
#include "services/app_update/bundle_archive.h"
#include "services/app_update/install_root.h"
#include "services/app_update/update_download.h"

#include <QCoro/QCoroTask>
#include <QSslConfiguration>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace pq {

class DiagnosticLog;

class AppUpdateInstaller
{
public:
    virtual ~AppUpdateInstaller() = default;
    // Where self-update may install, or none (the offer then leads to the download page).
    virtual std::optional<QString> installRoot() const = 0;
    // Completes once the new version runs and the app has been asked to quit. Any failure
    // throws a StateError whose message is written for the user; the installed bundle is then
    // as it was.
    virtual QCoro::Task<> downloadAndInstallUpdate(AppUpdateInfo update, UpdateProgress progress) = 0;
};

// What the installer reaches outside itself. Tests give folders of their own, inject swap
// failures and record the relaunch.
struct AppUpdateInstallerHooks
{
    QString executablePath; // the running program, as started
    QString homePath;
    QString temporaryFolder; // the archive is downloaded below it
    QString unzipProgram = QStringLiteral("/usr/bin/unzip");
    qint64 processId = 0;
    TreeSwapCalls swapCalls;
    // Starts the program detached with exactly these arguments (never through a shell).
    std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
    // Asks the app to end through its event loop.
    std::function<void()> quit;
    // What the file system holding path can still take, or none when unknown.
    std::function<std::optional<qint64>(const QString &path)> freeBytes;

    qint64 maxArchiveBytes = qint64(512) * 1024 * 1024;
    qint64 maxUnpackedBytes = qint64(1024) * 1024 * 1024;
    milliseconds idleLimit{20000};
    // How often the unpacked size is measured while unzip runs: a second guard, for a run that
    // writes more than the entries it was given (the kernel holds each of those to its share).
    milliseconds unpackWatchInterval{200};

    // The running process: /proc/self/exe, $HOME, the system's temporary folder, QProcess,
    // QCoreApplication::exit, QStorageInfo.
    static AppUpdateInstallerHooks forThisProcess();
};

class BundleUpdateInstaller final : public AppUpdateInstaller
{
public:
    BundleUpdateInstaller(Clock &clock, DiagnosticLog &log, AppUpdateSettings settings,
                          std::optional<QSslConfiguration> tls, AppUpdateInstallerHooks hooks);

    std::optional<QString> installRoot() const override;
    QCoro::Task<> downloadAndInstallUpdate(AppUpdateInfo update, UpdateProgress progress) override;

    // Name of the downloaded archive inside its "app_update_" folder.
    static constexpr const char *archiveFileName = "plumquill-linux.zip";

private:
    // Where an extracting run of unzip writes and how much: no file past fileCap bytes (the
    // kernel stops the write), and the run is stopped once the folder holds more than folderCap.
    struct UnpackBounds
    {
        QString folder; // empty: a run that writes nothing (the listing)
        qint64 fileCap = 0;
        qint64 folderCap = 0;
    };
    struct UnzipRun
    {
        QByteArray output;
        int exitCode = 0; // -1 when it did not end by itself
        bool overFolderCap = false;
    };

    QCoro::Task<QByteArray> downloadToFile(QUrl url, QString path, UpdateProgress progress);
    // A run that ends with another exit code than 0 throws, unless it extracts (bounds.folder).
    QCoro::Task<UnzipRun> runUnzip(QStringList arguments, QString what, UnpackBounds bounds);
    // Unpacks the listed entries into folder, never writing more than allowance bytes whatever
    // the entries really hold; passing it ends the unpacking with overText.
    QCoro::Task<> unpackEntries(QString archive, QList<ZipListingEntry> entries, QString folder, qint64 allowance,
                                UserWords overText);

    Clock &_clock;
    DiagnosticLog &_log;
    AppUpdateSettings _settings;
    std::optional<QSslConfiguration> _tls;
    AppUpdateInstallerHooks _hooks;
};

} // namespace pq
