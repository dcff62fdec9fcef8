/*
 * Runs one browser sign-in at a time and turns the redirect that comes back into an
 * AuthorizationGrant. authorize() starts a loopback listener, stores the attempt in _pending,
 * opens the browser and suspends on a future. A connection then passes through onConnection(), the
 * request reader, onRequest() and answerRedirect(), which sends the browser a page and may call
 * finish(). Accepted answers, cancel(), a new authorize() and the destructor all end an attempt
 * through finish(), which empties _pending, so a non-null _pending means an attempt is waiting.
 */
#include "platform/oauth_loopback_flow.h"

#include "base/form_url_encoding.h"
#include "platform/http_request_reader.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <algorithm>

namespace pq {

namespace {

QString base64Url(const QByteArray &bytes)
{
    // Padding is dropped: 32 bytes encode to 44 characters ending in one "=", which leaves 43.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Fills whole 32-bit words from the system's generator, so byteCount has to be a multiple of 4: 32
// gives 8 words, while 30 would fill only 28 bytes and leave the last 2 uninitialized.
QString randomBase64Url(int byteCount)
{
    QByteArray bytes(byteCount, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), byteCount / 4);
    return base64Url(bytes);
}

// Builds a complete response around a small HTML page. Title and text go into the markup
// unescaped, so callers pass fixed wording and nothing taken from the request.
QByteArray page(int status, const QString &title, const QString &text)
{
    const QByteArray body = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                                           "<body style=\"font-family:sans-serif;margin:3em\"><h1>%1</h1><p>%2</p>"
                                           "</body></html>")
                                .arg(title, text)
                                .toUtf8();
    const QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
           + "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
             "Content-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Whether the answer's "scope" says a scope asked for was left out (the user unticked it on
// the consent page). Google may give email and profile under their long names.
bool scopeWithheld(const QStringList &asked, const QUrlQuery &answer)
{
    // An answer without a scope field says nothing about refusals and counts as full consent.
    if (!answer.hasQueryItem(QStringLiteral("scope")))
        return false;
    // Space-separated, sent form-encoded ("+" for a space; no scope holds a "+").
    static const QRegularExpression separator(QStringLiteral("[ +]"));
    const QStringList granted = answer.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded)
                                    .split(separator, Qt::SkipEmptyParts);
    const auto given = [&](const QString &scope) {
        if (granted.contains(scope))
            return true;
        // Asking for "email" is thus met by "email" or by the long name ending in
        // "userinfo.email"; other scopes have to match exactly.
        if (scope == QLatin1String("email") || scope == QLatin1String("profile"))
            return granted.contains(QStringLiteral("https://www.googleapis.com/auth/userinfo.") + scope);
        return false;
    };
    return !std::all_of(asked.cbegin(), asked.cend(), given);
}

void reply(QTcpSocket *socket, const QByteArray &bytes)
{
    socket->write(bytes);
    // Closes only after the buffered page has been sent, where abort() would cut it off.
    socket->disconnectFromHost();
}

} // namespace

bool DesktopBrowserLauncher::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

SignInCancelledException::SignInCancelledException() : AppException(QStringLiteral("Sign-in was cancelled.")) {}

QString makeCodeVerifier()
{
    return randomBase64Url(32); // 43 characters
}

// Hashes the verifier's characters, not the 32 bytes they encode, as PKCE prescribes; the 32-byte
// digest again gives 43 characters.
QString codeChallengeS256(const QString &verifier)
{
    return base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

QString makeOAuthState()
{
    return randomBase64Url(16);
}

// Everything that belongs to one attempt. The state, verifier and redirect address are the very
// values the browser request was built from, so the answer is checked and the grant filled from
// here.
struct OAuthLoopbackFlow::Pending
{
    std::unique_ptr<QTcpServer> server;
    std::shared_ptr<QPromise<AuthorizationGrant>> promise;
    QString state;
    QString codeVerifier;
    QString redirectUri;
    QStringList scopes; // asked for
};

OAuthLoopbackFlow::OAuthLoopbackFlow(BrowserLauncher &browser, Clock &clock, QObject *parent)
    : QObject(parent), _browser(browser), _clock(clock)
{
}

OAuthLoopbackFlow::~OAuthLoopbackFlow()
{
    cancel();
}

quint16 OAuthLoopbackFlow::listeningPort() const
{
    return _pending ? _pending->server->serverPort() : 0;
}

QCoro::Task<AuthorizationGrant> OAuthLoopbackFlow::authorize(AuthorizationRequest request)
{
    cancel();
    auto pending = std::make_unique<Pending>();
    pending->server = std::make_unique<QTcpServer>();
    // Loopback only: the answer carries the authorization code.
    if (!pending->server->listen(QHostAddress(QHostAddress::LocalHost), 0))
        throw StateError(UserWords(u"Google sign-in could not start: no local port is available for its answer."));
    connect(pending->server.get(), &QTcpServer::newConnection, this, &OAuthLoopbackFlow::onConnection);
    pending->codeVerifier = makeCodeVerifier();
    pending->state = makeOAuthState();
    // Needs the port the system picked, so it is built after listen(). The grant carries the same
    // string, since the token exchange has to repeat it exactly.
    pending->redirectUri = QStringLiteral("http://127.0.0.1:%1%2")
                               .arg(pending->server->serverPort())
                               .arg(QLatin1String(redirectPath));
    pending->scopes = request.scopes;
    pending->promise = std::make_shared<QPromise<AuthorizationGrant>>();
    pending->promise->start();
    QFuture<AuthorizationGrant> future = pending->promise->future();

    QUrl url = request.authorizationEndpoint;
    const QByteArray query = formUrlEncode({
        {QStringLiteral("client_id"), request.clientId},
        {QStringLiteral("redirect_uri"), pending->redirectUri},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), request.scopes.join(QLatin1Char(' '))},
        {QStringLiteral("prompt"), request.prompt.join(QLatin1Char(' '))},
        {QStringLiteral("code_challenge"), codeChallengeS256(pending->codeVerifier)},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("state"), pending->state},
    });
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    // Stored before the browser opens: finish() acts only on _pending, so a failed openUrl() would
    // otherwise leave the future waiting forever.
    _pending = std::move(pending);
    if (!_browser.openUrl(url))
        finish(std::make_exception_ptr(
            StateError(UserWords(u"Google sign-in could not open your web browser."))));

    // Rethrows the exception given to finish(). From here on only locals of the coroutine are
    // used, so the flow object may already be destroyed.
    AuthorizationGrant grant = co_await future;
    co_return grant;
}

