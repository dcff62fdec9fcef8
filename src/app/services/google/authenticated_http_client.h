#pragma once
// The HTTP client beneath the Drive and Sheets clients: asks the token source for an access
// token before every request, sends it as a bearer token, bounds the wait for the answer's
// headers by a time-out that grows with the body, and logs one line per request plus one per
// failed or refused request. It retries nothing.
#include "base/form_url_encoding.h" // formUrlEncode, for the bodies sent through fetchHttp
#include "core/number_text.h"
#include "base/clock.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace pq {

class DiagnosticLog;

struct HttpRequest
{
    QByteArray method = "GET";
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;      // sent with its real length when hasBody
    bool hasBody = false;
    // When set, the exchange's time limit counts from the moment the whole body has been handed
    // to the connection: a large body on a slow uplink is not a server that does not answer.
    // Until then the upload fails only when it makes no progress for this long.
    std::optional<milliseconds> uploadIdleLimit;
    // Called once the whole body has been handed to the connection (with uploadIdleLimit set).
    std::function<void()> onBodySent;

    // Sets a header, replacing every value of that name (names compare ignoring case).
    void setHeader(const QByteArray &name, const QByteArray &value);
    QByteArray header(const QByteArray &name) const;
    // Sets the body (and hasBody) and its content type.
    void setBody(QByteArray bytes, const QByteArray &contentType);
};

using ReplyPtr = std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)>;

// A response whose headers have arrived; the body is read (streamed) afterwards.
class HttpResponse
{
public:
    static constexpr milliseconds defaultIdleLimit{20000};

    HttpResponse(ReplyPtr reply, Clock &clock);
    HttpResponse(HttpResponse &&) noexcept;
    HttpResponse &operator=(HttpResponse &&) noexcept;
    ~HttpResponse();

    int status() const;
    QByteArray header(const QByteArray &name) const;
    // The whole body. Fails with TimeoutException when no byte arrives for idleLimit (the
    // transfer is aborted and no partial body is returned), or with HttpClientException /
    // SocketException when the connection breaks.
    QCoro::Task<QByteArray> readAll(milliseconds idleLimit = defaultIdleLimit);
    // As readAll, but also fails with TimeoutException once the monotonic clock reaches
    // deadline (an overall limit for small answers such as token responses).
    QCoro::Task<QByteArray> readAllBefore(milliseconds deadline, milliseconds idleLimit = defaultIdleLimit);
    // As readAll, but stops once more than maxBytes have arrived: the transfer is then aborted
    // and the first maxBytes + 1 bytes are returned, so an answer without a length cannot
    // fill the memory.
    QCoro::Task<QByteArray> readAtMost(qint64 maxBytes, milliseconds idleLimit = defaultIdleLimit);

private:
    QCoro::Task<QByteArray> readBody(milliseconds deadline, milliseconds idleLimit, qint64 maxBytes);

    ReplyPtr _reply;
    Clock *_clock;
};

// Sends one request without any authorisation of its own and waits at most headerLimit for
// the status line and headers (counted from the end of the upload when the request has an
// uploadIdleLimit); on expiry the request is aborted and TimeoutException thrown.
// Redirects are followed only within the same origin. A response is yielded whatever its
// status; transport failures throw HttpClientException or SocketException. Texts of these
// failures never hold the URL's query or fragment.
QCoro::Task<HttpResponse> sendHttpRequest(QNetworkAccessManager &network, Clock &clock, HttpRequest request,
                                          milliseconds headerLimit);

// Sends a request and reads its whole answer, all within limit (aborted when it passes); with
// an uploadIdleLimit, within limit of the body having been sent.
struct HttpResult
{
    int status = 0;
    QByteArray body;
};
QCoro::Task<HttpResult> fetchHttp(QNetworkAccessManager &network, Clock &clock, HttpRequest request,
                                  milliseconds limit);


class AuthenticatedHttpClient
{
public:
    using TokenSource = std::function<QCoro::Task<QString>()>;

    // allowedOrigins: the only origins the bearer token may be sent to (the configured Google
    // API hosts; loopback fakes in tests). Each must be https, or http on loopback. Requests
    // elsewhere fail without a token being asked for or anything being sent.
    AuthenticatedHttpClient(TokenSource tokenSource, QNetworkAccessManager &network, Clock &clock,
                            QList<QUrl> allowedOrigins, DiagnosticLog &log);
    ~AuthenticatedHttpClient();

    // Sends one request and yields its response whatever the status; fails with the token
    // source's error, a transport error or a TimeoutException.
    QCoro::Task<HttpResponse> send(HttpRequest request);
    // Later requests fail.
    void close();
    bool isClosed() const { return _closed; }

    // 40 s plus one second per whole 102,400 bytes of declared content.
    static milliseconds timeoutForContentLength(std::optional<qint64> contentLength);

    bool isAllowedOrigin(const QUrl &url) const;

private:
    TokenSource _tokenSource;
    QNetworkAccessManager &_network;
    Clock &_clock;
    QList<QUrl> _allowedOrigins;
    DiagnosticLog &_log;
    bool _closed = false;
};

} // namespace pq
