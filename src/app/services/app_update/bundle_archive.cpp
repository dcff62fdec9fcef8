/*
 * Decides whether a downloaded archive may become the app bundle, once from its listing and once
 * from the files on disk. parseZipListing turns unzip's text into entries, checkZipListing judges
 * them and returns the bundle's name, and checkUnpackedBundle looks for that name in the unpacked
 * folder and tests what is really there. The second pass repeats rules of the first because a
 * listing only states what an archive claims. Both passes end at the first broken rule by
 * throwing; an unreadable listing gives an empty result instead.
 */
#include "services/app_update/bundle_archive.h"

#include "base/exceptions.h"
#include "services/app_update/install_root.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace pq {

namespace {

// Being noreturn, it lets the code after a refusal rely on the tested condition, as
// checkZipListing does when it reads *bundle.
[[noreturn]] void refuseArchive(const UserWords &why)
{
    throw StateError(why);
}

UserWords tooLargeText(qint64 maxBytes)
{
    return unpackedTooLargeText(maxBytes);
}

bool hasControlOrBackslash(const QString &name)
{
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c == QLatin1Char('\\'))
            return true;
    }
    return false;
}

// unzip lists a control character of a name as "^" and a letter ("^J", "^["), which reads
// the same as those two characters typed: neither is taken.
bool hasListedControl(const QString &name)
{
    // The range "@" to "_" is each control code from 0 to 31 plus 64: a line feed is 10, and 74 is
    // "J". "^?" stands for 127. A name such as "a^b" passes, as "b" lies past "_".
    for (qsizetype i = 0; i + 1 < name.size(); ++i) {
        const char16_t next = name.at(i + 1).unicode();
        if (name.at(i) == QLatin1Char('^') && ((next >= u'@' && next <= u'_') || next == u'?'))
            return true;
    }
    return false;
}

// A small "s" means the execute right is set too, a capital "S" that it is not; either one counts.
bool modeHasSetId(const QString &mode)
{
    // Positions 3, 6 and 9 of "-rwsr-sr-t" carry the set-user, set-group and sticky bits.
    for (const int i : {3, 6}) {
        if (mode.size() > i && (mode[i] == QLatin1Char('s') || mode[i] == QLatin1Char('S')))
            return true;
    }
    return false;
}

// readlink adds no closing zero, so the length it returns is used. A target that fills the buffer
// may have been cut short and gives an empty result, as a failed read does; resolvesInsideBundle
// refuses both.
QByteArray linkTarget(const QString &path)
{
    char raw[4096];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), raw, sizeof raw);
    return length > 0 && size_t(length) < sizeof raw ? QByteArray(raw, length) : QByteArray();
}

// Follows the link the way it will resolve once the bundle is installed: the bundle's folder
// is the top, so a ".." there leaves the bundle whatever lies above it while it is unpacked.
// Links met on the way are followed the same way; one leading nowhere does not stay inside.
bool resolvesInsideBundle(const QString &bundle, const QString &link)
{
    // resolved holds the path walked so far, counted from the bundle's folder. The link's own name
    // is dropped because its target is relative to the folder it lies in. For usr/lib/a with
    // target "../../../x", resolved starts as usr, lib; two ".." empty it and the third is
    // refused.
    QStringList resolved = QDir(bundle).relativeFilePath(link).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (resolved.isEmpty())
        return false;
    resolved.removeLast();
    QByteArray target = linkTarget(link);
    if (target.isEmpty() || target.startsWith('/'))
        return false;
    QStringList pending = QFile::decodeName(target).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    int hops = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (resolved.isEmpty())
                return false;
            resolved.removeLast();
            continue;
        }
        resolved.append(part);
        const QString path = bundle + QLatin1Char('/') + resolved.join(QLatin1Char('/'));
        // lstat looks at the link itself, not at what it points to, so each link on the way is
        // seen and followed by this loop rather than by the kernel.
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return false;
        if (!S_ISLNK(info.st_mode))
            continue;
        // Links that point at each other would keep the loop running for good; the 41st link met
        // on the way ends it.
        if (++hops > 40)
            return false;
        target = linkTarget(path);
        if (target.isEmpty() || target.startsWith('/'))
            return false;
        resolved.removeLast();
        // The link's target takes the place of its name, ahead of what was still to come. With
        // "lib" linking to "usr/lib64" and "x.so" pending, the list becomes usr, lib64, x.so.
        pending = QFile::decodeName(target).split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
    }
    return true;
}

} // namespace

