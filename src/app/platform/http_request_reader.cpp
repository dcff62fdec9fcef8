/*
 * Cuts HTTP/1.x requests out of the bytes a socket delivers and passes each complete one to the
 * handler. attach connects the socket and starts the time limit; onReadyRead then feeds the parser
 * and calls next until it needs more bytes, a request is refused or reading stops. The parser
 * keeps an unfinished request in its buffer and parses it again from the start when more bytes
 * come. stop ends both reading and timing, and runs before a refusal is written or a single
 * request is handled.
 */
#include "platform/http_request_reader.h"

#include <QTcpSocket>

namespace pq {

namespace {

bool isDigits(const QByteArray &text)
{
    // Eighteen digits are at most 999999999999999999, which fits a signed 64-bit number, so the
    // later toLongLong cannot overflow.
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool isToken(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    // Bytes above 127 are refused whether char is signed (they are negative, so below a blank) or
    // unsigned (they are over 127).
    for (const char c : text)
        if (c <= ' ' || c >= 127 || c == ':' || c == '(' || c == ')' || c == '"' || c == '/' || c == '['
            || c == ']' || c == '{' || c == '}' || c == ',' || c == ';' || c == '<' || c == '>' || c == '='
            || c == '?' || c == '@' || c == '\\')
            return false;
    return true;
}

bool hasControlOrSpace(const QByteArray &text)
{
    for (const char c : text)
        if (uchar(c) <= ' ' || uchar(c) == 127)
            return true;
    return false;
}

QByteArray reasonPhrase(int status)
{
    return status == 413 ? "Payload Too Large" : "Bad Request";
}

} // namespace

QByteArray HttpServerRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QByteArray HttpServerRequest::path() const
{
    const qsizetype question = target.indexOf('?');
    return question < 0 ? target : target.left(question);
}

QByteArray HttpServerRequest::query() const
{
    // The first question mark splits the target: /a?b?c has the path /a and the query b?c.
    const qsizetype question = target.indexOf('?');
    return question < 0 ? QByteArray() : target.mid(question + 1);
}

HttpRequestParser::Result HttpRequestParser::next(HttpServerRequest &request)
{
    // Empty lines before a request are allowed (and sent by some clients after a body).
    qsizetype leading = 0;
    while (leading < _buffer.size() && (_buffer[leading] == '\r' || _buffer[leading] == '\n'))
        ++leading;
    _buffer.remove(0, leading);

    const qsizetype headerEnd = _buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return _buffer.size() > _limits.maxHeaderBytes ? Result::TooLarge : Result::NeedMore;
    // The four bytes of the closing blank line count too: with a limit of 16384, headerEnd 16380
    // passes and 16381 is too large.
    if (headerEnd + 4 > _limits.maxHeaderBytes)
        return Result::TooLarge;

    QList<QByteArray> lines = _buffer.left(headerEnd).split('\n');
    for (QByteArray &line : lines) {
        // The cut at headerEnd took the last line's CRLF away, so that line alone may lack the CR.
        if (!line.endsWith('\r') && &line != &lines.last())
            return Result::Malformed; // a bare LF ends no line here
        if (line.endsWith('\r'))
            line.chop(1);
    }
    const QList<QByteArray> requestLine = lines.value(0).split(' ');
    if (requestLine.size() != 3 || !isToken(requestLine[0]) || requestLine[1].isEmpty()
        || hasControlOrSpace(requestLine[1]) || !requestLine[2].startsWith("HTTP/1."))
        return Result::Malformed;

    HttpServerRequest parsed;
    parsed.method = requestLine[0];
    parsed.target = requestLine[1];
    int hostCount = 0;
    std::optional<QByteArray> contentLength;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // Folded continuation lines and names with spaces are refused, not guessed at.
        if (colon <= 0 || !isToken(line.left(colon)))
            return Result::Malformed;
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "host" && ++hostCount > 1)
            return Result::Malformed; // two Hosts: which one a server checks would be a guess
        if (name == "content-length") {
            // Repeated lengths must match as text: 5 and 5 pass, 5 and 05 are refused.
            if (!isDigits(value) || (contentLength && *contentLength != value))
                return Result::Malformed;
            contentLength = value;
        }
        parsed.headers.append({name, value});
    }

