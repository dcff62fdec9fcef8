/*
 * Accepts connections on the loopback address, turns each parsed request into a FakeRequest and
 * answers it from the handler or as an injected fault demands. A request is journalled first, then
 * announced by signal, then matched against the faults, and only then handled. Answers are written
 * through send(), which applies the common delay and has the result entered in the journal under
 * the request's sequence number. Timers and held answers keep guarded socket pointers, because a
 * client may disconnect before its answer is due.
 */
#include "loopback_http_server.h"

#include <QSslServer>

#include "platform/http_request_reader.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <utility>

#include <nlohmann/json.hpp>

namespace pq::fake {

FakeResponse FakeResponse::json(int status, const QByteArray &body)
{
    FakeResponse r;
    r.status = status;
    r.body = body;
    return r;
}

FakeResponse FakeResponse::googleError(int status, const QString &message, const QString &statusText,
                                       const QString &reason)
{
    // An explicit status text wins; otherwise it follows from the number, so 404 gives NOT_FOUND,
    // 503 gives INTERNAL and 409 gives FAILED_PRECONDITION.
    QString st = statusText;
    if (st.isEmpty()) {
        switch (status) {
        case 400: st = QStringLiteral("INVALID_ARGUMENT"); break;
        case 401: st = QStringLiteral("UNAUTHENTICATED"); break;
        case 403: st = QStringLiteral("PERMISSION_DENIED"); break;
        case 404: st = QStringLiteral("NOT_FOUND"); break;
        case 429: st = QStringLiteral("RESOURCE_EXHAUSTED"); break;
        default: st = status >= 500 ? QStringLiteral("INTERNAL") : QStringLiteral("FAILED_PRECONDITION");
        }
    }
    nlohmann::ordered_json body;
    body["error"]["code"] = status;
    body["error"]["message"] = message.toStdString();
    body["error"]["status"] = st.toStdString();
    // The braces build an array with one object in it. Without a reason the lower-cased status
    // text is used, such as "not_found" for 404.
    body["error"]["errors"] = nlohmann::ordered_json::array(
        {{{"message", message.toStdString()},
          {"domain", "global"},
          {"reason", (reason.isEmpty() ? st.toLower() : reason).toStdString()}}});
    return json(status, QByteArray::fromStdString(body.dump()));
}

FakeResponse FakeResponse::redirect(const QByteArray &location, int status)
{
    FakeResponse r;
    r.status = status;
    r.contentType = "text/plain";
    r.extraHeaders.append({"Location", location});
    return r;
}

FakeResponse FakeResponse::noAnswer()
{
    FakeResponse r;
    r.noAnswerAtAll = true;
    return r;
}

LoopbackHttpServer::LoopbackHttpServer(QObject *parent) : QObject(parent), _server(std::make_unique<QTcpServer>())
{
    // Plain servers announce a connection at once, TLS servers after the handshake.
    connect(_server.get(), &QTcpServer::pendingConnectionAvailable, this, &LoopbackHttpServer::onNewConnection);
    // Zero point of the journal's receivedAtMs and answeredAtMs.
    _started.start();
}

void LoopbackHttpServer::useTls(const QSslConfiguration &configuration)
{
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(configuration);
    // The connection made in the constructor belongs to the old server object and ends with it, so
    // the new one has to be connected again. Replacing the server also drops a listener that is
    // already open, hence the call before listen().
    connect(server.get(), &QTcpServer::pendingConnectionAvailable, this, &LoopbackHttpServer::onNewConnection);
    _server = std::move(server);
    _tls = true;
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Open sockets are children of the server and die with it; their disconnect handlers must
    // not run against members already destroyed.
    for (QTcpSocket *socket : _server->findChildren<QTcpSocket *>())
        socket->disconnect(this);
}

quint16 LoopbackHttpServer::listen(quint16 port)
{
    if (!_server->listen(QHostAddress::LocalHost, port))
        return 0;
    return _server->serverPort();
}

quint16 LoopbackHttpServer::port() const
{
    return _server->serverPort();
}

QString LoopbackHttpServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(port());
}

