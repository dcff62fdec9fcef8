#include "services/google/authenticated_http_client.h"

#include "base/endpoint_url.h"
#include "base/exceptions.h"
#include "services/diagnostics/diagnostic_log.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <coroutine>

namespace pq {

namespace {

constexpr qint64 bytesPerExtraSecond = 102400;

// Ends an exchange still under way and closes its connection. The reply's signals must not be
// disconnected first: one of them carries the abort to Qt's network thread, and without it the
// connection stays taken (Qt opens six per host) for the rest of the run. This code's own
// connections to a reply are gone by then (each wait drops its own).
void abortReply(QNetworkReply *reply)
{
    if (!reply->isFinished())
        reply->abort();
}

void deleteReply(QNetworkReply *reply)
{
    if (!reply)
        return;
    // An unread answer must not keep transferring (or land later) once nobody holds it.
    abortReply(reply);
    reply->deleteLater();
}

// Network-level failures; every other error code of a reply that carries an HTTP status is
// Qt's reading of that status (404 → ContentNotFoundError, 400 → ProtocolInvalidOperation...).
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    if (code == 0 || error == QNetworkReply::InsecureRedirectError || error == QNetworkReply::TooManyRedirectsError)
        return false;
    return (code >= 1 && code <= 99) || (code >= 101 && code <= 199) || error == QNetworkReply::ProtocolFailure
           || error == QNetworkReply::ContentReSendError;
}

bool hasHttpStatus(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

// Qt's error texts may quote the whole address; keep only what a message may hold.
QString safeErrorText(const QNetworkReply *reply)
{
    static const QRegularExpression queryOrFragment(QStringLiteral("[?#][^\\s]*"));
    QString text = reply->errorString();
    text.replace(queryOrFragment, QString());
    return text;
}

[[noreturn]] void throwTransportFailure(const QNetworkReply *reply)
{
    const QString text = safeErrorText(reply);
    switch (reply->error()) {
    case QNetworkReply::ContentReSendError: // the connection dropped and the body was not sent again
        throw SocketException(QStringLiteral("The connection closed before the answer arrived."));
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        throw SocketException(text);
    default:
        throw HttpClientException(text);
    }
}

// Suspends until the reply is ready in the given sense, or until limit passes on the clock.
// Resumes at most once; a coroutine destroyed while waiting is never resumed. The state lives
// on the heap because g++ 12 copies awaiters handed through QCoro's await_transform.
class ReplyWaiter
{
public:
    enum class Until {
        Headers,        // a final status line and headers (or the end of the exchange)
        DataOrFinished, // body bytes to read, or the end of the exchange
        BodySent,       // the whole request body handed to the connection, or an early answer;
                        // the limit then counts from the last upload progress
    };

    ReplyWaiter(QNetworkReply *reply, Clock &clock, milliseconds limit, Until until)
        : _state(std::make_shared<State>(reply, clock, limit, until))
    {
    }

    bool await_ready() const { return _state->satisfied(); }
    void await_suspend(std::coroutine_handle<> handle) { _state->suspend(handle); }
    // True when ready, false when the limit passed first.
    bool await_resume() const { return !_state->timedOut; }

private:
    struct State
    {
        State(QNetworkReply *reply, Clock &clock, milliseconds limit, Until until)
            : reply(reply), clock(clock), limit(limit), until(until)
        {
        }
        ~State() { cleanup(); }

        bool satisfied() const
        {
            if (reply->isFinished() || reply->bytesAvailable() > 0)
                return true;
            if (until == Until::DataOrFinished)
                return false;
            if (until == Until::BodySent && bodySent)
                return true;
            // A 3xx is only final once the reply finishes (a redirect that will not be followed).
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            return status.isValid() && (status.toInt() < 300 || status.toInt() >= 400);
        }
        void suspend(std::coroutine_handle<> awaiting)
        {
            handle = awaiting;
            const auto check = [this] {
                if (satisfied())
                    resume();
            };
            connections[0] = QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, check);
            connections[1] = QObject::connect(reply, &QIODevice::readyRead, reply, check);
            connections[2] = QObject::connect(reply, &QNetworkReply::finished, reply, check);
            if (until == Until::BodySent) {
                connections[3] = QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                                                  [this](qint64 sent, qint64 total) {
                                                      bodySent = total > 0 && sent >= total;
                                                      if (satisfied())
                                                          resume();
                                                      else
                                                          startTimer(); // progress: the idle limit counts anew
                                                  });
            }
            startTimer();
        }
        void startTimer()
        {
            if (timer)
                timer->cancel();
            timer = clock.schedule(limit, [this] {
                timedOut = true;
                resume();
            });
        }
        void resume()
        {
            if (!handle)
                return;
            cleanup();
            auto awaiting = std::exchange(handle, {});
            awaiting.resume();
        }
        void cleanup()
        {
            for (auto &connection : connections)
                QObject::disconnect(connection);
            if (timer) {
                timer->cancel();
                timer.reset();
            }
        }

        QNetworkReply *reply;
        Clock &clock;
        milliseconds limit;
        Until until;
        std::coroutine_handle<> handle;
        QMetaObject::Connection connections[4];
        ScheduledCallHandle timer;
        bool timedOut = false;
        bool bodySent = false;
    };
    std::shared_ptr<State> _state;
};