    const qsizetype bodyStart = headerEnd + 4;
    qsizetype consumed = bodyStart;
    if (parsed.header("transfer-encoding").toLower().contains("chunked")) {
        qsizetype position = bodyStart;
        for (;;) {
            const qsizetype lineEnd = _buffer.indexOf("\r\n", position);
            if (lineEnd < 0)
                return _buffer.size() - position > 1024 ? Result::Malformed : Result::NeedMore;
            bool ok = false;
            const QByteArray sizeText = _buffer.mid(position, lineEnd - position).split(';').value(0).trimmed();
            const qsizetype size = sizeText.toLongLong(&ok, 16);
            if (!ok || size < 0 || sizeText.startsWith('-') || sizeText.startsWith('+'))
                return Result::Malformed;
            // The search starts at the size line's own CRLF, so a last chunk without trailers is
            // found at lineEnd itself. Trailers are skipped and never join the headers.
            if (size == 0) {
                // Optional trailer lines, then an empty line.
                const qsizetype end = _buffer.indexOf("\r\n\r\n", lineEnd);
                if (end < 0)
                    return _buffer.size() - lineEnd > _limits.maxHeaderBytes ? Result::TooLarge : Result::NeedMore;
                consumed = end + 4;
                break;
            }
            // Subtracting avoids the overflow that adding a huge size could cause, and bounds the
            // sums below. With a limit of 65536 and 65000 bytes decoded, a chunk of 536 passes and
            // one of 537 does not.
            if (size > _limits.maxBodyBytes - parsed.body.size())
                return Result::TooLarge;
            if (_buffer.size() < lineEnd + 2 + size + 2)
                return Result::NeedMore;
            if (_buffer.mid(lineEnd + 2 + size, 2) != "\r\n")
                return Result::Malformed;
            parsed.body += _buffer.mid(lineEnd + 2, size);
            // For a chunk of 5 whose size line starts at 100, lineEnd is 101, the data fills 103
            // to 107 and the next size line starts at 110.
            position = lineEnd + 2 + size + 2;
        }
    } else {
        const qsizetype length = contentLength ? contentLength->toLongLong() : 0;
        // Tested before waiting for the body, so an oversized request is refused from its headers
        // alone.
        if (length > _limits.maxBodyBytes)
            return Result::TooLarge;
        if (_buffer.size() < bodyStart + length)
            return Result::NeedMore;
        parsed.body = _buffer.mid(bodyStart, length);
        consumed = bodyStart + length;
    }
    // Only a complete request leaves the buffer; bytes after it stay as the start of the next one.
    _buffer.remove(0, consumed);
    request = std::move(parsed);
    return Result::Complete;
}

HttpReaderOptions HttpReaderOptions::forLoopbackServer(Clock &clock)
{
    HttpReaderOptions options;
    // Only the pointer is kept, so the clock must outlive the readers that use it.
    options.clock = &clock;
    options.requestTimeLimit = loopbackRequestTimeLimit;
    options.singleRequest = true;
    return options;
}

HttpRequestReader::HttpRequestReader(QTcpSocket *socket, HttpReaderOptions options, Handler onRequest)
    : QObject(socket), _socket(socket), _options(options), _onRequest(std::move(onRequest)), _parser(options.limits)
{
}

HttpRequestReader::~HttpRequestReader()
{
    cancelTimeLimit();
}

HttpRequestReader *HttpRequestReader::attach(QTcpSocket *socket, HttpReaderOptions options, Handler onRequest)
{
    auto *reader = new HttpRequestReader(socket, options, std::move(onRequest));
    connect(socket, &QIODevice::readyRead, reader, &HttpRequestReader::onReadyRead);
    reader->armTimeLimit();
    // Bytes that came before the connection above raise no new signal for it. The call is queued
    // so that attach returns before the handler can run.
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(reader, &HttpRequestReader::onReadyRead, Qt::QueuedConnection);
    return reader;
}

void HttpRequestReader::stop()
{
    // The flag also silences the call attach may have queued, which disconnecting does not cancel.
    _stopped = true;
    cancelTimeLimit();
    if (_socket)
        disconnect(_socket, nullptr, this, nullptr);
}

void HttpRequestReader::onReadyRead()
{
    if (_stopped || !_socket)
        return;
    _parser.append(_socket->readAll());
    QPointer<HttpRequestReader> self(this);
    while (self && !_stopped && _socket && _socket->state() == QAbstractSocket::ConnectedState) {
        HttpServerRequest request;
        switch (_parser.next(request)) {
        case HttpRequestParser::Result::NeedMore:
            return;
        case HttpRequestParser::Result::Malformed:
            return refuse(400);
        case HttpRequestParser::Result::TooLarge:
            return refuse(413);
        case HttpRequestParser::Result::Complete: {
            // Stopping first keeps the time limit from aborting the connection while the handler
            // is still answering.
            if (_options.singleRequest)
                stop();
            else
                armTimeLimit();
            // A copy: the handler may close the socket, and this reader with it.
            const Handler handler = _onRequest;
            handler(std::move(request));
            break;
        }
        }
    }
}

void HttpRequestReader::refuse(int status)
{
    stop();
    if (!_socket)
        return;
    _socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status)
                   + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // Unlike abort, this closes only after the written reply has been sent.
    _socket->disconnectFromHost();
}

void HttpRequestReader::armTimeLimit()
{
    cancelTimeLimit();
    if (!_options.clock || _options.requestTimeLimit <= milliseconds(0))
        return;
    // Arriving bytes do not restart the limit: with 5000 ms, a client sending one byte a second is
    // still dropped after five seconds. The QPointer covers a reader deleted before the call
    // comes.
    _timeLimit = _options.clock->schedule(_options.requestTimeLimit, [self = QPointer<HttpRequestReader>(this)] {
        if (!self || self->_stopped || !self->_socket)
            return;
        self->stop();
        self->_socket->abort(); // a request still unfinished holds the connection no longer
    });
}

void HttpRequestReader::cancelTimeLimit()
{
    if (_timeLimit) {
        _timeLimit->cancel();
        _timeLimit.reset();
    }
}

} // namespace pq
