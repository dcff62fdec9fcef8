#pragma once
// Reads HTTP/1.1 requests from connections accepted on a loopback port: the app's small local
// servers (the sign-in redirect, the folder-picker page) and the test fakes share it. Every
// request is bounded in size and, where a clock is given, in time; a request with two Host
// headers is refused, since each server decides by that header whom it is talking to.
#include "base/clock.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <utility>

class QTcpSocket;

namespace pq {

struct HttpServerRequest
{
    QByteArray method;
    QByteArray target; // as sent: the path and the query, still percent-encoded
    QList<std::pair<QByteArray, QByteArray>> headers; // names lower-cased, in the order sent
    QByteArray body;   // a chunked body arrives here decoded

    // The first value of a header (names compare ignoring case); empty when absent.
    QByteArray header(const QByteArray &name) const;
    QByteArray path() const;  // the target up to '?'
    QByteArray query() const; // after '?', still percent-encoded; empty when none
};

struct HttpRequestLimits
{
    qsizetype maxHeaderBytes = 16 * 1024; // request line and headers
    qsizetype maxBodyBytes = 64 * 1024;
};

// Takes complete requests off the front of the bytes one connection received.
class HttpRequestParser
{
public:
    enum class Result {
        NeedMore,  // nothing complete yet
        Complete,  // one request taken; more may follow
        Malformed, // the connection cannot go on (answer 400)
        TooLarge,  // beyond the limits (answer 413)
    };

    explicit HttpRequestParser(HttpRequestLimits limits = {}) : _limits(limits) {}

    void append(const QByteArray &bytes) { _buffer += bytes; }
    Result next(HttpServerRequest &request);
    // Bytes of a request not complete yet.
    bool hasPartialRequest() const { return !_buffer.isEmpty(); }

private:
    HttpRequestLimits _limits;
    QByteArray _buffer;
};

// A browser or a local client sends its request at once; a connection that has not finished
// one within this is no browser at work, and is dropped.
inline constexpr milliseconds loopbackRequestTimeLimit{5000};

struct HttpReaderOptions
{
    // The app's own loopback servers: the default limits, the time limit on the given clock,
    // one request per connection.
    static HttpReaderOptions forLoopbackServer(Clock &clock);

    HttpRequestLimits limits;
    // With both set, a request not complete within the limit drops the connection. The limit
    // counts from the connection for its first request and from the previous request's end
    // for the next one.
    Clock *clock = nullptr;
    milliseconds requestTimeLimit{0};
    // Stop reading after the first request (servers that answer with "Connection: close").
    bool singleRequest = false;
};

// Reads the requests of one accepted connection and hands each to its handler, in order. A
// malformed request is answered 400 and one beyond the limits 413, and the connection closed.
class HttpRequestReader : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(HttpServerRequest request)>;

    // Lives as a child of socket and reads until the socket closes or stop() is called.
    static HttpRequestReader *attach(QTcpSocket *socket, HttpReaderOptions options, Handler onRequest);
    ~HttpRequestReader() override;

    // No more requests are read or timed.
    void stop();

private:
    HttpRequestReader(QTcpSocket *socket, HttpReaderOptions options, Handler onRequest);
    void onReadyRead();
    void refuse(int status);
    void armTimeLimit();
    void cancelTimeLimit();

    QPointer<QTcpSocket> _socket;
    HttpReaderOptions _options;
    Handler _onRequest;
    HttpRequestParser _parser;
    ScheduledCallHandle _timeLimit;
    bool _stopped = false;
};

} // namespace pq