// Reads the listing strictly: a line of unknown shape, or a count that differs from the announced
// one, gives no result, so a part of the archive cannot go unchecked. The sample line below yields
// type "-", size 123 and the name "Name.app/usr/bin/x". Exactly one space is taken before the
// name, so further leading spaces stay part of it.
std::optional<QList<ZipListingEntry>> parseZipListing(const QByteArray &output)
{
    // "-rw-r--r--  3.0 unx      123 tx stor 20250307.091502 Name.app/usr/bin/x"
    static const QRegularExpression entryLine(
        QStringLiteral("^(\\S+)\\s+\\S+\\s+\\S+\\s+(\\d+)\\s+\\S+\\s+\\S+\\s+\\d{8}\\.\\d{6} (.+)$"));
    static const QRegularExpression countLine(QStringLiteral("number of entries: (\\d+)"));
    QList<ZipListingEntry> entries;
    std::optional<qint64> announced;
    const QList<QByteArray> lines = output.split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QLatin1String("Archive:")) || line.isEmpty())
            continue;
        if (line.startsWith(QLatin1String("Zip file size:"))) {
            const auto match = countLine.match(line);
            if (match.hasMatch())
                announced = match.captured(1).toLongLong();
            continue;
        }
        // The entry pattern is tried before the summary test, so a file whose name contains "
        // files, " is still taken as an entry.
        const auto match = entryLine.match(line);
        if (!match.hasMatch()) {
            // The closing summary ("3 files, 22 bytes uncompressed, …").
            if (line.contains(QLatin1String(" files, ")) || line.contains(QLatin1String(" file, ")))
                continue;
            return std::nullopt;
        }
        ZipListingEntry entry;
        entry.mode = match.captured(1);
        entry.type = entry.mode.at(0);
        // A size past what a signed 64-bit count holds does not parse: the listing is not read,
        // rather than taking the size for 0.
        bool sizeRead = false;
        entry.size = match.captured(2).toLongLong(&sizeRead);
        if (!sizeRead)
            return std::nullopt;
        entry.name = match.captured(3);
        entries.append(entry);
    }
    // The header's count must be present and must match.
    if (!announced || *announced != entries.size())
        return std::nullopt;
    return entries;
}

// Goes through the entries once, then applies the rules that need the whole set. Returns the
// bundle's folder name, without a slash.
QString checkZipListing(const QList<ZipListingEntry> &entries, qint64 maxBytes)
{
    QSet<QString> names;
    QSet<QString> normalisedNames;
    QList<QString> links;
    QSet<QString> topLevel;
    std::optional<QString> bundle;
    qint64 total = 0;
    for (const ZipListingEntry &entry : entries) {
        QString name = entry.name;
        // Folders are listed with a closing slash. Dropping it makes "a/" and "a" count as the
        // same entry, so a folder and a file cannot share a name.
        if (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || hasControlOrBackslash(name) || hasListedControl(name))
            refuseArchive(UserWords(u"The downloaded update holds an entry outside the app bundle."));
        const QStringList parts = name.split(QLatin1Char('/'));
        // An empty part comes from a doubled slash. Together with "." and ".." it would let one
        // place be written in several ways, or lead out of the folder.
        for (const QString &part : parts) {
            if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
                refuseArchive(UserWords(u"The downloaded update holds an entry outside the app bundle."));
        }
        // Two spellings of one name (composed and decomposed accents) look the same to a person
        // and to some file systems: the second could stand in for the first.
        const QString normalised = name.normalized(QString::NormalizationForm_C);
        if (names.contains(name) || normalisedNames.contains(normalised))
            refuseArchive(UserWords(u"The downloaded update holds the same entry twice."));
        names.insert(name);
        normalisedNames.insert(normalised);
        if (entry.type == QLatin1Char('l'))
            links.append(name);
        else if (entry.type != QLatin1Char('-') && entry.type != QLatin1Char('d'))
            refuseArchive(UserWords(u"The downloaded update holds a device or other special file."));
        if (modeHasSetId(entry.mode))
            refuseArchive(UserWords(u"The downloaded update holds a file with set-user or set-group rights."));
        // The size is compared with what is left, because adding first could overflow. With a
        // limit of 100 and 60 already counted, an entry of 50 exceeds the remaining 40 and is
        // refused.
        if (entry.size < 0 || entry.size > maxBytes - total)
            refuseArchive(tooLargeText(maxBytes));
        total += entry.size;
        topLevel.insert(parts.first());
        // A plain file called "X.app" at the top is not a bundle: the name counts only for a
        // folder entry or when something lies beneath it.
        if (parts.size() > 1 || entry.type == QLatin1Char('d')) {
            if (parts.first().endsWith(QLatin1String(".app")) && !bundle)
                bundle = parts.first();
        }
    }
    if (!bundle)
        refuseArchive(UserWords(u"The downloaded update did not contain a .app bundle."));
    // The bundle's name is itself one of the top-level names, so a set of one means that
    // everything lies in the bundle. The bundle must not be a link either.
    if (topLevel.size() != 1 || links.contains(*bundle))
        refuseArchive(UserWords(u"The downloaded update holds more than the app bundle."));
    // Anything unpacked beneath a link would be written wherever the link points. The test waits
    // until all names are known, since a link may be listed after its supposed contents. The added
    // slash keeps a link "lib" from matching "lib64/x".
    for (const QString &link : links) {
        const QString beneath = link + QLatin1Char('/');
        for (const QString &name : names) {
            if (name.startsWith(beneath))
                refuseArchive(UserWords(u"The downloaded update holds a link that leaves the app bundle."));
        }
    }
    return *bundle;
}