void LoopbackHttpServer::addFault(QByteArray method, QString pathContains, Fault fault, int times)
{
    addFault(FaultMatch{std::move(method), std::move(pathContains), {}, std::nullopt}, std::move(fault), times);
}

void LoopbackHttpServer::addFault(FaultMatch match, Fault fault, int times)
{
    // Worked out before match is moved into the rule. A rule with an `after` part starts unarmed
    // and is skipped until takeFault() has seen that request.
    const bool armed = !match.after.has_value();
    _faults.append(FaultRule{std::move(match), std::move(fault), times, armed});
}

void LoopbackHttpServer::clearFaults()
{
    _faults.clear();
}

QList<FakeRequest> LoopbackHttpServer::requestsTo(const QString &pathContains, const QByteArray &method) const
{
    QList<FakeRequest> out;
    for (const auto &r : _journal)
        if (r.path.contains(pathContains) && (method.isEmpty() || r.method == method))
            out.append(r);
    return out;
}

namespace {

FakeRequest toFakeRequest(const HttpServerRequest &request)
{
    FakeRequest fake;
    fake.method = request.method;
    fake.rawPath = request.path();
    // Faults and requestsTo() compare with this decoded form, so "/a%20b" is matched as "/a b".
    fake.path = QUrl::fromPercentEncoding(fake.rawPath);
    if (request.target.contains('?'))
        fake.query = QUrlQuery(QString::fromLatin1(request.query()));
    // If a header name comes twice, the later value replaces the earlier one.
    for (const auto &[name, value] : request.headers)
        fake.headers.insert(name, value);
    fake.body = request.body;
    return fake;
}

// Keep-alive, no time limit (tests stall exchanges on purpose), uploads of any test's size.
HttpReaderOptions fakeReaderOptions()
{
    HttpReaderOptions options;
    options.limits.maxHeaderBytes = 64 * 1024;
    options.limits.maxBodyBytes = 256 * 1024 * 1024;
    return options;
}

} // namespace

void LoopbackHttpServer::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket *socket = _server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            ++_closedConnections;
            socket->deleteLater();
        });
        // The callback serves each request read from this socket, so one kept-alive connection can
        // add several journal entries.
        HttpRequestReader::attach(socket, fakeReaderOptions(), [this, socket](HttpServerRequest request) {
            handle(socket, toFakeRequest(request));
        });
    }
}

// Picks the first armed rule that fits, in the order the rules were added, and uses up one of its
// turns. Arming comes afterwards, so the request that arms a rule can never be the one that takes
// it.
std::optional<Fault> LoopbackHttpServer::takeFault(const FakeRequest &request)
{
    std::optional<Fault> taken;
    for (int i = 0; i < _faults.size(); ++i) {
        FaultRule &rule = _faults[i];
        const FaultMatch &m = rule.match;
        if (!rule.armed || (!m.method.isEmpty() && m.method != request.method) || !request.path.contains(m.pathContains)
            || (!m.bodyContains.isEmpty() && !request.body.contains(m.bodyContains)))
            continue;
        // Copied out, because removeAt() below destroys the rule that the reference points to.
        taken = rule.fault;
        // Only positive counts run down: with 2, the second match removes the rule, while −1 stays
        // until clearFaults().
        if (rule.remaining > 0 && --rule.remaining == 0)
            _faults.removeAt(i);
        break;
    }
    // Faults waiting for this request are armed for the ones after it.
    for (FaultRule &rule : _faults) {
        // An unarmed rule has a value in `after`, since addFault() arms the others at once; that
        // is why it is read without a check.
        if (!rule.armed && rule.match.after->first == request.method && request.path.contains(rule.match.after->second))
            rule.armed = true;
    }
    return taken;
}