void OAuthLoopbackFlow::cancel()
{
    finish(std::make_exception_ptr(SignInCancelledException()));
}

// Completes the attempt with the error if there is one, else with the grant. Without an attempt it
// does nothing, which lets cancel() be called at any time.
void OAuthLoopbackFlow::finish(std::exception_ptr error, AuthorizationGrant grant)
{
    if (!_pending)
        return;
    // Taken out first, so a nested call returns at once and isWaiting() is already false when the
    // waiter gets the result. The local keeps the listener and the promise alive to the end of the
    // function.
    std::unique_ptr<Pending> pending = std::move(_pending);
    pending->server->close(); // one use: nothing else is accepted
    if (error) {
        pending->promise->setException(error);
    } else {
        pending->promise->addResult(std::move(grant));
    }
    pending->promise->finish();
}

void OAuthLoopbackFlow::onConnection()
{
    if (!_pending)
        return;
    while (QTcpSocket *socket = _pending->server->nextPendingConnection()) {
        // Owned here, not by the listener, so an answer page is still delivered after the
        // listener closed.
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        HttpRequestReader::attach(socket, HttpReaderOptions::forLoopbackServer(_clock),
                                  [this, socket](HttpServerRequest request) { onRequest(socket, request); });
    }
}

void OAuthLoopbackFlow::onRequest(QTcpSocket *socket, const HttpServerRequest &request)
{
    // The request line normally holds only path and query, so a scheme and host are put in front
    // to let QUrl split them. A stray browser request, such as one for an icon, gets the 404 and
    // leaves the attempt waiting.
    const QUrl target(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(request.target));
    if (request.method != "GET" || !target.isValid() || target.path() != QLatin1String(redirectPath)) {
        reply(socket, page(404, QStringLiteral("Not found"), QString()));
        return;
    }
    answerRedirect(socket, target);
}

// The order of the checks matters: the state is verified before error or code is read, so an
// answer with a foreign state can neither cancel nor complete the attempt. The branches after that
// reply first and then call finish().
void OAuthLoopbackFlow::answerRedirect(QTcpSocket *socket, const QUrl &target)
{
    if (!_pending) {
        reply(socket, page(400, QStringLiteral("Sign-in is not waiting"),
                           QStringLiteral("This sign-in has already ended. Return to Plumquill and try again.")));
        return;
    }
    const QUrlQuery query(target);
    const auto value = [&](const char *key) { return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded); };

    if (!query.hasQueryItem(QStringLiteral("state")) || value("state") != _pending->state) {
        // Not the answer to this attempt (a stale tab, or another page or program): refuse it
        // and keep waiting, or anyone able to reach the port could end the sign-in.
        reply(socket, page(400, QStringLiteral("Sign-in not accepted"),
                           QStringLiteral("This answer does not belong to the current sign-in. Return to "
                                          "Plumquill and try again.")));
        return;
    }
    const QString error = value("error");
    if (error == QLatin1String("access_denied")) {
        reply(socket, page(200, QStringLiteral("Sign-in cancelled"),
                           QStringLiteral("You can close this tab and return to Plumquill.")));
        finish(std::make_exception_ptr(SignInCancelledException()));
        return;
    }
    if (!error.isEmpty()) {
        static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]"));
        // The value comes from the redirect and ends up in a message, so it is cut to 64
        // characters and stripped to a plain set: "bad<b>" becomes "badb".
        QString code = error.left(64);
        code.remove(unsafe);
        reply(socket, page(400, QStringLiteral("Sign-in failed"),
                           QStringLiteral("Google reported a problem. Return to Plumquill and try again.")));
        finish(std::make_exception_ptr(StateError(UserWords(u"Google sign-in failed (%1).").arg(code))));
        return;
    }
    const QString code = value("code");
    if (code.isEmpty()) {
        reply(socket, page(400, QStringLiteral("Sign-in failed"),
                           QStringLiteral("Google sent no sign-in answer. Return to Plumquill and try again.")));
        finish(std::make_exception_ptr(
            StateError(UserWords(u"Google sign-in failed: no authorization code was returned."))));
        return;
    }
    // With access left out the app refuses the sign-in and says why: the page must not say
    // it is done.
    if (scopeWithheld(_pending->scopes, query))
        reply(socket, page(200, QStringLiteral("Sign-in not finished"),
                           QStringLiteral("Not all the access Plumquill asked for was given. Return to Plumquill to "
                                          "finish signing in.")));
    else
        reply(socket, page(200, QStringLiteral("Signed in"),
                           QStringLiteral("You are signed in. You can close this tab and return to Plumquill.")));
    // Built before finish(), which empties _pending. The grant is delivered even when scopes were
    // withheld; only the page differs.
    AuthorizationGrant grant{code, _pending->redirectUri, _pending->codeVerifier};
    finish(nullptr, std::move(grant));
}

} // namespace pq
