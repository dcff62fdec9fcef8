#pragma once
// The update archive's checks: its listing before anything is unpacked, and the unpacked tree
// before it replaces the installed one. Each failure throws a StateError that says what was
// wrong with the archive.
#include "base/exceptions.h"
#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace pq {

struct ZipListingEntry
{
    QString name;
    QChar type;      // '-' file, 'd' folder, 'l' link, anything else: special
    QString mode;    // as listed, e.g. "-rwxr-xr-x"
    qint64 size = 0; // unpacked

    bool operator==(const ZipListingEntry &) const = default;
};

// Reads the output of "unzip -Z -T <archive>". None when a line cannot be read or the number
// of entries differs from the count the listing announces (a name holding a line break).
std::optional<QList<ZipListingEntry>> parseZipListing(const QByteArray &output);

// Before unpacking: every name relative, without "..", backslashes or control characters (nor
// what unzip lists for one, "^" and a letter), and unique also once Unicode-normalised; every
// size a number; no entry beneath a link entry (unzip would write through the link); no special files
// or set-id modes; one top-level folder ending in ".app" and nothing beside it; the unpacked
// total at most maxBytes. Answers the bundle folder's name.
QString checkZipListing(const QList<ZipListingEntry> &entries, qint64 maxBytes);

// After unpacking into folder: only the bundle folder at its top; no name with a control
// character; no link leading outside it (or nowhere), judged also from where it will be once
// installed; no device, pipe or socket files; no set-id bits; at most maxBytes in all; the
// executable and the marker file present. executableName is the program below usr/bin.
void checkUnpackedBundle(const QString &folder, const QString &bundleName, const QString &executableName,
                         qint64 maxBytes);

// The bytes the regular files below folder hold, and the largest of them.
struct FolderSize
{
    qint64 total = 0;
    qint64 largest = 0;
};
FolderSize folderSize(const QString &folder);

// The refusal of an archive that unpacks to more than maxBytes.
UserWords unpackedTooLargeText(qint64 maxBytes);

} // namespace pq
