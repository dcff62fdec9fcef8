#pragma once
// Writes small zip archives (stored, or deflated where asked) with Unix modes, so tests can
// build hostile archives a zip program would refuse to make: "../" names, links, set-id modes,
// sizes in the directory that lie about what an entry unpacks to.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace pq::test {

struct ZipEntry
{
    QString name;      // folders end in "/"
    QByteArray data;   // a link's target for links
    quint32 mode = 0100644;
    bool deflated = false;
    // The unpacked size the central directory lists, whatever the data holds (a zip64 field
    // carries one past 32 bits).
    std::optional<quint64> listedSize;

    static ZipEntry file(QString name, QByteArray data, quint32 permissions = 0644)
    {
        return {std::move(name), std::move(data), 0100000u | permissions};
    }
    static ZipEntry folder(QString name) { return {std::move(name) + QLatin1Char('/'), {}, 040755u}; }
    static ZipEntry link(QString name, QByteArray target) { return {std::move(name), std::move(target), 0120777u}; }
};

inline quint32 zipCrc32(const QByteArray &data)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

inline QByteArray zipArchive(const QList<ZipEntry> &entries)
{
    const auto u16 = [](QByteArray &out, quint32 v) {
        out.append(char(v & 0xFF));
        out.append(char((v >> 8) & 0xFF));
    };
    const auto u32 = [&](QByteArray &out, quint32 v) {
        u16(out, v & 0xFFFF);
        u16(out, v >> 16);
    };
    QByteArray archive;
    QByteArray directory;
    const auto u64 = [&](QByteArray &out, quint64 v) {
        u32(out, quint32(v & 0xFFFFFFFFu));
        u32(out, quint32(v >> 32));
    };
    for (const ZipEntry &entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        const quint32 crc = zipCrc32(entry.data);
        // Raw deflate: qCompress's zlib stream without its 4-byte length, 2-byte header and
        // 4-byte checksum.
        const QByteArray stored = entry.deflated ? qCompress(entry.data, 9).mid(6).chopped(4) : entry.data;
        const quint16 method = entry.deflated ? 8 : 0;
        const quint64 listed = entry.listedSize.value_or(quint64(entry.data.size()));
        const bool zip64 = listed > 0xFFFFFFFFu;
        QByteArray extra;
        if (zip64) {
            u16(extra, 0x0001);
            u16(extra, 8);
            u64(extra, listed);
        }
        const quint32 offset = quint32(archive.size());
        u32(archive, 0x04034b50);
        u16(archive, 20);
        u16(archive, 0x0800); // names in UTF-8
        u16(archive, method);
        u16(archive, 0);
        u16(archive, 0x21); // 1980-01-01
        u32(archive, crc);
        u32(archive, quint32(stored.size()));
        u32(archive, quint32(entry.data.size()));
        u16(archive, quint32(name.size()));
        u16(archive, 0);
        archive.append(name);
        archive.append(stored);

        u32(directory, 0x02014b50);
        u16(directory, (3u << 8) | 20); // made on Unix: the high half of the attributes is the mode
        u16(directory, 20);
        u16(directory, 0x0800);
        u16(directory, method);
        u16(directory, 0);
        u16(directory, 0x21);
        u32(directory, crc);
        u32(directory, quint32(stored.size()));
        u32(directory, zip64 ? 0xFFFFFFFFu : quint32(listed));
        u16(directory, quint32(name.size()));
        u16(directory, quint32(extra.size()));
        u16(directory, 0);
        u16(directory, 0);
        u16(directory, 0);
        u32(directory, entry.mode << 16);
        u32(directory, offset);
        directory.append(name);
        directory.append(extra);
    }
    const quint32 directoryOffset = quint32(archive.size());
    archive.append(directory);
    u32(archive, 0x06054b50);
    u16(archive, 0);
    u16(archive, 0);
    u16(archive, quint32(entries.size()));
    u16(archive, quint32(entries.size()));
    u32(archive, quint32(directory.size()));
    u32(archive, directoryOffset);
    u16(archive, 0);
    return archive;
}

} // namespace pq::test
