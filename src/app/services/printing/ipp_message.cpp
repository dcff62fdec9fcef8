/*
 * Turns print requests into IPP bytes and a printer's reply back into typed values. Each encode
 * function builds one request in a local IppWriter: the constructor writes the fixed header and
 * opens the operation group, head() has to come next, the other attributes follow, and finish()
 * closes the group and appends the document. In the other direction, parseIppResponse walks the
 * reply with a single cursor and fills an IppResponse, whose accessors then read the merged
 * attribute map. No state outlives a call.
 */
#include "services/printing/ipp_message.h"

#include <QStringDecoder>
#include <QStringList>

namespace pq {

namespace {

// Appends to one buffer and does not go back, so the order of calls is the order of bytes on the
// wire. One writer makes one request, because finish() moves the buffer out.
class IppWriter
{
public:
    IppWriter(IppOperation operation, qint32 requestId)
    {
        // The 8-byte header is version 1.1, operation and request id; the group tag follows it.
        // Print-Job with request id 1 gives 01 01 00 02 00 00 00 01, then 01.
        _bytes.append(char(0x01));
        _bytes.append(char(0x01));
        int16(quint16(operation));
        int32(quint32(requestId));
        _bytes.append(char(ipp::operationAttributesTag));
    }

    void attribute(quint8 tag, const char *name, const QByteArray &value)
    {
        // Only the value's length is checked below: the names are short literals from this file,
        // so theirs fit 16 bits.
        const QByteArray nameBytes(name);
        // Lengths are 16 bits on the wire; a longer value would corrupt the whole request.
        if (value.size() > 0xFFFF)
            throw IppRequestException(QStringLiteral("The value of %1 is too long to send").arg(QString::fromLatin1(name)));
        // Wire layout: tag, name length, name, value length, value. "my-jobs" set to true becomes
        // 22, 00 07, the seven letters, 00 01, 01.
        _bytes.append(char(tag));
        int16(quint16(nameBytes.size()));
        _bytes.append(nameBytes);
        int16(quint16(value.size()));
        _bytes.append(value);
    }
    void text(quint8 tag, const char *name, const QString &value) { attribute(tag, name, value.toUtf8()); }
    void integer(const char *name, qint32 value)
    {
        QByteArray bytes;
        // Highest byte first, so 258 becomes 00 00 01 02. The cast to unsigned before the shift
        // keeps a negative value's bit pattern.
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((quint32(value) >> shift) & 0xFF));
        attribute(ipp::integerTag, name, bytes);
    }
    void boolean(const char *name, bool value) { attribute(ipp::booleanTag, name, QByteArray(1, value ? 1 : 0)); }
    // A 1setOf keyword: the values after the first carry an empty name.
    void keywords(const char *name, const QStringList &values)
    {
        // An empty list writes nothing, not even the name. parseIppResponse reads the same
        // convention back through `current`.
        for (qsizetype i = 0; i < values.size(); ++i)
            text(ipp::keywordTag, i == 0 ? name : "", values[i]);
    }

    // IPP requires the charset and the natural language as the first two attributes, in this
    // order, with the target after them.
    void head(const QString &printerUri)
    {
        text(ipp::charsetTag, "attributes-charset", QStringLiteral("utf-8"));
        text(ipp::naturalLanguageTag, "attributes-natural-language", QStringLiteral("en"));
        text(ipp::uriTag, "printer-uri", printerUri);
    }
    // findPrintJob compares a job's owner with this same text, so the two must change together.
    void userName() { text(ipp::nameWithoutLanguageTag, "requesting-user-name", QStringLiteral("Plumquill")); }

    QByteArray finish(const QByteArray &document = {})
    {
        _bytes.append(char(ipp::endOfAttributesTag));
        // The document follows the end tag raw and without a length: it runs to the end of the
        // HTTP body.
        _bytes.append(document);
        return std::move(_bytes);
    }

private:
    void int16(quint16 value)
    {
        _bytes.append(char(value >> 8));
        _bytes.append(char(value & 0xFF));
    }
    void int32(quint32 value)
    {
        int16(quint16(value >> 16));
        int16(quint16(value & 0xFFFF));
    }

