/*
 * Decides whether the running program sits in a bundle it may replace, puts a new tree in its
 * place and clears away old ones. guardedInstallRoot derives the root from the executable's real
 * path and answers a reason instead of a root as soon as one check fails. swapInstalledTree
 * records in a TreeSwap which of two ways it took, and undoTreeSwap needs that record to go back
 * the same way. Both move trees only through TreeSwapCalls, whose functions answer 0 or an errno
 * value. removeReplacedTrees finds leftovers by the prefix that updateStagingPrefix builds.
 */
#include "services/app_update/install_root.h"

#include "base/exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pq {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool isOwnedWritableDirectory(const QString &path)
{
    // lstat looks at the link itself, so a symbolic link to a directory is refused even when this
    // user owns its target. Write and search permission are both needed to add, rename or remove
    // entries.
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    return ::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
           && ::access(native.constData(), W_OK | X_OK) == 0;
}

} // namespace

InstallRootCheck guardedInstallRoot(const QString &executablePath, const QString &homePath)
{
    // Links are resolved first, so a launcher link elsewhere still leads to the real bundle. The
    // result is empty when the file does not exist.
    const QString executable = QFileInfo(executablePath).canonicalFilePath();
    if (executable.isEmpty())
        return {std::nullopt, QStringLiteral("the executable's path cannot be resolved")};
    // For /opt/Foo.app/usr/bin/foo, bin is /opt/Foo.app/usr/bin, usr is /opt/Foo.app/usr and the
    // root becomes /opt/Foo.app.
    const QString bin = QFileInfo(executable).path();
    const QString usr = QFileInfo(bin).path();
    if (QFileInfo(bin).fileName() != QLatin1String("bin") || QFileInfo(usr).fileName() != QLatin1String("usr"))
        return {std::nullopt, QStringLiteral("the app is not running from a bundle")};
    const QString root = QFileInfo(usr).path();
    const QString home = QFileInfo(homePath).canonicalFilePath();
    // A program in /usr/bin passes the layout test above with "/" as its root, so it is refused
    // here. The slash in "/usr/" keeps a folder such as /usrdata allowed. A home that cannot be
    // resolved skips only the home comparison.
    if (root == QLatin1String("/") || root.isEmpty() || (!home.isEmpty() && root == home)
        || root == QLatin1String("/usr") || root.startsWith(QLatin1String("/usr/")))
        return {std::nullopt, QStringLiteral("the bundle lies in a system or home folder")};
    // isFile follows links, so a link to a regular file needs the separate isSymLink test to be
    // refused.
    const QFileInfo marker(root + QLatin1Char('/') + QLatin1String(bundleMarkerFileName));
    if (!marker.isFile() || marker.isSymLink())
        return {std::nullopt, QStringLiteral("the bundle has no marker file")};
    if (!isOwnedWritableDirectory(root))
        return {std::nullopt, QStringLiteral("the bundle is not owned and writable by this user")};
    // The swap renames the root's own entry, which belongs to the parent, so the parent must be
    // writable too.
    const QString parent = QFileInfo(root).path();
    if (::access(QFile::encodeName(parent).constData(), W_OK | X_OK) != 0)
        return {std::nullopt, QStringLiteral("the bundle's folder is not writable")};
    return {root, {}};
}

TreeSwapCalls TreeSwapCalls::real()
{
    TreeSwapCalls calls;
    calls.exchange = [](const QByteArray &a, const QByteArray &b) {
        // Both paths must exist for an exchange. errno is read straight after the failed call,
        // before another call can overwrite it.
        return ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0 ? 0 : errno;
    };
    calls.rename = [](const QByteArray &from, const QByteArray &to) {
        return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
    };
    return calls;
}

TreeSwap swapInstalledTree(const QString &newTree, const QString &root, const QString &aside,
                           const TreeSwapCalls &calls)
{
    TreeSwap swap{false, root, newTree, aside};
    const QByteArray nativeNew = QFile::encodeName(newTree);
    const QByteArray nativeRoot = QFile::encodeName(root);
    const QByteArray nativeAside = QFile::encodeName(aside);
    // Any error from the exchange, whatever its number, leads on to the two renames.
    if (calls.exchange(nativeNew, nativeRoot) == 0) {
        swap.exchanged = true;
        return swap;
    }
    // File systems without the exchange (some network and FUSE ones): two renames, with a
    // moment in between where the root is missing.
    if (const int error = calls.rename(nativeRoot, nativeAside))
        throw StateError(UserWords(u"Could not move the old app bundle aside."), errnoText(error));
    // The root name is vacant at this point. When the old tree cannot be moved back either, the
    // message names the place where it still lies and the details carry both errors, the install
    // error first.
    if (const int error = calls.rename(nativeNew, nativeRoot)) {
        if (const int back = calls.rename(nativeAside, nativeRoot))
            throw StateError(UserWords(u"Could not install the new app bundle, nor put the old one back; it is at %1.")
                                 .arg(aside),
                             errnoText(error) + QStringLiteral("; ") + errnoText(back));
        throw StateError(UserWords(u"Could not install the new app bundle."), errnoText(error));
    }
    return swap;
}

void undoTreeSwap(const TreeSwap &swap, const TreeSwapCalls &calls)
{
    const QByteArray nativeRoot = QFile::encodeName(swap.root);
    if (swap.exchanged) {
        // Exchanging the same two paths a second time returns each tree to where it was before the
        // swap.
        if (const int error = calls.exchange(QFile::encodeName(swap.newTree), nativeRoot))
            throw StateError(UserWords(u"Could not put the old app bundle back."), errnoText(error));
        return;
    }
    // The new tree has to leave first: a directory cannot be renamed onto one that is not empty.
    if (const int error = calls.rename(nativeRoot, QFile::encodeName(swap.newTree)))
        throw StateError(UserWords(u"Could not put the old app bundle back."), errnoText(error));
    if (const int error = calls.rename(QFile::encodeName(swap.aside), nativeRoot))
        throw StateError(UserWords(u"Could not put the old app bundle back."), errnoText(error));
}

QString updateStagingPrefix(const QString &root)
{
    // For the root /opt/Foo.app this gives ".Foo.app.update-".
    return QLatin1Char('.') + QFileInfo(root).fileName() + QStringLiteral(".update-");
}

int removeReplacedTrees(const QString &root)
{
    const QDir parent(QFileInfo(root).path());
    const QString prefix = updateStagingPrefix(root);
    int removed = 0;
    // The prefix starts with a dot, so without QDir::Hidden nothing would match.
    const QStringList names = parent.entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &name : names) {
        const QString path = parent.filePath(name);
        if (!isOwnedWritableDirectory(path))
            continue;
        // removeRecursively deletes links themselves, never what they point to.
        if (QDir(path).removeRecursively())
            ++removed;
    }
    return removed;
}

} // namespace pq
