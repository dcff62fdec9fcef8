#include "services/ocr/local_cache_folder.h"

#include <QDir>
#include <QRegularExpression>
#include <QSaveFile>

namespace pq {

bool isSafeCacheKey(const QString &driveFileId)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return pattern.match(driveFileId).hasMatch();
}

std::optional<QString> ensureCacheFolder(const DocumentsDirectoryLocator &documents, const QString &name)
{
    const auto base = documents ? documents() : std::nullopt;
    if (!base)
        return std::nullopt;
    const QString path = QDir(*base).filePath(name);
    if (!QDir().mkpath(path))
        return std::nullopt;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QFileInfoList regularFilesIn(const QString &folder)
{
    QFileInfoList out;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : entries) {
        if (info.isFile() && !info.isSymLink())
            out.append(info);
    }
    return out;
}

} // namespace pq