QByteArray LoopbackHttpServer::serialise(const FakeResponse &response, bool headOnly)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto &[name, value] : response.extraHeaders)
        out += name + ": " + value + "\r\n";
    out += "\r\n";
    if (!headOnly)
        out += response.body;
    return out;
}

void LoopbackHttpServer::handle(QTcpSocket *socket, FakeRequest request)
{
    qint64 sequence = -1;
    request.receivedAtMs = _started.elapsed();
    if (_unjournalledPrefix.isEmpty() || !request.path.startsWith(_unjournalledPrefix)) {
        // Numbers go on rising when the journal is cleared: with 3 entries cleared and 2 kept, the
        // next request gets 5. An unjournalled request keeps −1.
        sequence = _journalBase + _journal.size();
        _journal.append(request);
    }
    // Slots called directly run before the faults are looked up, so a fault they add can already
    // apply to this request.
    emit requestReceived(request);
    const std::optional<Fault> fault = takeFault(request);

    if (fault && fault->kind == Fault::Kind::Status) {
        send(socket, serialise(FakeResponse::googleError(fault->status, fault->message, {}, fault->reason)), sequence,
             fault->status);
        return;
    }
    if (fault && fault->kind == Fault::Kind::DropBeforeApply) {
        // Status 0 marks a dropped request in the journal, and the last argument aborts the
        // socket.
        send(socket, {}, sequence, 0, true);
        return;
    }
    // From here on the handler has run, so changes it made stand whatever the remaining faults do
    // to the answer.
    const FakeResponse response = _handler ? _handler(request)
                                           : FakeResponse::googleError(404, QStringLiteral("No handler"));
    // Wins over a fault, which has already been used up by now. The journal entry keeps
    // answeredAtMs at −1.
    if (response.noAnswerAtAll)
        return;
    if (!fault) {
        send(socket, serialise(response), sequence, response.status);
        return;
    }
    switch (fault->kind) {
    case Fault::Kind::DelayHeaders:
        // The answer is built now and only its sending waits. send() adds the common delay on top,
        // so 300 ms here and 50 ms there make 350 ms.
        QTimer::singleShot(fault->delayMs, this, [this, guard = QPointer<QTcpSocket>(socket), sequence,
                                                  status = response.status, bytes = serialise(response)] {
            if (guard)
                send(guard, bytes, sequence, status);
        });
        break;
    case Fault::Kind::StallBody: {
        FakeResponse padded = response;
        // At least two bytes are needed so that one can be sent and one held back.
        if (padded.body.size() < 2)
            padded.body.append(QByteArray(2 - padded.body.size(), ' '));
        const QByteArray bytes = serialise(padded);
        // Content-Length announces the full body, so the client keeps waiting for the rest. Of 5
        // bytes, 5 / 2 = 2 are held back and 3 are sent.
        send(socket, bytes.left(bytes.size() - padded.body.size() / 2), sequence, response.status);
        break;
    }
    case Fault::Kind::StallAfterHeaders: {
        // No body byte at all: nothing can arrive late from the client's HTTP thread and
        // re-arm its idle timer after a test has moved the clock.
        FakeResponse padded = response;
        if (padded.body.isEmpty())
            padded.body = " ";
        const QByteArray bytes = serialise(padded);
        send(socket, bytes.left(bytes.size() - padded.body.size()), sequence, response.status);
        break;
    }
    case Fault::Kind::Held:
        _held.append({QPointer<QTcpSocket>(socket), serialise(response), sequence, response.status});
        break;
    case Fault::Kind::Unsized:
    case Fault::Kind::UnsizedStall: {
        QByteArray bytes = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
        bytes += "Content-Type: " + response.contentType + "\r\nTransfer-Encoding: chunked\r\n";
        for (const auto &[name, value] : response.extraHeaders)
            bytes += name + ": " + value + "\r\n";
        bytes += "\r\n";
        // The chunk size is in hex, so 26 bytes are announced as "1a". An empty body must write no
        // chunk here, because a chunk of size zero would end the answer and turn UnsizedStall into
        // a complete one.
        if (!response.body.isEmpty())
            bytes += QByteArray::number(response.body.size(), 16) + "\r\n" + response.body + "\r\n";
        if (fault->kind == Fault::Kind::Unsized)
            bytes += "0\r\n\r\n";
        send(socket, bytes, sequence, response.status);
        break;
    }
    case Fault::Kind::DropAfterApply:
        send(socket, {}, sequence, 0, true);
        break;
    case Fault::Kind::StatusAfterApply:
        send(socket, serialise(FakeResponse::googleError(fault->status, fault->message, {}, fault->reason)), sequence,
             fault->status);
        break;
    default:
        break;
    }
}