// A body that can be read once only. Qt's HTTP layer silently sends a request again when the
// connection drops before an answer (Qt 6.4, also for POST, also after the server applied it);
// a body it cannot rewind makes that resend fail instead, so a lost response stays lost and
// the caller reconciles.
class OneShotBody final : public QIODevice
{
public:
    explicit OneShotBody(QByteArray bytes) : _bytes(std::move(bytes)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return _bytes.size() - _position + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return _position >= _bytes.size() && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = std::min<qint64>(maxSize, _bytes.size() - _position);
        if (count <= 0)
            return _position >= _bytes.size() ? -1 : 0;
        memcpy(data, _bytes.constData() + _position, size_t(count));
        _position += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray _bytes;
    qint64 _position = 0;
};

bool isSafeMethod(const QByteArray &method)
{
    return method == "GET" || method == "HEAD" || method == "OPTIONS";
}

int defaultPort(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

// ---- HttpRequest ---------------------------------------------------------------------------

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    headers.removeIf([&](const auto &header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

void HttpRequest::setBody(QByteArray bytes, const QByteArray &contentType)
{
    body = std::move(bytes);
    hasBody = true;
    setHeader("Content-Type", contentType);
}

// ---- HttpResponse --------------------------------------------------------------------------

HttpResponse::HttpResponse(ReplyPtr reply, Clock &clock) : _reply(std::move(reply)), _clock(&clock) {}
HttpResponse::HttpResponse(HttpResponse &&) noexcept = default;
HttpResponse &HttpResponse::operator=(HttpResponse &&) noexcept = default;
HttpResponse::~HttpResponse() = default;

int HttpResponse::status() const
{
    return _reply ? _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

QByteArray HttpResponse::header(const QByteArray &name) const
{
    return _reply ? _reply->rawHeader(name) : QByteArray();
}

QCoro::Task<QByteArray> HttpResponse::readAll(milliseconds idleLimit)
{
    co_return co_await readAllBefore(milliseconds::max(), idleLimit);
}

QCoro::Task<QByteArray> HttpResponse::readAllBefore(milliseconds deadline, milliseconds idleLimit)
{
    co_return co_await readBody(deadline, idleLimit, -1);
}

QCoro::Task<QByteArray> HttpResponse::readAtMost(qint64 maxBytes, milliseconds idleLimit)
{
    co_return co_await readBody(milliseconds::max(), idleLimit, std::max<qint64>(maxBytes, 0));
}

QCoro::Task<QByteArray> HttpResponse::readBody(milliseconds deadline, milliseconds idleLimit, qint64 maxBytes)
{
    if (!_reply)
        throw HttpClientException(QStringLiteral("The response was already consumed."));
    QNetworkReply *reply = _reply.get();
    QByteArray body;
    for (;;) {
        if (maxBytes >= 0) {
            body += reply->read(maxBytes + 1 - body.size());
            if (body.size() > maxBytes) {
                abortReply(reply);
                co_return body;
            }
        } else {
            body += reply->readAll();
        }
        if (reply->isFinished()) {
            body += reply->readAll();
            if (isTransportFailure(reply->error()))
                throwTransportFailure(reply);
            co_return body;
        }
        milliseconds wait = idleLimit;
        const bool overall = deadline != milliseconds::max();
        if (overall)
            wait = std::min(wait, deadline - _clock->monotonic());
        bool ready = wait > milliseconds(0);
        if (ready) {
            ready = co_await ReplyWaiter(reply, *_clock, wait, ReplyWaiter::Until::DataOrFinished);
        }
        if (!ready) {
            abortReply(reply);
            if (overall && _clock->monotonic() >= deadline)
                throw TimeoutException(QStringLiteral("The answer did not arrive in time."));
            throw TimeoutException(
                QStringLiteral("The answer stalled: no data for %1").arg(formatDuration(idleLimit)));
        }
    }
}

// ---- free functions ------------------------------------------------------------------------

QCoro::Task<HttpResponse> sendHttpRequest(QNetworkAccessManager &network, Clock &clock, HttpRequest request,
                                          milliseconds headerLimit)
{
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    QNetworkReply *sent = nullptr;
    if (request.hasBody || !isSafeMethod(request.method)) {
        auto *body = new OneShotBody(request.hasBody ? request.body : QByteArray());
        networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, qint64(request.body.size()));
        // Otherwise Qt buffers a sequential body and can rewind it after all.
        networkRequest.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        sent = network.sendCustomRequest(networkRequest, request.method, body);
        body->setParent(sent);
    } else {
        sent = network.sendCustomRequest(networkRequest, request.method);
    }
    ReplyPtr reply(sent, deleteReply);

    if (request.uploadIdleLimit && !request.body.isEmpty()) {
        const bool uploaded =
            co_await ReplyWaiter(reply.get(), clock, *request.uploadIdleLimit, ReplyWaiter::Until::BodySent);
        if (!uploaded) {
            abortReply(reply.get());
            throw TimeoutException(
                QStringLiteral("The upload stalled: no progress for %1").arg(formatDuration(*request.uploadIdleLimit)));
        }
        if (request.onBodySent)
            request.onBodySent();
    }
    const bool ready = co_await ReplyWaiter(reply.get(), clock, headerLimit, ReplyWaiter::Until::Headers);
    if (!ready) {
        // Aborted so the request cannot land on the server later unnoticed.
        abortReply(reply.get());
        throw TimeoutException(QStringLiteral("No answer within %1").arg(formatDuration(headerLimit)));
    }
    if (reply->isFinished() && (isTransportFailure(reply->error()) || !hasHttpStatus(reply.get())))
        throwTransportFailure(reply.get());
    co_return HttpResponse(std::move(reply), clock);
}

QCoro::Task<HttpResult> fetchHttp(QNetworkAccessManager &network, Clock &clock, HttpRequest request,
                                  milliseconds limit)
{
    // The limit counts from the start, or from the body having been sent.
    auto limitStart = std::make_shared<milliseconds>(clock.monotonic());
    if (request.uploadIdleLimit) {
        request.onBodySent = [limitStart, clock = &clock, then = std::move(request.onBodySent)] {
            *limitStart = clock->monotonic();
            if (then)
                then();
        };
    }
    HttpResponse response = co_await sendHttpRequest(network, clock, std::move(request), limit);
    HttpResult result;
    result.status = response.status();
    const milliseconds deadline = *limitStart + limit;
    result.body = co_await response.readAllBefore(deadline);
    co_return result;
}

// ---- AuthenticatedHttpClient ---------------------------------------------------------------

AuthenticatedHttpClient::AuthenticatedHttpClient(TokenSource tokenSource, QNetworkAccessManager &network,
                                                 Clock &clock, QList<QUrl> allowedOrigins, DiagnosticLog &log)
    : _tokenSource(std::move(tokenSource)), _network(network), _clock(clock), _log(log)
{
    for (const QUrl &origin : allowedOrigins)
        _allowedOrigins.append(requireAllowedEndpoint(origin, "An API origin"));
}

AuthenticatedHttpClient::~AuthenticatedHttpClient() = default;

void AuthenticatedHttpClient::close()
{
    _closed = true;
}

milliseconds AuthenticatedHttpClient::timeoutForContentLength(std::optional<qint64> contentLength)
{
    const qint64 length = std::max<qint64>(0, contentLength.value_or(0));
    return milliseconds(40000 + (length / bytesPerExtraSecond) * 1000);
}

bool AuthenticatedHttpClient::isAllowedOrigin(const QUrl &url) const
{
    if (!isAllowedEndpoint(url))
        return false;
    for (const QUrl &origin : _allowedOrigins)
        if (origin.scheme() == url.scheme() && origin.host().compare(url.host(), Qt::CaseInsensitive) == 0
            && defaultPort(origin) == defaultPort(url))
            return true;
    return false;
}

QCoro::Task<HttpResponse> AuthenticatedHttpClient::send(HttpRequest request)
{
    DiagnosticLog &log = _log;
    const QString what = QString::fromLatin1(request.method) + QLatin1Char(' ') + request.url.path();

    if (!isAllowedOrigin(request.url)) {
        // Never hand the access token to a host it was not issued for.
        const QString text = QStringLiteral("Refusing to send an access token to %1")
                                 .arg(redactedUrl(request.url.adjusted(QUrl::RemovePath)));
        log.log(QStringLiteral("HTTP request failed for ") + what + QStringLiteral(" — ") + text + QStringLiteral(" (0ms)"));
        throw ProgrammingError(text);
    }

    log.log(QStringLiteral("Auth: requesting token for ") + what);
    const QString token = co_await _tokenSource();
    request.setHeader("Authorization", "Bearer " + token.toUtf8());

    const milliseconds started = _clock.monotonic();
    const auto elapsed = [&] { return (_clock.monotonic() - started).count(); };
    try {
        if (_closed)
            throw HttpClientException(QStringLiteral("The HTTP client was closed."));
        const milliseconds limit = timeoutForContentLength(
            request.hasBody ? std::optional<qint64>(request.body.size()) : std::nullopt);
        HttpResponse response = co_await sendHttpRequest(_network, _clock, std::move(request), limit);
        if (response.status() >= 400)
            log.log(QStringLiteral("HTTP ") + QString::number(response.status()) + QStringLiteral(" for ") + what
                    + QStringLiteral(" (") + QString::number(elapsed()) + QStringLiteral("ms)"));
        co_return response;
    } catch (const std::exception &error) {
        log.log(QStringLiteral("HTTP request failed for ") + what + QStringLiteral(" — ") + errorMessage(error)
                + QStringLiteral(" (") + QString::number(elapsed()) + QStringLiteral("ms)"));
        throw;
    }
}

} // namespace pq
