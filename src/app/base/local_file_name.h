#pragma once
// Names for files the app writes on the user's computer from outside text (a Drive file's
// name, an export's label): one plain component that cannot climb out of its folder, and a
// free name beside files already there, so nothing the user has is ever overwritten.
#include <QByteArray>
#include <QString>

namespace pq {

// Ext4 and most other Linux file systems take at most this many bytes per name.
inline constexpr int maxFileNameBytes = 255;

// name as one safe component: "/" and control characters (NUL included) become "_", leading
// and trailing blanks go, "", "." and ".." become "_" (so does a name of dots only), and the
// UTF-8 form is cut to maxFileNameBytes on a character boundary, keeping a short extension.
QString safeFileName(const QString &name);

// name with " (n)" before its extension ("a.pdf" → "a (2).pdf"), still within the byte limit.
QString numberedFileName(const QString &name, int number);

// Writes bytes as a new file in folder under safeFileName(name), or under the first free
// numbered form of it; never replaces a file. Yields the path written; throws StateError with
// the reason when the folder or the file cannot be written.
QString writeNewFile(const QString &folder, const QString &name, const QByteArray &bytes);

} // namespace pq
