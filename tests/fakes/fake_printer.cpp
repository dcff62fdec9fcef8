/*
 * Reads and builds just enough of IPP's binary form to stand in for a printer in tests. Each HTTP
 * request is decoded into an IppRequestSeen, kept, and handed with its index to the test's
 * handler, which can turn a reply plan into a response through answer(). Decoding and encoding
 * share one layout: an eight-byte header, group tags followed by attributes with 16-bit lengths,
 * and an end tag.
 */
#include "fakes/fake_printer.h"

namespace pq::fake {

namespace {

void put16(QByteArray &out, quint16 value)
{
    out += char(value >> 8);
    out += char(value & 0xFF);
}

// Both lengths go out as 16 bits, so name and value must each stay below 65536 bytes. An empty
// name makes this a further value of the attribute written just before it.
void putAttribute(QByteArray &out, quint8 tag, const QByteArray &name, const QByteArray &value)
{
    out += char(tag);
    put16(out, quint16(name.size()));
    out += name;
    put16(out, quint16(value.size()));
    out += value;
}

QByteArray int32Bytes(qint32 value)
{
    QByteArray bytes;
    put16(bytes, quint16(quint32(value) >> 16));
    put16(bytes, quint16(quint32(value) & 0xFFFF));
    return bytes;
}

quint16 read16(const QByteArray &bytes, qsizetype at)
{
    return quint16((quint8(bytes[at]) << 8) | quint8(bytes[at + 1]));
}

IppRequestSeen decode(const FakeRequest &request)
{
    IppRequestSeen seen;
    seen.contentType = request.header("content-type");
    seen.connection = request.header("connection");
    seen.path = request.path;
    const QByteArray &body = request.body;
    // A body too short for the header and one tag leaves operation and request id at 0; the HTTP
    // headers and path are still kept for assertions.
    if (body.size() < 9)
        return seen;
    seen.operation = read16(body, 2);
    seen.requestId = qint32((quint32(read16(body, 4)) << 16) | read16(body, 6));
    qsizetype at = 8;
    while (at < body.size()) {
        const quint8 tag = quint8(body[at]);
        if (tag == 0x03) {
            seen.attributes = body.mid(8, at - 8);
            seen.document = body.mid(at + 1);
            break;
        }
        ++at;
        // Tags up to 0x0F stand alone as group marks. Any other tag is followed by a name and a
        // value, each behind its length: an 18-byte name and a 5-byte value move at by 20 and then
        // by 7.
        if (tag <= 0x0F)
            continue;
        at += 2 + read16(body, at);
        at += 2 + read16(body, at);
    }
    return seen;
}

} // namespace

QByteArray ippReply(const IppReplyPlan &reply, qint32 requestId)
{
    QByteArray out("\x01\x01", 2);
    put16(out, reply.status);
    put16(out, quint16(quint32(requestId) >> 16));
    put16(out, quint16(quint32(requestId) & 0xFFFF));
    out += char(0x01);
    putAttribute(out, 0x47, "attributes-charset", "utf-8");
    putAttribute(out, 0x48, "attributes-natural-language", "en");
    if (reply.statusMessage)
        putAttribute(out, 0x41, "status-message", reply.statusMessage->toUtf8());
    // The job group opens only for a job id or a state, so reasons and a document count given
    // without either are left out of the reply.
    if (reply.jobId || reply.jobState) {
        out += char(0x02);
        if (reply.jobId)
            putAttribute(out, 0x21, "job-id", int32Bytes(*reply.jobId));
        if (reply.jobState)
            putAttribute(out, 0x23, "job-state", int32Bytes(*reply.jobState));
        for (int i = 0; i < reply.jobStateReasons.size(); ++i)
            putAttribute(out, 0x44, i == 0 ? QByteArray("job-state-reasons") : QByteArray(), reply.jobStateReasons[i].toUtf8());
        if (reply.documents)
            putAttribute(out, 0x21, "number-of-documents", int32Bytes(*reply.documents));
    }
    for (const FakeJob &job : reply.jobs) {
        out += char(0x02);
        putAttribute(out, 0x21, "job-id", int32Bytes(job.id));
        putAttribute(out, 0x42, "job-name", job.name.toUtf8());
        putAttribute(out, 0x42, "job-originating-user-name", job.user.toUtf8());
        putAttribute(out, 0x23, "job-state", int32Bytes(job.state));
        putAttribute(out, 0x21, "time-at-creation", int32Bytes(job.createdAt));
    }
    if (!reply.formats.isEmpty() || reply.upTime) {
        out += char(0x04);
        for (int i = 0; i < reply.formats.size(); ++i)
            putAttribute(out, 0x49, i == 0 ? QByteArray("document-format-supported") : QByteArray(), reply.formats[i].toUtf8());
        if (reply.upTime)
            putAttribute(out, 0x21, "printer-up-time", int32Bytes(*reply.upTime));
    }
    out += char(0x03);
    return out;
}

FakePrinter::FakePrinter()
{
    _server.listen();
    _server.setHandler([this](const FakeRequest &request) {
        IppRequestSeen seen = decode(request);
        // Appended before the handler runs, so requests() already holds the request being answered
        // and its index is size - 1, starting at 0.
        _requests.append(seen);
        if (!_handler)
            return answer({}, seen);
        return _handler(seen, int(_requests.size()) - 1);
    });
}

QString FakePrinter::uri() const
{
    return QStringLiteral("ipp://127.0.0.1:%1/ipp/print").arg(port());
}

QList<quint16> FakePrinter::operations() const
{
    QList<quint16> result;
    for (const IppRequestSeen &request : _requests)
        result.append(request.operation);
    return result;
}

FakeResponse FakePrinter::answer(const IppReplyPlan &reply, const IppRequestSeen &request)
{
    FakeResponse response;
    response.status = 200;
    response.contentType = "application/ipp";
    response.body = ippReply(reply, request.requestId);
    return response;
}

} // namespace pq::fake
