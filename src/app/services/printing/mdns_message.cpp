/*
 * Translates between mDNS packets and the message structs. The encoders append big-endian fields
 * to a byte array and write names in full. The decoder moves one Reader through the packet,
 * following compressed names, and gives up on the whole message at the first malformed part. Names
 * are held as one dotted string in which dots and backslashes inside a label are escaped; dnsName
 * and dnsLabels convert between that form and the separate labels.
 */
#include "services/printing/mdns_message.h"

namespace pq {

namespace {

constexpr int maxLabelBytes = 63;
// Checked when reading; the count includes the length byte of each label but not the closing zero.
constexpr int maxNameBytes = 255;

// Network byte order whatever the host's: 0x1234 is written as 0x12, 0x34.
void putU16(QByteArray &out, quint16 value)
{
    out += char(value >> 8);
    out += char(value & 0xFF);
}

void putU32(QByteArray &out, quint32 value)
{
    putU16(out, quint16(value >> 16));
    putU16(out, quint16(value & 0xFFFF));
}

// Writes each label behind its length byte: "printer.local" becomes 7, "printer", 5, "local", 0.
// Cutting a label at 63 bytes keeps the top two bits of the length clear, as set bits there would
// read as a compression pointer. An empty name is just the zero.
void putName(QByteArray &out, const QString &name)
{
    for (const QString &label : dnsLabels(name)) {
        const QByteArray bytes = label.toUtf8().left(maxLabelBytes);
        out += char(bytes.size());
        out += bytes;
    }
    out += char(0);
}

void putHeader(QByteArray &out, quint16 flags, int questions, int answers)
{
    putU16(out, 0);
    putU16(out, flags);
    putU16(out, quint16(questions));
    putU16(out, quint16(answers));
    // The authority and additional counts, which the encoders here do not use. The header comes to
    // 12 bytes.
    putU16(out, 0);
    putU16(out, 0);
}

// A read position over a packet it does not own, so the packet must outlive it. The number reads
// and seek() check no bounds: callers ask has() first or know the length already. name() does its
// own checks.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes) : _bytes(bytes) {}

    bool has(qsizetype count) const { return _at + count <= _bytes.size(); }
    quint8 u8() { return quint8(_bytes[_at++]); }
    quint16 u16()
    {
        // The casts matter where char is signed: a byte such as 0xFF would otherwise widen to a
        // negative number and spoil the other half.
        const quint16 value = quint16((quint8(_bytes[_at]) << 8) | quint8(_bytes[_at + 1]));
        _at += 2;
        return value;
    }
    quint32 u32()
    {
        // The high half is read in its own statement because the operands of | may be evaluated in
        // either order.
        const quint32 high = u16();
        return (high << 16) | u16();
    }
    qsizetype position() const { return _at; }
    void seek(qsizetype at) { _at = at; }

    // A name at the current position, following compression pointers. Each pointer must lead
    // strictly backwards, which rules out loops; the name is at most 255 bytes.
    std::optional<QString> name()
    {
        QStringList labels;
        // The walk uses its own position, and _at moves only once the whole name has been read.
        qsizetype at = _at;
        qsizetype resumeAt = -1;
        // Starts at the name itself, so the first pointer must aim before the name and each later
        // one before the previous target.
        qsizetype lowestPointer = _at;
        int length = 0;
        while (true) {
            if (at >= _bytes.size())
                return std::nullopt;
            const quint8 head = quint8(_bytes[at]);
            if ((head & 0xC0) == 0xC0) {
                if (at + 1 >= _bytes.size())
                    return std::nullopt;
                // The low 14 bits are an offset from the start of the packet: 0xC0 0x0C gives 12,
                // the first byte after the header.
                const qsizetype target = ((head & 0x3F) << 8) | quint8(_bytes[at + 1]);
                if (target >= lowestPointer)
                    return std::nullopt;
                // Only the first pointer settles where reading continues. For a one-letter label
                // at 40 and a pointer at 42, that is 44, wherever the pointer leads.
                if (resumeAt < 0)
                    resumeAt = at + 2;
                lowestPointer = target;
                at = target;
                continue;
            }
            if ((head & 0xC0) != 0)
                return std::nullopt; // the extended label types are not used by mDNS
            if (head == 0) {
                ++at;
                break;
            }
            if (head > maxLabelBytes || at + 1 + head > _bytes.size())
                return std::nullopt;
            length += head + 1;
            if (length > maxNameBytes)
                return std::nullopt;
            labels.append(QString::fromUtf8(_bytes.constData() + at + 1, head));
            at += 1 + head;
        }
        _at = resumeAt >= 0 ? resumeAt : at;
        return dnsName(labels);
    }

private:
    const QByteArray &_bytes;
    qsizetype _at = 0;
};

} // namespace

QString dnsName(const QStringList &labels)
{
    QStringList escaped;
    for (QString label : labels) {
        // Backslashes go first, or those added for the dots would be doubled. The label "Office
        // 2.0" becomes "Office 2\.0", so its dot is not taken for a separator.
        label.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        label.replace(QLatin1Char('.'), QLatin1String("\\."));
        escaped.append(label);
    }
    return escaped.join(QLatin1Char('.'));
}

