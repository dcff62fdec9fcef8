#pragma once
// The HTTP client beneath the Drive and Sheets clients: asks the token source for an access
// token before every request, sends it as a bearer token, bounds the wait for the answer's
// headers by a time-out that grows with the body, and logs one line per request plus one per
// failed or refused request. It retries nothing.
#include "platform/clock.h"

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

struct HttpRequest
{
    QByteArray method = "GET";
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;      // sent with its real length when hasBody
    bool hasBody = false;

    void setHeader(const QByteArray &name, const QByteArray &value);
};

// A response whose headers have arrived; the body is read (streamed) afterwards.
class HttpResponse
{
public:
    static constexpr milliseconds defaultIdleLimit{20000};

    HttpResponse(std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply, Clock &clock);
    HttpResponse(HttpResponse &&) noexcept;
    HttpResponse &operator=(HttpResponse &&) noexcept;
    ~HttpResponse();

    int status() const;
    QByteArray header(const QByteArray &name) const;
    // The whole body. Fails with TimeoutException when no byte arrives for idleLimit (the
    // transfer is aborted and no partial body is returned), or with HttpClientException /
    // SocketException when the connection breaks.
    QCoro::Task<QByteArray> readAll(milliseconds idleLimit = defaultIdleLimit);

private:
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> _reply;
    Clock *_clock;
};

class AuthenticatedHttpClient
{
public:
    using TokenSource = std::function<QCoro::Task<QString>()>;

    // allowedHosts: the only origins the bearer token may be sent to (the configured Google
    // API hosts; loopback fakes in tests). Requests elsewhere fail without being sent.
    AuthenticatedHttpClient(TokenSource tokenSource, QNetworkAccessManager &network, Clock &clock,
                            QList<QUrl> allowedOrigins);
    ~AuthenticatedHttpClient();

    // Sends one request and yields its response whatever the status; fails with the token
    // source's error, a transport error or a TimeoutException.
    QCoro::Task<HttpResponse> send(HttpRequest request);
    // Later requests fail.
    void close();
    bool isClosed() const { return _closed; }

    // 40 s plus one second per whole 102,400 bytes of declared content.
    static milliseconds timeoutForContentLength(std::optional<qint64> contentLength);

private:
    TokenSource _tokenSource;
    QNetworkAccessManager &_network;
    Clock &_clock;
    QList<QUrl> _allowedOrigins;
    bool _closed = false;
};

} // namespace pq
