#pragma once
// The user's local files (log, preferences, caches) are readable by this user only: files 0600
// and their folders 0700, whatever the umask and whatever a file's permissions were before.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace pq {

// Writes bytes whole through a temporary file renamed over path, so a crash or a full disk
// never leaves half a file. False on failure, with the reason in *error when given.
bool writePrivateFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);
// Opens file, creating it 0600 when missing and narrowing an existing one to 0600.
bool openPrivateFile(QFile &file, QIODevice::OpenMode mode);
// Creates the folder and any missing parents, and makes it 0700.
bool makePrivateFolder(const QString &path);

} // namespace pq
