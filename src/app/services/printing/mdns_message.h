#pragma once
// Multicast DNS messages (RFC 6762 over the DNS wire format of RFC 1035): the questions this
// app asks and the records it reads from answers (PTR, SRV, A, TXT). Decoding never trusts the
// packet: compression loops, over-long labels and names, and lengths that run past the end make
// the whole message invalid.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pq {

namespace mdns {
inline constexpr quint16 typeA = 1;
inline constexpr quint16 typePtr = 12;
inline constexpr quint16 typeTxt = 16;
inline constexpr quint16 typeSrv = 33;
inline constexpr quint16 classIn = 1;
} // namespace mdns

// Names are held as text in the DNS presentation form: labels joined by dots, with a dot or a
// backslash inside a label escaped by a backslash. A service instance label may hold dots
// ("Office.Printer._ipp._tcp.local" names the instance "Office.Printer"), and it stays one label
// on the wire.
QString dnsName(const QStringList &labels);
QStringList dnsLabels(const QString &name);

struct MdnsQuestion
{
    QString name;
    quint16 type = 0;
    bool unicastResponse = false;
    bool operator==(const MdnsQuestion &) const = default;
};

struct MdnsRecord
{
    QString name;
    quint16 type = 0;
    quint32 ttl = 120;
    QString target;          // PTR: the instance name; SRV: the target host
    quint16 priority = 0;    // SRV
    quint16 weight = 0;      // SRV
    quint16 port = 0;        // SRV
    QHostAddress address;    // A
    QList<QByteArray> texts; // TXT: its strings

    // TXT: the strings, one per line.
    QString text() const;
    bool operator==(const MdnsRecord &) const = default;
};

struct MdnsMessage
{
    quint16 id = 0;
    quint16 flags = 0;
    QList<MdnsQuestion> questions;
    QList<MdnsRecord> records; // answers, authority and additional records, in order; known types only

    bool isResponse() const { return flags & 0x8000; }
};

QByteArray encodeMdnsQuery(const QList<MdnsQuestion> &questions);
// A response (authoritative answer) with the records as answers.
QByteArray encodeMdnsResponse(const QList<MdnsRecord> &answers);
// Nothing when the packet is malformed in any way.
std::optional<MdnsMessage> decodeMdnsMessage(const QByteArray &packet);

} // namespace pq
