/*
 * Turns a browser sign-in or a saved refresh token into OAuthTokens by talking to the issuer's
 * OpenID configuration and its token endpoint. Both signIn() and refresh() go through discover()
 * first, which keeps the endpoints after its first success, and then post a form through
 * tokenRequest(). Refused token requests become exceptions in throwOAuthError(), and refresh()
 * reads the text of that exception to tell an ended session from other failures. Time limits
 * travel as deadlines on the monotonic clock, while token expiry is a date and time.
 */
#include "services/google/google_oauth_client.h"

#include "base/bounded_json.h"
#include "base/endpoint_url.h"
#include "base/exceptions.h"
#include "services/google/authenticated_http_client.h"
#include "services/google/google_api_call.h"

#include <QNetworkAccessManager>

#include <nlohmann/json.hpp>

namespace pq {

namespace {

using nlohmann::json;

// Turns a deadline into the time left for one request, so that several requests can share one
// limit. A deadline already passed gives 0 and not a negative time: for a deadline of 60000, a
// clock at 45000 gives 15000 and one at 61500 gives 0.
milliseconds remaining(Clock &clock, milliseconds deadline)
{
    return std::max(milliseconds(0), deadline - clock.monotonic());
}

// Google answers token errors as {"error":"invalid_grant","error_description":"…"}.
[[noreturn]] void throwOAuthError(int status, const QByteArray &body)
{
    const json parsed = parseBoundedJson(body);
    QString message;
    QString code;
    if (parsed.is_object()) {
        code = jsonText(parsed, "error");
        message = code;
        const QString description = jsonText(parsed, "error_description");
        // The code goes first and the description after it, as in "invalid_grant: Token has been
        // revoked". refresh() matches the start of this text, so putting anything before the code
        // would keep it from recognising an ended session.
        if (!description.isEmpty())
            message += (message.isEmpty() ? QString() : QStringLiteral(": ")) + description;
    }
    if (message.isEmpty())
        message = QStringLiteral("unexpected answer");
    // Google refused the app's own OAuth client, whichever account signs in.
    if (code == QLatin1String("invalid_client") || code == QLatin1String("unauthorized_client"))
        throw AppRefusedException(status, message, QStringLiteral("Google token request"));
    throw ApiException(status, message, QStringLiteral("Google token request"));
}

} // namespace

QStringList GoogleOAuthSettings::defaultScopes()
{
    return {QStringLiteral("openid"), QStringLiteral("email"), QStringLiteral("profile"), driveFileScope};
}

GoogleOAuthSettings GoogleOAuthSettings::fromConfig(const AppConfig &config)
{
    // Filled by position, in the order of the struct's fields. The client id and secret are both
    // QString, so swapping them would still compile.
    return {config.googleOAuthIssuer, config.googleOAuthClientId, config.googleOAuthClientSecret, defaultScopes()};
}

std::optional<QString> OAuthTokens::idTokenSubject() const
{
    // A JWT is header.payload.signature, with the claims in the second part. An empty idToken
    // splits into one empty part and so ends at the size check.
    const QList<QString> parts = idToken.split(QLatin1Char('.'));
    if (parts.size() < 2)
        return std::nullopt;
    // JWT parts use the URL-safe alphabet, with '-' and '_' in place of '+' and '/'. Qt's default
    // decoding skips those two characters, which would garble the claims.
    const QByteArray payload = QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding);
    const json claims = parseBoundedJson(payload);
    if (!claims.is_object())
        return std::nullopt;
    const QString sub = jsonText(claims, "sub");
    return sub.isEmpty() ? std::nullopt : std::optional<QString>(sub);
}

GoogleOAuthClient::GoogleOAuthClient(GoogleOAuthSettings settings, QNetworkAccessManager &network, Clock &clock,
                                     OAuthLoopbackFlow &flow)
    : _settings(std::move(settings)), _network(network), _clock(clock), _flow(flow)
{
    // Reads the member, because the settings parameter has already been moved from.
    requireAllowedEndpoint(_settings.issuer, "The Google sign-in issuer");
}

QCoro::Task<GoogleOAuthClient::Endpoints> GoogleOAuthClient::discover(milliseconds deadline)
{
    if (_endpoints)
        co_return Endpoints(*_endpoints); // a copy: QCoro 0.8 moves from an lvalue given to co_return
    HttpRequest request;
    request.url = googleApiUrl(_settings.issuer, "/.well-known/openid-configuration");
    request.setHeader("Accept", "application/json");
    const HttpResult result = co_await fetchHttp(_network, _clock, std::move(request), remaining(_clock, deadline));
    if (result.status != 200)
        throw ApiException(result.status, QStringLiteral("discovery failed"), QStringLiteral("Google sign-in"));
    const json document = parseBoundedJson(result.body);
    Endpoints endpoints;
    if (document.is_object()) {
        endpoints.authorization = QUrl(jsonText(document, "authorization_endpoint"));
        endpoints.token = QUrl(jsonText(document, "token_endpoint"));
    }
    // The code and tokens travel to these addresses: https only (loopback in tests).
    if (!isAllowedEndpoint(endpoints.authorization) || !isAllowedEndpoint(endpoints.token))
        throw StateError(UserWords(u"Google sign-in is unavailable: its configuration could not be read."));
    // Stored only once both addresses have passed, so a failed discovery is tried again on the
    // next call. The kept endpoints last as long as the client.
    _endpoints = endpoints;
    co_return endpoints;
}

