#include "services/app_update/app_update_installer.h"

#include "base/endpoint_url.h"
#include "base/exceptions.h"
#include "base/process_end_awaiter.h"
#include "services/app_update/bundle_archive.h"
#include "services/app_update/update_http.h"
#include "services/diagnostics/diagnostic_log.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pq {

namespace {

// Unzipping a large bundle takes seconds; a hung unzip must still not hold the dialog for ever.
constexpr milliseconds unzipTimeLimit{10 * 60 * 1000};
// Room left on the disk besides the update itself.
constexpr qint64 spareDiskBytes = qint64(16) * 1024 * 1024;
// The entry names one run of unzip is given: far below what a command line may hold.
constexpr qint64 maxNameBytesPerUnzipRun = 128 * 1024;

// A private folder from mkdtemp (0700), under parent.
QString makeUpdateFolder(const QString &parent, const QString &prefix)
{
    QByteArray pattern = QFile::encodeName(QDir(parent).filePath(prefix + QStringLiteral("XXXXXX")));
    if (!::mkdtemp(pattern.data()))
        throw StateError(UserWords(u"Could not make a folder for the update in %1.").arg(parent));
    return QFile::decodeName(pattern);
}

// Removes the staging folder on every way out, unless the old tree is to stay in it.
struct StagingRemover
{
    QString path;
    ~StagingRemover()
    {
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    }
};

// Argument lists are made outside the coroutines: g++ 12 cannot put string literals of a
// braced list into a coroutine frame.
QStringList listArguments(const QString &archive)
{
    return {QStringLiteral("-Z"), QStringLiteral("-T"), archive};
}

QStringList extractArguments(const QString &archive, const QString &folder)
{
    return {QStringLiteral("-oq"), archive, QStringLiteral("-d"), folder};
}

// unzip reads every name after the archive as a wildcard pattern, and one that starts with "-"
// as an option: each character it would take so goes in brackets, where it matches only itself.
QString unzipPattern(const QString &name)
{
    QString pattern;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c == u'*' || c == u'?' || c == u'[' || (i == 0 && c == u'-'))
            pattern += u'[' + QString(c) + u']';
        else
            pattern += c;
    }
    return pattern;
}

// The permission bits of a listed mode ("drwxr-x---" gives 0750).
QFile::Permissions listedPermissions(const QString &mode)
{
    const QFile::Permission bits[] = {QFile::ReadOwner, QFile::WriteOwner, QFile::ExeOwner,
                                      QFile::ReadGroup, QFile::WriteGroup, QFile::ExeGroup,
                                      QFile::ReadOther, QFile::WriteOther, QFile::ExeOther};
    QFile::Permissions permissions;
    for (int i = 0; i < 9 && i + 1 < mode.size(); ++i) {
        const QChar c = mode.at(i + 1);
        // "S" and "T" are a set-id or sticky bit without the execute bit.
        if (c != u'-' && c != u'S' && c != u'T')
            permissions |= bits[i];
    }
    return permissions;
}

QStringList relaunchArguments(qint64 processId)
{
    return {QStringLiteral("--wait-pid"), QString::number(processId)};
}

} // namespace

AppUpdateInstallerHooks AppUpdateInstallerHooks::forThisProcess()
{
    AppUpdateInstallerHooks hooks;
    hooks.executablePath = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    hooks.homePath = QDir::homePath();
    hooks.temporaryFolder = QDir::tempPath();
    hooks.processId = QCoreApplication::applicationPid();
    hooks.swapCalls = TreeSwapCalls::real();
    hooks.startDetached = [](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments);
    };
    hooks.quit = [] {
        // Queued, so the log lines of this turn are written before the loop ends.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    };
    hooks.freeBytes = [](const QString &path) -> std::optional<qint64> {
        const QStorageInfo storage(path);
        if (!storage.isValid())
            return std::nullopt;
        return storage.bytesAvailable();
    };
    return hooks;
}

BundleUpdateInstaller::BundleUpdateInstaller(Clock &clock, DiagnosticLog &log, AppUpdateSettings settings,
                                             std::optional<QSslConfiguration> tls, AppUpdateInstallerHooks hooks)
    : _clock(clock), _log(log), _settings(std::move(settings)), _tls(std::move(tls)), _hooks(std::move(hooks))
{
}

