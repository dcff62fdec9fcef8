/*
 * Turns a caller's folder name and file id into a checked place on disk for cached files. A key is
 * tested for its form, the folder is created on demand, and writing is handed to writePrivateFile.
 */
#include "services/ocr/local_cache_folder.h"

#include "base/private_file.h"

#include <QDir>
#include <QRegularExpression>

namespace pq {

bool isSafeCacheKey(const QString &driveFileId)
{
    // Anchored to the very end: "$" alone also matches before a final line feed.
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9_-]+\\z"));
    return pattern.match(driveFileId).hasMatch();
}

std::optional<QString> ensureCacheFolder(const DocumentsDirectoryLocator &documents, const QString &name)
{
    const auto base = documents ? documents() : std::nullopt;
    if (!base)
        return std::nullopt;
    // mkpath also succeeds when the folder already exists, so the owner-only permissions are set
    // again on each call.
    const QString path = QDir(*base).filePath(name);
    if (!QDir().mkpath(path))
        return std::nullopt;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    return writePrivateFile(path, bytes);
}

QFileInfoList regularFilesIn(const QString &folder)
{
    QFileInfoList out;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : entries) {
        // QDir::Files also lists links that point to files, and isFile() follows them, hence the
        // separate link test.
        if (info.isFile() && !info.isSymLink())
            out.append(info);
    }
    return out;
}

} // namespace pq