// The reverse of dnsName. Empty labels are dropped, so "local." and "local" give the same list;
// this also keeps putName from writing a zero length in the middle of a name.
QStringList dnsLabels(const QString &name)
{
    QStringList labels;
    QString label;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        // The character after a backslash is taken as it is. A backslash at the very end has
        // nothing to escape and stays in the label.
        if (c == QLatin1Char('\\') && i + 1 < name.size()) {
            label += name[++i];
        } else if (c == QLatin1Char('.')) {
            if (!label.isEmpty())
                labels.append(label);
            label.clear();
        } else {
            label += c;
        }
    }
    if (!label.isEmpty())
        labels.append(label);
    return labels;
}

QString MdnsRecord::text() const
{
    QStringList lines;
    for (const QByteArray &string : texts)
        lines.append(QString::fromUtf8(string));
    return lines.join(QLatin1Char('\n'));
}

QByteArray encodeMdnsQuery(const QList<MdnsQuestion> &questions)
{
    QByteArray out;
    putHeader(out, 0, int(questions.size()), 0);
    for (const MdnsQuestion &question : questions) {
        putName(out, question.name);
        putU16(out, question.type);
        // The top bit of a question's class asks for the answer by unicast.
        putU16(out, quint16(mdns::classIn | (question.unicastResponse ? 0x8000 : 0)));
    }
    return out;
}

QByteArray encodeMdnsResponse(const QList<MdnsRecord> &answers)
{
    QByteArray out;
    // The flags mark a response that is authoritative.
    putHeader(out, 0x8400, 0, int(answers.size()));
    for (const MdnsRecord &record : answers) {
        putName(out, record.name);
        putU16(out, record.type);
        putU16(out, mdns::classIn);
        putU32(out, record.ttl);
        // Built apart from the packet because its length has to be written ahead of it.
        QByteArray data;
        switch (record.type) {
        case mdns::typePtr: putName(data, record.target); break;
        case mdns::typeSrv:
            putU16(data, record.priority);
            putU16(data, record.weight);
            putU16(data, record.port);
            putName(data, record.target);
            break;
        case mdns::typeA: putU32(data, record.address.toIPv4Address()); break;
        case mdns::typeTxt:
            for (const QByteArray &string : record.texts) {
                // The length is a single byte, so a longer string is cut to 255 bytes and the
                // length is capped to agree.
                data += char(std::min<qsizetype>(string.size(), 255));
                data += string.left(255);
            }
            break;
        default: break;
        }
        putU16(out, quint16(data.size()));
        out += data;
    }
    return out;
}

std::optional<MdnsMessage> decodeMdnsMessage(const QByteArray &packet)
{
    Reader reader(packet);
    // The fixed header: id, flags and four counts of two bytes each.
    if (!reader.has(12))
        return std::nullopt;
    MdnsMessage message;
    message.id = reader.u16();
    message.flags = reader.u16();
    const int questions = reader.u16();
    // Answer, authority and additional records share one format and are read as one run. The sum
    // is an int, so three 16-bit counts cannot overflow it.
    const int records = reader.u16() + reader.u16() + reader.u16();
    for (int i = 0; i < questions; ++i) {
        std::optional<QString> name = reader.name();
        if (!name || !reader.has(4))
            return std::nullopt;
        // Braces evaluate from left to right, so the type is read here and the class on the next
        // line.
        MdnsQuestion question{*name, reader.u16(), false};
        question.unicastResponse = reader.u16() & 0x8000;
        message.questions.append(question);
    }
    for (int i = 0; i < records; ++i) {
        std::optional<QString> name = reader.name();
        // Two bytes of type, two of class, four of ttl and two of data length.
        if (!name || !reader.has(10))
            return std::nullopt;
        MdnsRecord record;
        record.name = *name;
        record.type = reader.u16();
        reader.u16(); // class, with the cache-flush bit
        record.ttl = reader.u32();
        const quint16 length = reader.u16();
        if (!reader.has(length))
            return std::nullopt;
        // Data must not run past this point. A compressed name may point to earlier bytes, but its
        // own bytes have to end by here.
        const qsizetype end = reader.position() + length;
        bool known = true;
        switch (record.type) {
        case mdns::typePtr: {
            std::optional<QString> target = reader.name();
            if (!target || reader.position() > end)
                return std::nullopt;
            record.target = *target;
            break;
        }
        case mdns::typeSrv: {
            // Six bytes of priority, weight and port, plus at least one for the target name.
            if (length < 7)
                return std::nullopt;
            record.priority = reader.u16();
            record.weight = reader.u16();
            record.port = reader.u16();
            std::optional<QString> target = reader.name();
            if (!target || reader.position() > end)
                return std::nullopt;
            record.target = *target;
            break;
        }
        case mdns::typeA:
            if (length != 4)
                return std::nullopt;
            record.address = QHostAddress(reader.u32());
            break;
        case mdns::typeTxt:
            while (reader.position() < end) {
                const quint8 size = reader.u8();
                // Each string must fit within this record's data, not merely within the packet. A
                // size of 0 adds an empty string.
                if (reader.position() + size > end)
                    return std::nullopt;
                record.texts.append(packet.mid(reader.position(), size));
                reader.seek(reader.position() + size);
            }
            break;
        // Other types, such as IPv6 addresses, are left out of the result without failing the
        // message.
        default: known = false;
        }
        // Skips the data of an unknown type and any bytes left over in a known one, so the next
        // record starts at the right place.
        reader.seek(end);
        if (known)
            message.records.append(record);
    }
    return message;
}

} // namespace pq
