#pragma once
// Shared rules of the local cache folders (OCR results, receipt bytes): a private folder in the
// documents directory, Drive ids as file names only in Drive's own id form, atomic private
// files, and listing that sees only regular files directly in the folder.
#include <QByteArray>
#include <QFileInfoList>
#include <QString>

#include <functional>
#include <optional>

namespace pq {

using DocumentsDirectoryLocator = std::function<std::optional<QString>()>;

// Drive's own id form: letters, digits, '_' and '-'. Anything else never becomes a file name.
bool isSafeCacheKey(const QString &driveFileId);

// Creates <documents>/<name> (0700) with its parents; nothing when that fails.
std::optional<QString> ensureCacheFolder(const DocumentsDirectoryLocator &documents, const QString &name);

// Writes the bytes to a temporary file beside the target and renames it over the target; the
// file is readable by the owner only.
bool writeFileAtomically(const QString &path, const QByteArray &bytes);

// Regular files directly in the folder (no subfolders, no symbolic links, hidden ones included).
QFileInfoList regularFilesIn(const QString &folder);

} // namespace pq