void checkUnpackedBundle(const QString &folder, const QString &bundleName, const QString &executableName,
                         qint64 maxBytes)
{
    // Hidden and system entries are asked for, so dot files, special files and broken links count
    // as extra content too.
    const QStringList top = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (top != QStringList{bundleName})
        refuseArchive(UserWords(u"The downloaded update holds more than the app bundle."));
    const QString bundle = QDir(folder).filePath(bundleName);
    // The temporary path may itself run through links. Link targets are compared in canonical form
    // below, so the bundle's path has to be in that form as well.
    const QString canonicalBundle = QFileInfo(bundle).canonicalFilePath();
    struct stat info {};
    if (canonicalBundle.isEmpty() || ::lstat(QFile::encodeName(bundle).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        refuseArchive(UserWords(u"The downloaded update did not contain a .app bundle."));

    qint64 total = 0;
    // The iterator does not follow links to folders, so the walk stays in the unpacked tree and
    // each link comes up as an entry of its own.
    QDirIterator it(bundle, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            refuseArchive(UserWords(u"The downloaded update could not be read back."));
        if (hasControlOrBackslash(it.fileName()))
            refuseArchive(UserWords(u"The downloaded update holds an entry outside the app bundle."));
        if (S_ISLNK(info.st_mode)) {
            // Only relative links whose real target lies inside the bundle: an absolute one
            // (or one leading nowhere) would make the installed app depend on this machine.
            char raw[4096];
            const ssize_t length = ::readlink(QFile::encodeName(path).constData(), raw, sizeof raw);
            const QString resolved = QFileInfo(path).canonicalFilePath();
            // The canonical path shows where the link leads now; resolvesInsideBundle shows
            // whether that holds after a move. A link "a" at the bundle's top with target
            // "../Name.app/usr" passes the first test but fails the second, as it climbs out and
            // depends on the folder's name.
            if (length <= 0 || raw[0] == '/' || resolved.isEmpty()
                || !(resolved == canonicalBundle || resolved.startsWith(canonicalBundle + QLatin1Char('/')))
                || !resolvesInsideBundle(bundle, path))
                refuseArchive(UserWords(u"The downloaded update holds a link that leaves the app bundle."));
            continue;
        }
        if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
            refuseArchive(UserWords(u"The downloaded update holds a device or other special file."));
        if (info.st_mode & (S_ISUID | S_ISGID))
            refuseArchive(UserWords(u"The downloaded update holds a file with set-user or set-group rights."));
        if (S_ISREG(info.st_mode)) {
            if (info.st_size > maxBytes - total)
                refuseArchive(tooLargeText(maxBytes));
            total += info.st_size;
        }
    }

    // The program and the marker are tested with lstat, so a link in either place is refused even
    // if its target would do. The program also needs its owner's execute right.
    const QString program = bundle + QStringLiteral("/usr/bin/") + executableName;
    if (::lstat(QFile::encodeName(program).constData(), &info) != 0 || !S_ISREG(info.st_mode) || !(info.st_mode & S_IXUSR))
        refuseArchive(UserWords(u"The downloaded update has no %1 program.").arg(executableName));
    const QString marker = bundle + QLatin1Char('/') + QLatin1String(bundleMarkerFileName);
    if (::lstat(QFile::encodeName(marker).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        refuseArchive(UserWords(u"The downloaded update is not a Plumquill bundle."));
}

UserWords unpackedTooLargeText(qint64 maxBytes)
{
    // Whole megabytes, rounded down: 1073741824 bytes reads as 1024.
    return UserWords(u"The downloaded update is larger than %1 MB unpacked.").arg(maxBytes / (1024 * 1024));
}

// Adds up the lengths of regular files and keeps the largest; links and folders count nothing. It
// judges nothing itself.
FolderSize folderSize(const QString &folder)
{
    FolderSize size;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        struct stat info {};
        // A file that vanishes between being listed and being measured is skipped, so a folder
        // still being written to can be measured.
        if (::lstat(QFile::encodeName(it.next()).constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        size.total += info.st_size;
        size.largest = std::max<qint64>(size.largest, info.st_size);
    }
    return size;
}

} // namespace pq
