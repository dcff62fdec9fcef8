/*
 * Keeps one text file of folder ids per user and holds no list in memory: reading and adding both
 * parse the file afresh. Adding then rewrites the whole file with the new id at the end. Both get
 * the path from the same function, and no path means an empty list or nothing recorded.
 */
#include "services/workspace/used_workspace_folders_store.h"

#include "base/private_file.h"
#include "core/user_id.h"
#include "services/diagnostics/diagnostic_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <memory>

namespace pq {

FileUsedWorkspaceFoldersStore::FileUsedWorkspaceFoldersStore(DirectoryLocator documentsDirectory, DiagnosticLog &log)
    : _documentsDirectory(std::move(documentsDirectory)), _log(log)
{
}

std::optional<QString> FileUsedWorkspaceFoldersStore::filePath(const QString &uid) const
{
    // The uid becomes part of the file name, so it must pass this check before a path is built.
    if (!isValidUserId(uid))
        return std::nullopt;
    // An empty locator is tested first, because calling an empty std::function throws.
    const std::optional<QString> directory = _documentsDirectory ? _documentsDirectory() : std::nullopt;
    if (!directory || directory->isEmpty())
        return std::nullopt;
    return *directory + QStringLiteral("/used_workspace_folders_") + uid + QStringLiteral(".txt");
}

QStringList FileUsedWorkspaceFoldersStore::readIds(const QString &uid) const
{
    const std::optional<QString> path = filePath(uid);
    if (!path)
        return {};
    QFile file(*path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    QStringList ids;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // Trimming and skipping blanks drops the piece after the final newline: "a\nb\n" splits
        // into "a", "b" and "", and yields two ids.
        const QString id = line.trimmed();
        if (!id.isEmpty())
            ids.append(id);
    }
    return ids;
}

QCoro::Task<QStringList> FileUsedWorkspaceFoldersStore::read(QString uid)
{
    co_return readIds(uid);
}

QCoro::Task<> FileUsedWorkspaceFoldersStore::add(QString uid, QString folderId)
{
    const std::optional<QString> path = filePath(uid);
    const QString id = folderId.trimmed();
    // An id with a newline inside would be read back as two ids.
    if (!path || id.isEmpty() || id.contains(QLatin1Char('\n'))) {
        _log.log(QStringLiteral("UsedWorkspaceFolders: nothing recorded (no valid user, folder or directory)"));
        co_return;
    }
    QStringList ids = readIds(uid);
    if (ids.contains(id))
        co_return;
    ids.append(id);
    // The application data folder may not exist yet on first use, so it is made before the write.
    makePrivateFolder(QFileInfo(*path).absolutePath());
    // Written whole through a temporary file, so a crash never leaves a cut list behind.
    const QByteArray bytes = (ids.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    QString error;
    if (!writePrivateFile(*path, bytes, &error))
        _log.log(QStringLiteral("UsedWorkspaceFolders: could not write the list — ") + error);
}

std::shared_ptr<UsedWorkspaceFoldersStore> buildPlatformUsedWorkspaceFoldersStore(DiagnosticLog &log)
{
    return std::make_shared<FileUsedWorkspaceFoldersStore>(
        []() -> std::optional<QString> {
            const QString directory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
            if (directory.isEmpty())
                return std::nullopt;
            return directory;
        },
        log);
}

} // namespace pq
