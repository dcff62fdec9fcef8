#include "base/private_file.h"

#include <QDir>
#include <QSaveFile>

namespace pq {

namespace {
constexpr QFileDevice::Permissions ownerReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}

bool writePrivateFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    // The temporary file is renamed over the old one and keeps these permissions; without
    // them a new file would get the umask's (usually readable by everyone).
    const bool written = file.open(QIODevice::WriteOnly) && file.setPermissions(ownerReadWrite)
                         && file.write(bytes) == bytes.size() && file.commit();
    if (!written) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
    }
    return written;
}

bool openPrivateFile(QFile &file, QIODevice::OpenMode mode)
{
    if (!file.open(mode, ownerReadWrite))
        return false;
    file.setPermissions(ownerReadWrite);
    return true;
}

bool makePrivateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace pq
