#include "base/local_file_name.h"

#include "base/exceptions.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace pq {

namespace {

// The longest prefix of text whose UTF-8 form fits in maxBytes, never splitting a character
// (a surrogate pair counts as one).
QString fitUtf8(const QString &text, int maxBytes)
{
    int bytes = 0;
    int end = 0;
    while (end < text.size()) {
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        const int units = pair ? 2 : 1;
        const int size = QStringView(text).mid(end, units).toUtf8().size();
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        end += units;
    }
    return text.left(end);
}

// The extension kept when a name is cut or numbered: a dot and at most 16 more characters,
// not the whole name.
qsizetype extensionStart(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || name.size() - dot > 17)
        return name.size();
    return dot;
}

QString fitWithExtension(const QString &stem, const QString &suffix)
{
    const int suffixBytes = int(suffix.toUtf8().size());
    return fitUtf8(stem, maxFileNameBytes - suffixBytes) + suffix;
}

} // namespace

QString safeFileName(const QString &name)
{
    QString cleaned;
    cleaned.reserve(name.size());
    for (const QChar c : name)
        cleaned.append(c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f
                           ? QLatin1Char('_')
                           : c);
    cleaned = cleaned.trimmed();
    bool onlyDots = true;
    for (const QChar c : cleaned)
        onlyDots = onlyDots && c == QLatin1Char('.');
    if (onlyDots)
        cleaned.fill(QLatin1Char('_'), std::max<qsizetype>(cleaned.size(), 1));
    if (cleaned.toUtf8().size() <= maxFileNameBytes)
        return cleaned;
    const qsizetype split = extensionStart(cleaned);
    return fitWithExtension(cleaned.left(split), cleaned.mid(split));
}

QString numberedFileName(const QString &name, int number)
{
    const qsizetype split = extensionStart(name);
    return fitWithExtension(name.left(split), QStringLiteral(" (%1)").arg(number) + name.mid(split));
}

QString writeNewFile(const QString &folder, const QString &name, const QByteArray &bytes)
{
    if (!QDir().mkpath(folder))
        throw StateError(UserWords(u"Couldn't create the folder %1.").arg(folder));
    const QString safe = safeFileName(name);
    const QDir dir(folder);
    for (int number = 1;; ++number) {
        const QString candidate = number == 1 ? safe : numberedFileName(safe, number);
        QFile file(dir.filePath(candidate));
        // NewOnly fails on an existing name (atomically, O_EXCL), so a file that appears
        // between two attempts is not replaced either.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.exists() && number < 10000)
                continue;
            throw StateError(UserWords(u"Couldn't save %1.").arg(candidate), file.errorString());
        }
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            const QString reason = file.errorString();
            file.remove();
            throw StateError(UserWords(u"Couldn't save %1.").arg(candidate), reason);
        }
        return file.fileName();
    }
}

} // namespace pq