    QByteArray _bytes;
};

// The caller must have checked that two bytes remain at `at`. The casts to quint8 matter where
// char is signed: without them a low byte of 0xFF would turn 0x00FF into 0xFFFF.
quint16 read16(const QByteArray &bytes, qsizetype at)
{
    return quint16((quint8(bytes[at]) << 8) | quint8(bytes[at + 1]));
}

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of holding it for a next
    // call. ConvertInitialBom keeps a leading byte order mark as a character instead of dropping
    // it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The decoding happens in this conversion to QString, so hasError() has an answer only
    // afterwards.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The tag picks the type: integer and enum become numbers, and all other tags, boolean included,
// are read as UTF-8 text.
IppValue decodeValue(quint8 tag, const QByteArray &value)
{
    if (tag == ipp::integerTag || tag == ipp::enumTag) {
        // Going through qint32 keeps the sign: FF FF FF FF is -1, not 4294967295.
        if (value.size() == 4)
            return qint64(qint32(quint32(read16(value, 0)) << 16 | read16(value, 2)));
        // Other widths are read as unsigned: a single byte FF is 255 and an empty value is 0.
        // Beyond eight bytes the high ones are shifted out.
        quint64 number = 0;
        for (char byte : value)
            number = (number << 8) | quint8(byte);
        return qint64(number);
    }
    std::optional<QString> text = strictUtf8(value);
    if (!text)
        return std::monostate{};
    return *text;
}

} // namespace

std::optional<qint64> IppResponse::jobId() const
{
    // The map merges the groups, so for a reply with several jobs this is the first id listed.
    const auto found = attributes.constFind(QStringLiteral("job-id"));
    if (found == attributes.cend() || found->isEmpty() || !std::holds_alternative<qint64>(found->first()))
        return std::nullopt;
    return std::get<qint64>(found->first());
}

std::optional<QString> IppResponse::statusMessage() const
{
    const auto found = attributes.constFind(QStringLiteral("status-message"));
    if (found == attributes.cend() || found->isEmpty() || std::holds_alternative<std::monostate>(found->first()))
        return std::nullopt;
    // The absent case was ruled out above, so what is not a number here is a text and std::get
    // cannot throw.
    if (const auto *number = std::get_if<qint64>(&found->first()))
        return QString::number(*number);
    return std::get<QString>(found->first());
}

QByteArray jobNameBytes(const QString &jobName)
{
    QByteArray bytes = jobName.toUtf8();
    if (bytes.size() <= ipp::maxJobNameBytes)
        return bytes;
    // The byte at `end` is the first one to be cut off. With 254 ASCII letters and then a two-byte
    // character, bytes[255] is a continuation byte, so `end` moves to 254 and the whole character
    // goes. If bytes[255] starts a character, all 255 bytes stay.
    qsizetype end = ipp::maxJobNameBytes;
    // Back up over continuation bytes (10xxxxxx) to the start of the cut character.
    while (end > 0 && (quint8(bytes[end]) & 0xC0) == 0x80)
        --end;
    bytes.truncate(end);
    return bytes;
}

QByteArray encodePrintJob(qint32 requestId, const QString &printerUri, const QString &jobName, const QByteArray &pdf)
{
    IppWriter writer(IppOperation::PrintJob, requestId);
    writer.head(printerUri);
    writer.userName();
    writer.text(ipp::mimeMediaTypeTag, "document-format", QStringLiteral("application/pdf"));
    writer.attribute(ipp::nameWithoutLanguageTag, "job-name", jobNameBytes(jobName));
    return writer.finish(pdf);
}

QByteArray encodeCreateJob(qint32 requestId, const QString &printerUri, const QString &jobName)
{
    IppWriter writer(IppOperation::CreateJob, requestId);
    writer.head(printerUri);
    writer.userName();
    writer.attribute(ipp::nameWithoutLanguageTag, "job-name", jobNameBytes(jobName));
    return writer.finish();
}

QByteArray encodeSendDocument(qint32 requestId, const QString &printerUri, qint32 jobId, const QByteArray &jpeg,
                              bool lastDocument)
{
    IppWriter writer(IppOperation::SendDocument, requestId);
    writer.head(printerUri);
    // The job id stands right after printer-uri because the two together name the target.
    writer.integer("job-id", jobId);
    writer.userName();
    writer.text(ipp::mimeMediaTypeTag, "document-format", QStringLiteral("image/jpeg"));
    // True closes the job to further documents; until then the printer goes on expecting more.
    writer.boolean("last-document", lastDocument);
    return writer.finish(jpeg);
}

