/*
 * Keeps one backend session: it signs in with Google tokens, restores and saves the session in the
 * keychain, and hands out ID tokens, renewing them when needed. restoreSession, signInWithGoogle
 * and signOut change the user and tell subscribers through publish. The coroutines can overlap, so
 * _generation is raised whenever the session is replaced or forgotten; restoring and refreshing
 * note it before they wait and drop their result if it has moved on. Concurrent getIdToken calls
 * share one refresh through _inFlight.
 */
#include "services/backend/backend_auth_client.h"

#include "base/bounded_json.h"
#include "base/endpoint_url.h"
#include "base/exceptions.h"
#include "base/shared_task.h"
#include "services/google/authenticated_http_client.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/google/google_api_call.h"

#include <QNetworkAccessManager>
#include <QPointer>

#include <nlohmann/json.hpp>

namespace pq {

namespace {

using nlohmann::json;

// {"error":{"code":400,"message":"INVALID_IDP_RESPONSE"}}
QString backendErrorMessage(const QByteArray &body)
{
    // A body without an "error" object, such as a proxy's HTML page, gets the fixed text below,
    // which matches none of the dead-session codes.
    const json parsed = parseBoundedJson(body);
    if (parsed.is_object() && parsed.contains("error") && parsed["error"].is_object())
        return jsonText(parsed["error"], "message");
    return QStringLiteral("unexpected answer");
}

// The backend's verdicts on a refresh token that will never work again.
bool isDeadSession(const QString &message)
{
    static const QStringList dead = {QStringLiteral("TOKEN_EXPIRED"), QStringLiteral("INVALID_REFRESH_TOKEN"),
                                     QStringLiteral("USER_DISABLED"), QStringLiteral("USER_NOT_FOUND")};
    // Only the start is compared, so a code followed by further detail, such as "TOKEN_EXPIRED :
    // more", still matches.
    for (const QString &code : dead)
        if (message.startsWith(code))
            return true;
    return false;
}

// The sign-in service answers a user's own trouble with 400 and a code (above); 401 or 403 is
// its refusal of the app (its key, the app's attestation), which a new sign-in does not change.
[[noreturn]] void throwAuthFailure(int status, const QString &message, const QString &context)
{
    if (status == 401 || status == 403)
        throw AppRefusedException(status, message, context);
    throw ApiException(status, message, context);
}

QUrl endpoint(const QUrl &base, const QByteArray &path, const QString &apiKey)
{
    return googleApiUrl(base, path, {{QStringLiteral("key"), apiKey}});
}

} // namespace

BackendAuthClient::BackendAuthClient(BackendAuthSettings settings, QNetworkAccessManager &network, Clock &clock,
                                     KeychainStore &keychain, DiagnosticLog &log, QObject *parent)
    : QObject(parent), _settings(std::move(settings)), _network(network), _clock(clock), _keychain(keychain), _log(log)
{
    // Registered so that the signal's argument can also travel through queued connections.
    qRegisterMetaType<std::optional<pq::BackendUser>>();
    requireAllowedEndpoint(_settings.identityToolkitBase, "The backend sign-in endpoint");
    requireAllowedEndpoint(_settings.secureTokenBase, "The backend token endpoint");
}

BackendAuthClient::~BackendAuthClient() = default;

QMetaObject::Connection BackendAuthClient::subscribe(QObject *context, Listener listener)
{
    // A late subscriber hears the current state at once, inside this call. Before the first
    // publish it hears nothing, because "signed out" is not yet known to be true.
    if (_stateKnown)
        listener(_user);
    return connect(this, &BackendAuthClient::authStateChanged, context,
                   [listener](const std::optional<BackendUser> &user) { listener(user); });
}

void BackendAuthClient::publish(std::optional<BackendUser> user)
{
    // Set before the signal, so that a listener which subscribes another one during the emit finds
    // the state known.
    _stateKnown = true;
    emit authStateChanged(user);
}

void BackendAuthClient::forgetLocally()
{
    // Raising the generation makes a running restore or refresh discard its result, and dropping
    // _inFlight keeps the next caller from joining a refresh for the old session. Publishing and
    // clearing the keychain are left to the caller.
    ++_generation;
    _inFlight.reset();
    _user.reset();
    _refreshToken.clear();
    _idToken.clear();
    _idTokenExpiry.reset();
}

QCoro::Task<> BackendAuthClient::restoreSession()
{
    // The keychain can answer after the client is gone (the app quitting during the read).
    QPointer<BackendAuthClient> self(this);
    // Noted before the wait and compared after it, so that a slow keychain read cannot overwrite a
    // newer sign-in or sign-out.
    const quint64 generation = _generation;
    std::optional<Session> restored;
    try {
        const std::optional<QString> stored = co_await _keychain.read(sessionKey);
        if (!self)
            co_return;
        if (stored) {
            const json saved = parseBoundedJson(stored->toUtf8());
            // An entry without a uid or refresh token counts as no session; the email and display
            // name may be missing.
            if (saved.is_object() && !jsonText(saved, "uid").isEmpty() && !jsonText(saved, "refreshToken").isEmpty())
                restored = Session{{jsonText(saved, "uid"), jsonText(saved, "email"), jsonText(saved, "displayName")},
                                   jsonText(saved, "refreshToken")};
        }
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        _log.log(QStringLiteral("Auth: the saved session could not be read — ") + errorMessage(error));
    }
    if (generation != _generation)
        co_return; // a sign-in or sign-out happened meanwhile and already published its state
    if (restored) {
        _user = restored->user;
        _refreshToken = restored->refreshToken;
    }
    // Reached also when nothing was stored or the read failed, so subscribers learn that the
    // start-up check is over.
    publish(_user);
}

QCoro::Task<> BackendAuthClient::saveSession(Session session)
{
    // The ID token is not stored, so the first getIdToken after a restart has to refresh.
    json saved = json::object();
    saved["uid"] = session.user.uid.toStdString();
    saved["email"] = session.user.email.toStdString();
    saved["displayName"] = session.user.displayName.toStdString();
    saved["refreshToken"] = session.refreshToken.toStdString();
    co_await _keychain.write(sessionKey, QString::fromStdString(saved.dump()));
}

QCoro::Task<BackendUser> BackendAuthClient::signInWithGoogle(QString googleIdToken, QString googleAccessToken)
{
    // The tokens are form-encoded first and then travel as one string inside the JSON body.
    const QByteArray post = formUrlEncode({{QStringLiteral("id_token"), googleIdToken},
                                           {QStringLiteral("access_token"), googleAccessToken},
                                           {QStringLiteral("providerId"), QStringLiteral("google.com")}});
    json body = json::object();
    body["postBody"] = post.toStdString();
    body["requestUri"] = "http://localhost";
    body["returnSecureToken"] = true;
    body["returnIdpCredential"] = true;

    HttpRequest request;
    request.method = "POST";
    request.url = endpoint(_settings.identityToolkitBase, "/v1/accounts:signInWithIdp", _settings.apiKey);
    request.setBody(QByteArray::fromStdString(body.dump()), "application/json");
    const HttpResult result = co_await fetchHttp(_network, _clock, std::move(request), requestLimit);
    if (result.status < 200 || result.status >= 300)
        throwAuthFailure(result.status, backendErrorMessage(result.body), QStringLiteral("Backend sign-in"));
    const json answer = parseBoundedJson(result.body);
    // A successful status is not enough: without a user ID and a refresh token there is no session
    // to keep. A missing ID token is tolerated, since getIdToken can fetch one.
    if (!answer.is_object() || jsonText(answer, "localId").isEmpty() || jsonText(answer, "refreshToken").isEmpty())
        throw StateError(UserWords(u"Firebase sign-in did not return a user."));

    Session session{{jsonText(answer, "localId"), jsonText(answer, "email"), jsonText(answer, "displayName")},
                    jsonText(answer, "refreshToken")};
    const QString idToken = jsonText(answer, "idToken");
    const qint64 expiresIn = jsonSeconds(answer, "expiresIn").value_or(0);
    // Stored first: a user is published only once the session survives a restart.
    co_await saveSession(session);

    // From here to publish nothing waits, so no other coroutine on this thread sees a half-changed
    // session. The new generation also makes a refresh begun for the previous session drop its
    // answer.
    ++_generation;
    _inFlight.reset();
    _user = session.user;
    _refreshToken = session.refreshToken;
    _idToken = idToken;
    // 3600 seconds received at 12:00 give an expiry of 13:00. A missing, zero or negative lifetime
    // leaves it empty, and getIdToken then refreshes instead of reusing the token.
    _idTokenExpiry = idToken.isEmpty() || expiresIn <= 0 ? std::nullopt
                                                         : std::optional<QDateTime>(_clock.now().addSecs(expiresIn));
    publish(_user);
    co_return session.user;
}

QCoro::Task<> BackendAuthClient::signOut()
{
    // Memory is cleared and subscribers are told before the keychain is touched, so a failing
    // removal reaches the caller but does not delay the sign-out.
    forgetLocally();
    publish(std::nullopt);
    co_await _keychain.remove(sessionKey);
}

QCoro::Task<QString> BackendAuthClient::getIdToken()
{
    if (!_user || _refreshToken.isEmpty())
        throw StateError(UserWords(u"Not signed in."));
    // The token must outlive the margin. If reuseMargin were five minutes, one expiring at 13:00
    // would be reused until just before 12:55.
    if (!_idToken.isEmpty() && _idTokenExpiry && *_idTokenExpiry > _clock.now().addMSecs(reuseMargin.count()))
        co_return QString(_idToken); // a copy: QCoro 0.8 moves from an lvalue given to co_return
    // Callers that arrive during a refresh wait for the same one, unless it was started for an
    // earlier generation.
    if (!_inFlight || _inFlightGeneration != _generation) {
        const quint64 generation = _generation;
        _inFlightGeneration = generation;
        QPointer<BackendAuthClient> self(this);
        _inFlight = shareTask(refreshIdToken(generation), [self, generation] {
            // An older refresh that ends late must not clear the entry of a newer one.
            if (self && self->_inFlightGeneration == generation)
                self->_inFlight.reset();
        });
    }
    // A local copy, because _inFlight may be reset while this caller is still waiting.
    QFuture<QString> future = *_inFlight;
    const QString token = co_await future;
    co_return token;
}

QCoro::Task<QString> BackendAuthClient::refreshIdToken(quint64 generation)
{
    const QByteArray form = formUrlEncode(
        {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")}, {QStringLiteral("refresh_token"), _refreshToken}});
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint(_settings.secureTokenBase, "/v1/token", _settings.apiKey);
    request.setBody(form, "application/x-www-form-urlencoded");
    const HttpResult result = co_await fetchHttp(_network, _clock, std::move(request), requestLimit);
    if (result.status < 200 || result.status >= 300) {
        const QString message = backendErrorMessage(result.body);
        // The session ends only on a 400 with one of the dead codes, and only if it is still the
        // one that asked; otherwise a late answer would sign out a newer account. Other failures
        // leave the saved session in place.
        if (result.status == 400 && isDeadSession(message) && generation == _generation) {
            // The session was revoked or expired for good: the user must sign in again.
            _log.log(QStringLiteral("Auth: backend session ended — ") + message);
            forgetLocally();
            publish(std::nullopt);
            // A failed removal is swallowed so that the caller still gets the
            // SessionEndedException below.
            try {
                co_await _keychain.remove(sessionKey);
            } catch (const std::exception &) {
            }
            throw SessionEndedException(result.status, message, QStringLiteral("Backend token refresh"));
        }
        throwAuthFailure(result.status, message, QStringLiteral("Backend token refresh"));
    }
    // Checked before any field is written, so a token for the former account never lands in the
    // new session.
    if (generation != _generation)
        throw StateError(UserWords(u"The signed-in account changed during the request. Please try again."));
    const json answer = parseBoundedJson(result.body);
    const QString idToken = answer.is_object() ? jsonText(answer, "id_token") : QString();
    if (idToken.isEmpty())
        throw ApiException(result.status, QStringLiteral("no ID token in the answer"), QStringLiteral("Backend token refresh"));
    _idToken = idToken;
    const qint64 expiresIn = jsonSeconds(answer, "expires_in").value_or(0);
    _idTokenExpiry = expiresIn > 0 ? std::optional<QDateTime>(_clock.now().addSecs(expiresIn)) : std::nullopt;
    const QString rotated = jsonText(answer, "refresh_token");
    // The service may replace the refresh token along with the ID token. The new one is used in
    // memory at once; if saving it fails, that is only logged, because the ID token just received
    // still serves the caller.
    if (!rotated.isEmpty() && rotated != _refreshToken && _user) {
        _refreshToken = rotated;
        try {
            Session session{*_user, rotated};
            co_await saveSession(std::move(session));
        } catch (const std::exception &error) {
            _log.log(QStringLiteral("Auth: the renewed session could not be saved — ") + errorMessage(error));
        }
    }
    co_return idToken;
}

} // namespace pq