std::optional<QString> BundleUpdateInstaller::installRoot() const
{
    return guardedInstallRoot(_hooks.executablePath, _hooks.homePath).root;
}

QCoro::Task<QByteArray> BundleUpdateInstaller::downloadToFile(QUrl url, QString path, UpdateProgress progress)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw StateError(UserWords(u"Could not save the update."), file.errorString());
    std::optional<qint64> free;
    if (_hooks.freeBytes) {
        free = _hooks.freeBytes(QFileInfo(path).path());
        if (free)
            *free = std::max<qint64>(0, *free - spareDiskBytes);
    }
    // A client of its own: destroying it closes the connection, whatever happened.
    auto network = std::make_unique<QNetworkAccessManager>();
    QNetworkReply *reply = getUpdateResource(*network, url, _settings, _tls);
    auto download = std::make_unique<UpdateDownload>(reply, file, _clock, _hooks.idleLimit, _hooks.maxArchiveBytes,
                                                     free, std::move(progress));
    if (!download->isDone())
        co_await qCoro(download.get(), &UpdateDownload::done);
    file.close();

    switch (download->failure()) {
    case UpdateDownload::Failure::none:
        break;
    case UpdateDownload::Failure::status:
        throw StateError(UserWords(u"Could not download the update."),
                         QStringLiteral("HTTP %1").arg(download->status()));
    case UpdateDownload::Failure::stalled:
        throw StateError(UserWords(u"The download of the update stalled: nothing arrived for %1 seconds.")
                             .arg(_hooks.idleLimit.count() / 1000));
    case UpdateDownload::Failure::tooLarge:
        throw StateError(UserWords(u"The update is larger than %1 MB.").arg(_hooks.maxArchiveBytes / (1024 * 1024)));
    case UpdateDownload::Failure::noSpace:
        throw StateError(UserWords(u"There is not enough free disk space to download the update."));
    case UpdateDownload::Failure::writeFailed:
        throw StateError(UserWords(u"Could not save the update."), file.errorString());
    }
    if (reply->error() != QNetworkReply::NoError) {
        throw StateError(UserWords(u"Could not download the update."), replyErrorText(*reply, url));
    }
    co_return download->sha256();
}

QCoro::Task<BundleUpdateInstaller::UnzipRun> BundleUpdateInstaller::runUnzip(QStringList arguments, QString what,
                                                                             UnpackBounds bounds)
{
    auto process = std::make_unique<QProcess>();
    const bool extracting = !bounds.folder.isEmpty();
    if (extracting) {
        const qint64 fileCap = bounds.fileCap;
        process->setChildProcessModifier([fileCap] {
            struct rlimit limit {};
            limit.rlim_cur = rlim_t(fileCap);
            limit.rlim_max = rlim_t(fileCap);
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // A write past the limit then fails (EFBIG) and unzip exits: by default the kernel's
            // SIGXFSZ would end it with a core dump, which crash reporters take for a crash.
            // An ignored signal stays ignored across exec.
            ::signal(SIGXFSZ, SIG_IGN);
        });
    }
    // unzip reads default options from $UNZIP (one of them lets "../" through): it runs with
    // an environment of our own.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(_hooks.unzipProgram, arguments, QIODevice::ReadOnly);
    QProcess *raw = process.get();
    ScheduledCallHandle limit = _clock.schedule(unzipTimeLimit, [raw] { raw->kill(); });
    UnzipRun run;
    QTimer watch;
    if (extracting) {
        QObject::connect(&watch, &QTimer::timeout, raw, [raw, &run, bounds] {
            if (folderSize(bounds.folder).total > bounds.folderCap) {
                run.overFolderCap = true;
                raw->kill();
            }
        });
        watch.start(_hooks.unpackWatchInterval);
    }
    ProcessEndAwaiter ended(raw); // named: g++ 12 mishandles co_await on a temporary
    co_await ended;
    limit->cancel();
    watch.stop();
    if (process->error() == QProcess::FailedToStart)
        throw StateError(UserWords(u"Could not %1 the update: %2 cannot be started.").arg(what, _hooks.unzipProgram));
    run.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    if (run.exitCode != 0 && !extracting)
        throw StateError(UserWords(u"Could not %1 the update (unzip exited %2).").arg(what).arg(run.exitCode));
    run.output = process->readAllStandardOutput();
    co_return run;
}