QCoro::Task<OAuthTokens> GoogleOAuthClient::signIn()
{
    const Endpoints endpoints = co_await discover(_clock.monotonic() + requestLimit);
    AuthorizationRequest authorization{endpoints.authorization, _settings.clientId, _settings.scopes,
                                       {QStringLiteral("select_account")}};
    const AuthorizationGrant grant = co_await _flow.authorize(std::move(authorization));
    QList<std::pair<QString, QString>> form{
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), grant.code},
        {QStringLiteral("redirect_uri"), grant.redirectUri},
        {QStringLiteral("client_id"), _settings.clientId},
        {QStringLiteral("code_verifier"), grant.codeVerifier},
    };
    if (!_settings.clientSecret.isEmpty())
        form.append({QStringLiteral("client_secret"), _settings.clientSecret});
    QUrl tokenEndpoint = endpoints.token;
    // Takes a new deadline, because the user may have spent minutes in the browser: after three
    // minutes there, the 60-second deadline used for discovery would leave no time for the
    // exchange.
    OAuthTokens tokens = co_await tokenRequest(std::move(tokenEndpoint), std::move(form), _clock.monotonic() + requestLimit);
    co_return tokens;
}

QCoro::Task<OAuthTokens> GoogleOAuthClient::refresh(QString refreshToken, milliseconds limit)
{
    // One deadline covers both requests: with a limit of 10000 ms and a discovery that takes 4000,
    // the token request gets 6000.
    const milliseconds deadline = _clock.monotonic() + limit;
    const Endpoints endpoints = co_await discover(deadline);
    QList<std::pair<QString, QString>> form{
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("client_id"), _settings.clientId},
        {QStringLiteral("scope"), _settings.scopes.join(QLatin1Char(' '))},
    };
    if (!_settings.clientSecret.isEmpty())
        form.append({QStringLiteral("client_secret"), _settings.clientSecret});
    QUrl tokenEndpoint = endpoints.token;
    OAuthTokens tokens;
    std::optional<QString> refused;
    // Only status 400 together with the invalid_grant prefix counts as an ended session. Another
    // ApiException, such as one for a 503, is rethrown as it is.
    try {
        tokens = co_await tokenRequest(std::move(tokenEndpoint), std::move(form), deadline);
    } catch (const ApiException &error) {
        // invalid_grant to a refresh: the token was revoked or has expired, so the session is over.
        if (error.status() != 400 || !error.serverMessage().startsWith(QLatin1String("invalid_grant")))
            throw;
        refused = error.serverMessage();
    }
    if (refused)
        throw SessionEndedException(400, *refused, QStringLiteral("Google token request"));
    co_return tokens;
}

QCoro::Task<OAuthTokens> GoogleOAuthClient::tokenRequest(QUrl tokenEndpoint, QList<std::pair<QString, QString>> form,
                                                         milliseconds deadline)
{
    HttpRequest request;
    request.method = "POST";
    request.url = tokenEndpoint;
    request.setHeader("Accept", "application/json");
    request.setBody(formUrlEncode(form), "application/x-www-form-urlencoded");
    const HttpResult result = co_await fetchHttp(_network, _clock, std::move(request), remaining(_clock, deadline));
    if (result.status < 200 || result.status >= 300)
        throwOAuthError(result.status, result.body);
    const json answer = parseBoundedJson(result.body);
    if (!answer.is_object())
        throw ApiException(result.status, QStringLiteral("the answer is not JSON"), QStringLiteral("Google token request"));
    // An answer without access_token is not an error here: accessToken stays empty, and the caller
    // has to check it.
    OAuthTokens tokens;
    tokens.accessToken = jsonText(answer, "access_token");
    tokens.idToken = jsonText(answer, "id_token");
    const QString refreshToken = jsonText(answer, "refresh_token");
    // Stays unset, not an empty string, when the answer has no refresh token; after a refresh, the
    // token sent remains the one to use.
    if (!refreshToken.isEmpty())
        tokens.refreshToken = refreshToken;
    // Counted from the moment the answer is read: 3599 seconds at 12:00:00 gives 12:59:59. Without
    // expires_in the expiry stays unset.
    if (const std::optional<qint64> expiresIn = jsonSeconds(answer, "expires_in"))
        tokens.expiry = _clock.now().addSecs(*expiresIn);
    // A "scope" field that is present but empty gives an empty list, which differs from the unset
    // value left when the field is absent.
    if (answer.contains("scope"))
        tokens.grantedScopes = jsonText(answer, "scope").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    co_return tokens;
}

} // namespace pq