void LoopbackHttpServer::releaseHeld()
{
    // The list is emptied before anything is sent, so heldCount() is 0 at once and an answer held
    // meanwhile waits for the next release. Answers whose client has gone are dropped.
    const QList<HeldAnswer> held = std::exchange(_held, {});
    for (const HeldAnswer &answer : held)
        if (answer.socket)
            send(answer.socket, answer.bytes, answer.sequence, answer.status);
}

void LoopbackHttpServer::send(QTcpSocket *socket, QByteArray bytes, qint64 sequence, int status, bool abortAfter)
{
    // Writes, aborts if asked and records in one step, so the journal time is that of the write
    // and not of the call to send().
    const auto deliver = [this, sequence, status, abortAfter](QTcpSocket *target, const QByteArray &data) {
        if (!data.isEmpty())
            target->write(data);
        if (abortAfter)
            target->abort();
        recordAnswer(sequence, status);
    };
    if (_answerDelayMs <= 0) {
        deliver(socket, bytes);
        return;
    }
    // If the client disconnects during the delay, nothing is written and the entry stays
    // unanswered.
    QTimer::singleShot(_answerDelayMs, this, [deliver, guard = QPointer<QTcpSocket>(socket), bytes] {
        if (guard)
            deliver(guard, bytes);
    });
}

void LoopbackHttpServer::recordAnswer(qint64 sequence, int status)
{
    // Turns the lasting number into a position in the present journal. An entry cleared before its
    // answer gives a negative index, for example 3 − 5 = −2, and is skipped.
    const qint64 index = sequence - _journalBase;
    if (sequence < 0 || index < 0 || index >= _journal.size())
        return;
    FakeRequest &entry = _journal[index];
    entry.answeredAtMs = _started.elapsed();
    entry.answerStatus = status;
    if (!_journalFile)
        return;
    nlohmann::ordered_json line;
    line["seq"] = sequence;
    line["method"] = entry.method.toStdString();
    line["path"] = entry.path.toStdString();
    if (!entry.query.isEmpty())
        line["query"] = entry.query.toString(QUrl::FullyDecoded).toStdString();
    line["status"] = status; // 0: dropped without an answer
    line["receivedMs"] = entry.receivedAtMs;
    line["answeredMs"] = entry.answeredAtMs;
    line["requestBytes"] = entry.body.size();
    // Small JSON bodies are kept whole for reading; uploads and media only by their size.
    if (!entry.body.isEmpty() && entry.body.size() <= 4096 && entry.header("content-type").contains("json"))
        line["body"] = entry.body.toStdString();
    // Invalid UTF-8 in a body or path is replaced, where the default would throw. The flush lets
    // the line be read while the server still runs.
    _journalFile->write(QByteArray::fromStdString(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) + '\n');
    _journalFile->flush();
}

bool LoopbackHttpServer::setJournalFile(const QString &path)
{
    // The former file is closed first, so if the new one cannot be opened nothing more is written
    // to either.
    _journalFile.reset();
    if (path.isEmpty())
        return true;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    _journalFile = std::move(file);
    return true;
}

} // namespace pq::fake