QCoro::Task<> BundleUpdateInstaller::unpackEntries(QString archive, QList<ZipListingEntry> entries, QString folder,
                                                   qint64 allowance, UserWords overText)
{
    // The listed sizes are the archive's word only. Each run of unzip extracts some entries and
    // may write allowance − written bytes between them: every file may hold an even share of
    // that, and the kernel stops a write past it. So the allowance holds whatever the entries
    // really unpack to and however slowly this process looks. Smallest entries first, so most
    // of a bundle's many small files go in one run.
    QList<ZipListingEntry> pending;
    QList<ZipListingEntry> folders;
    for (const ZipListingEntry &entry : entries)
        (entry.type == u'd' ? folders : pending).append(entry);
    std::stable_sort(pending.begin(), pending.end(),
                     [](const ZipListingEntry &a, const ZipListingEntry &b) { return a.size < b.size; });
    qsizetype next = 0;
    while (next < pending.size()) {
        const qint64 room = allowance - folderSize(folder).total;
        QStringList arguments = extractArguments(archive, folder);
        qsizetype count = 0;
        qint64 nameBytes = 0;
        while (next + count < pending.size()) {
            const ZipListingEntry &entry = pending.at(next + count);
            const QString pattern = unzipPattern(entry.name);
            const qint64 bytes = pattern.toUtf8().size() + 1;
            // Sorted by size: this entry is the largest of the run so far.
            if (entry.size > room / (count + 1) || (count > 0 && nameBytes + bytes > maxNameBytesPerUnzipRun))
                break;
            arguments.append(pattern);
            nameBytes += bytes;
            ++count;
        }
        // Even alone the next entry does not fit in what is left.
        if (count == 0)
            throw StateError(overText);
        const qint64 share = room / count;
        const UnpackBounds bounds{folder, share, allowance};
        const UnzipRun run = co_await runUnzip(arguments, QStringLiteral("extract"), bounds);
        bool pastItsSize = false;
        for (qsizetype i = next; i < next + count; ++i) {
            const ZipListingEntry &entry = pending.at(i);
            struct stat info {};
            const QByteArray path = QFile::encodeName(QDir(folder).filePath(entry.name));
            if (::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode)
                && (info.st_size > entry.size || (run.exitCode != 0 && info.st_size >= share)))
                pastItsSize = true;
        }
        if (run.overFolderCap || folderSize(folder).total > allowance || (run.exitCode != 0 && pastItsSize))
            throw StateError(overText);
        if (run.exitCode != 0)
            throw StateError(UserWords(u"Could not extract the update."),
                             QStringLiteral("unzip exited %1").arg(run.exitCode));
        next += count;
    }
    // Folders last, with their listed permissions, as unzip sets them once all is written: a
    // folder without write permission must not stop the files, or the folders, that go into it.
    // So every folder is made first, then each gets its rights, the deepest first.
    for (const ZipListingEntry &entry : std::as_const(folders)) {
        if (!QDir().mkpath(QDir(folder).filePath(entry.name)))
            throw StateError(UserWords(u"Could not extract the update: %1 could not be made.").arg(entry.name));
    }
    std::stable_sort(folders.begin(), folders.end(),
                     [](const ZipListingEntry &a, const ZipListingEntry &b) { return a.name.size() > b.name.size(); });
    for (const ZipListingEntry &entry : std::as_const(folders)) {
        if (!QFile::setPermissions(QDir(folder).filePath(entry.name), listedPermissions(entry.mode)))
            throw StateError(UserWords(u"Could not extract the update: %1 could not be made.").arg(entry.name));
    }
}

