/*
 * Listens on a free loopback port and relays each connection to the printer's port, so a test can
 * make a client lose an answer to a request the printer did receive. The operation number in the
 * request selects, through the rule, whether the answer passes. Passed answers stream through as
 * they arrive; others are held until complete, then replaced by a broken one or by a dropped
 * connection.
 */
#include "fakes/ipp_answer_relay.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace pq::fake {

namespace {

// Whether bytes hold one whole HTTP message (by its length or its last chunk).
bool isWholeResponse(const QByteArray &bytes)
{
    const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    const QByteArray head = bytes.left(headEnd).toLower();
    const qsizetype bodyStart = headEnd + 4;
    // The leading newline ties the match to the start of a header line, and it counts in the 16
    // characters skipped to reach the value. The head was cut before its final line break, so a
    // length in the last header has no '\r' after it and runs to the end.
    const qsizetype lengthAt = head.indexOf("\ncontent-length:");
    if (lengthAt >= 0) {
        const qsizetype lineEnd = head.indexOf('\r', lengthAt + 1);
        const qint64 length = head.mid(lengthAt + 16, lineEnd < 0 ? -1 : lineEnd - lengthAt - 16).trimmed().toLongLong();
        return bytes.size() - bodyStart >= length;
    }
    if (head.contains("transfer-encoding: chunked"))
        return bytes.mid(bodyStart).endsWith("0\r\n\r\n");
    // With neither a length nor chunks the end cannot be told from the bytes, so such an answer is
    // never taken as whole.
    return false;
}

} // namespace

// One client connection paired with its own connection to the printer. The operation and the
// choice are settled once, from the first request, and hold for the rest of the connection.
struct IppAnswerRelay::Link
{
    std::unique_ptr<QTcpSocket> client;
    std::unique_ptr<QTcpSocket> printer;
    QByteArray request;  // the client's bytes so far
    quint16 operation = 0;
    bool whole = false;  // the whole request has been passed on
    QByteArray answer;   // the printer's bytes held back
    bool decided = false;
    Answer choice = Answer::Pass;
    bool done = false;
};

IppAnswerRelay::IppAnswerRelay(quint16 printerPort) : _printerPort(printerPort)
{
    connect(&_server, &QTcpServer::newConnection, this, &IppAnswerRelay::onNewConnection);
    _server.listen(QHostAddress::LocalHost, 0);
}

IppAnswerRelay::~IppAnswerRelay()
{
    // Destroying an open socket can emit disconnected, whose handler reads the link, so the
    // signals are cut before the links go.
    for (auto &link : _links) {
        link->client->disconnect();
        link->printer->disconnect();
    }
}

QString IppAnswerRelay::uri() const
{
    return QStringLiteral("ipp://127.0.0.1:%1/ipp/print").arg(_server.serverPort());
}

void IppAnswerRelay::onNewConnection()
{
    while (QTcpSocket *accepted = _server.nextPendingConnection()) {
        auto link = std::make_unique<Link>();
        link->client.reset(accepted);
        // The server is the parent of an accepted socket; clearing that leaves the link as its one
        // owner.
        accepted->setParent(nullptr);
        link->printer = std::make_unique<QTcpSocket>();
        // The handlers keep this pointer. The link lives on the heap, so its address holds when it
        // is moved into the list.
        Link *raw = link.get();
        connect(raw->client.get(), &QTcpSocket::readyRead, this, [this, raw] { fromClient(*raw); });
        // Client bytes may arrive before the printer connection is up. They stay in the client's
        // buffer, and this signal fetches them.
        connect(raw->printer.get(), &QTcpSocket::connected, this, [this, raw] { fromClient(*raw); });
        connect(raw->printer.get(), &QTcpSocket::readyRead, this, [this, raw] { fromPrinter(*raw); });
        connect(raw->printer.get(), &QTcpSocket::disconnected, this, [raw] {
            if (raw->choice == Answer::Pass)
                raw->client->disconnectFromHost();
        });
        raw->printer->connectToHost(QHostAddress::LocalHost, _printerPort);
        _links.push_back(std::move(link));
    }
}

void IppAnswerRelay::fromClient(Link &link)
{
    if (link.printer->state() != QAbstractSocket::ConnectedState)
        return;
    const QByteArray bytes = link.client->readAll();
    link.printer->write(bytes);
    if (link.whole)
        return;
    link.request += bytes;
    const qsizetype headEnd = link.request.indexOf("\r\n\r\n");
    // The operation sits in the first four bytes of the IPP body, so waiting for the head alone is
    // not enough.
    if (headEnd < 0 || link.request.size() < headEnd + 4 + 4)
        return;
    if (!link.decided) {
        const QByteArray body = link.request.mid(headEnd + 4, 4);
        // Bytes 0 and 1 are the IPP version, 2 and 3 the operation, high byte first: 0x00 0x0B
        // gives 11.
        link.operation = quint16((quint8(body[2]) << 8) | quint8(body[3]));
        link.decided = true;
        // The rule also gets how many whole requests with this operation came before. This one is
        // appended only later, so the first sees 0.
        link.choice = _rule ? _rule(link.operation, int(_operations.count(link.operation))) : Answer::Pass;
    }
    const QByteArray head = link.request.left(headEnd).toLower();
    const qsizetype lengthAt = head.indexOf("\ncontent-length:");
    const qsizetype lineEnd = head.indexOf('\r', lengthAt + 1);
    const qint64 length = lengthAt < 0 ? -1 : head.mid(lengthAt + 16, lineEnd < 0 ? -1 : lineEnd - lengthAt - 16).trimmed().toLongLong();
    if (length >= 0 && link.request.size() - headEnd - 4 >= length) {
        link.whole = true;
        _operations.append(link.operation);
    }
}

void IppAnswerRelay::fromPrinter(Link &link)
{
    const QByteArray bytes = link.printer->readAll();
    if (link.choice == Answer::Pass) {
        link.client->write(bytes);
        return;
    }
    link.answer += bytes;
    if (link.done || !isWholeResponse(link.answer))
        return;
    // The printer has answered in full: the client loses that answer.
    link.done = true;
    ++_answersLost;
    if (link.choice == Answer::Unreadable) {
        // Three bytes are less than the fixed eight that open an IPP message, so HTTP succeeds
        // while the IPP body cannot be read.
        link.client->write(QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: 3\r\n"
                                             "Connection: close\r\n\r\n\x01\x01\x00"));
        link.client->disconnectFromHost();
    } else {
        link.client->abort();
    }
    link.printer->disconnectFromHost();
}

} // namespace pq::fake