QByteArray encodeCancelJob(qint32 requestId, const QString &printerUri, qint32 jobId)
{
    IppWriter writer(IppOperation::CancelJob, requestId);
    writer.head(printerUri);
    writer.integer("job-id", jobId);
    writer.userName();
    return writer.finish();
}

QByteArray encodeGetPrinterAttributes(qint32 requestId, const QString &printerUri)
{
    IppWriter writer(IppOperation::GetPrinterAttributes, requestId);
    writer.head(printerUri);
    writer.userName();
    return writer.finish();
}

QByteArray encodeGetJobAttributes(qint32 requestId, const QString &printerUri, qint32 jobId)
{
    IppWriter writer(IppOperation::GetJobAttributes, requestId);
    writer.head(printerUri);
    writer.integer("job-id", jobId);
    writer.userName();
    // These are the attributes askJobState reads; number-of-documents is how it learns how many
    // pages a job holds.
    writer.keywords("requested-attributes", {QStringLiteral("job-state"), QStringLiteral("job-state-reasons"),
                                             QStringLiteral("number-of-documents")});
    return writer.finish();
}

QByteArray encodeGetJobs(qint32 requestId, const QString &printerUri, const QString &whichJobs)
{
    IppWriter writer(IppOperation::GetJobs, requestId);
    writer.head(printerUri);
    writer.userName();
    writer.text(ipp::keywordTag, "which-jobs", whichJobs);
    writer.boolean("my-jobs", true);
    // Without this list a printer may answer with little more than job ids, and findPrintJob skips
    // a job that lacks a name or a creation time.
    writer.keywords("requested-attributes",
                    {QStringLiteral("job-id"), QStringLiteral("job-name"), QStringLiteral("job-originating-user-name"),
                     QStringLiteral("job-state"), QStringLiteral("time-at-creation")});
    return writer.finish();
}

IppResponse parseIppResponse(const QByteArray &reply)
{
    if (reply.size() < 8)
        throw IppRequestException(QStringLiteral("Response too short to be a valid IPP reply"));
    IppResponse response;
    // Bytes 0-1 hold the version, 2-3 the status and 4-7 the request id; the attribute groups
    // start at 8.
    response.statusCode = read16(reply, 2);
    const qsizetype size = reply.size();
    qsizetype at = 8;
    std::optional<QString> current;
    bool inJob = false;
    while (at < size) {
        const quint8 tag = quint8(reply[at++]);
        if (tag == ipp::endOfAttributesTag)
            break;
        if (tag <= 0x0F) {
            // A tag up to 0x0F opens a new group. Forgetting the name here keeps a nameless value
            // at its start from joining the previous group's last attribute.
            current.reset();
            inJob = tag == ipp::jobAttributesTag;
            if (inJob)
                response.jobs.append(QMap<QString, QList<IppValue>>());
            continue;
        }
        if (at + 2 > size)
            break;
        const quint16 nameLength = read16(reply, at);
        at += 2;
        // The extra 2 covers the value's length field, so the read16 after the name stays inside
        // the reply.
        if (at + nameLength + 2 > size)
            break;
        const QByteArray name = reply.mid(at, nameLength);
        at += nameLength;
        const quint16 valueLength = read16(reply, at);
        at += 2;
        if (at + valueLength > size)
            break;
        const QByteArray value = reply.mid(at, valueLength);
        at += valueLength;
        // A named value starts a list and nameless ones extend it: "job-state-reasons" with one
        // value, followed by a value with an empty name, gives one entry holding two values.
        if (nameLength > 0) {
            std::optional<QString> decoded = strictUtf8(name);
            if (!decoded)
                throw IppRequestException(QStringLiteral("The printer's reply holds an attribute name that is not UTF-8"));
            current = *decoded;
        }
        // There is no attribute to add this to; the cursor is already past the value, so reading
        // goes on with the next tag.
        if (!current)
            continue;
        const IppValue decoded = decodeValue(tag, value);
        // A job's value goes into the merged map and into that job's own map. jobs.last() exists
        // whenever inJob is set, since both change together above.
        response.attributes[*current].append(decoded);
        if (inJob)
            response.jobs.last()[*current].append(decoded);
    }
    return response;
}

QString ippStatusText(quint16 status)
{
    return QStringLiteral("0x") + QString::number(status, 16);
}

} // namespace pq