QCoro::Task<> BundleUpdateInstaller::downloadAndInstallUpdate(AppUpdateInfo update, UpdateProgress progress)
{
    const InstallRootCheck check = guardedInstallRoot(_hooks.executablePath, _hooks.homePath);
    if (!check.root)
        throw StateError(UserWords(u"This copy of the app cannot update itself: %1.").arg(check.reason));
    const QString root = *check.root;
    if (!isAllowedUpdateAddress(update.zipUrl, _settings))
        throw StateError(UserWords(u"The update's address is not an allowed https address."));
    // Nothing is fetched, let alone unpacked, for an offer the update key did not sign.
    if (!hasValidAppUpdateSignature(update, _settings.publicKey))
        throw StateError(UserWords(u"The update is not signed with the app's update key."));
    _log.log(QStringLiteral("Update: downloading %1 (%2) from %3")
                 .arg(update.shortCommit(), update.versionLabel, redactedUrl(update.zipUrl)));

    const QString downloadFolder = makeUpdateFolder(_hooks.temporaryFolder, QStringLiteral("app_update_"));
    const QString archive = QDir(downloadFolder).filePath(QLatin1String(archiveFileName));
    const QByteArray sha256 = co_await downloadToFile(update.zipUrl, archive, std::move(progress));
    if (sha256 != update.sha256)
        throw StateError(UserWords(u"The downloaded update does not match its signed checksum."));

    const UnpackBounds listingWrites{};
    const UnzipRun listing = co_await runUnzip(listArguments(archive), QStringLiteral("read"), listingWrites);
    const auto entries = parseZipListing(listing.output);
    if (!entries)
        throw StateError(UserWords(u"Could not read the list of files in the update."));
    const QString bundleName = checkZipListing(*entries, _hooks.maxUnpackedBytes);
    qint64 unpacked = 0;
    for (const ZipListingEntry &entry : *entries)
        unpacked += entry.size;

    // Unpacked beside the installed bundle: the swap is a rename within one file system.
    const QString parent = QFileInfo(root).path();
    const UserWords noSpace = u"There is not enough free disk space to install the update.";
    // Whatever the listing says, what is unpacked stops at the allowance or at the disk's free
    // space, whichever comes first.
    qint64 allowance = _hooks.maxUnpackedBytes;
    UserWords overAllowance = unpackedTooLargeText(_hooks.maxUnpackedBytes);
    if (_hooks.freeBytes) {
        if (const std::optional<qint64> free = _hooks.freeBytes(parent)) {
            if (*free < unpacked + spareDiskBytes)
                throw StateError(noSpace);
            if (*free - spareDiskBytes < allowance) {
                allowance = *free - spareDiskBytes;
                overAllowance = noSpace;
            }
        }
    }
    StagingRemover staging{makeUpdateFolder(parent, updateStagingPrefix(root))};
    const QString unpackFolder = QDir(staging.path).filePath(QStringLiteral("unpacked"));
    co_await unpackEntries(archive, *entries, unpackFolder, allowance, overAllowance);
    const QString executableName = QFileInfo(_hooks.executablePath).fileName();
    checkUnpackedBundle(unpackFolder, bundleName, executableName, _hooks.maxUnpackedBytes);

    const QString newTree = QDir(unpackFolder).filePath(bundleName);
    const QString aside = QDir(staging.path).filePath(QStringLiteral("replaced"));
    TreeSwap swap;
    try {
        swap = swapInstalledTree(newTree, root, aside, _hooks.swapCalls);
    } catch (...) {
        // When the old tree could not be put back it lies aside in the staging folder: keep it.
        if (QFileInfo::exists(aside))
            staging.path.clear();
        throw;
    }
    const QString program = root + QStringLiteral("/usr/bin/") + executableName;
    const QStringList arguments = relaunchArguments(_hooks.processId);
    if (!_hooks.startDetached || !_hooks.startDetached(program, arguments)) {
        // The old version stays; the staging folder (now holding the new tree) goes.
        try {
            undoTreeSwap(swap, _hooks.swapCalls);
        } catch (...) {
            staging.path.clear();
            throw;
        }
        throw StateError(UserWords(u"Could not start the new version of the app."));
    }
    // The old tree stays until the new instance, once started, removes it.
    staging.path.clear();
    _log.log(QStringLiteral("Update: installed %1 in %2; restarting").arg(update.shortCommit(), root));
    if (_hooks.quit)
        _hooks.quit();
}

} // namespace pq
