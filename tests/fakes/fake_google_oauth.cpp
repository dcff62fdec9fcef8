/*
 * Plays Google's sign-in server for a desktop client: discovery, the authorization redirect with
 * PKCE, and the token endpoint. authorize records a code with its redirect, challenge and granted
 * scopes; exchangeCode spends that code and gets its tokens from issueTokens, and refresh does the
 * same from a stored refresh grant. The token tables are shared state: the flows fill them, revoke
 * and expireAccessTokens change them, and the lookup methods read them to tell whether a token
 * still counts. All expiry is measured on the cloud's clock.
 */
#include "fake_google_oauth.h"

#include <QCryptographicHash>
#include <QSet>
#include <QUrl>

#include "base/endpoint_url.h"

namespace pq::fake {

namespace {

// The error is the code a client branches on; the description is text for people. Both go in a
// JSON body, unlike authorize's errors, which travel in the redirect or on a plain page.
FakeResponse oauthError(int status, const QString &error, const QString &description)
{
    Json body;
    body["error"] = error.toStdString();
    body["error_description"] = description.toStdString();
    return jsonResponse(status, body);
}

FakeResponse errorPage(int status, const QString &text)
{
    FakeResponse r;
    r.status = status;
    r.contentType = "text/plain; charset=UTF-8";
    r.body = text.toUtf8();
    return r;
}

// The scopes authorize accepts. One unknown scope in a request fails the whole request with
// invalid_scope.
const QSet<QString> &knownScopes()
{
    static const QSet<QString> scopes = {
        QStringLiteral("openid"),
        QStringLiteral("email"),
        QStringLiteral("profile"),
        FakeGoogleOAuth::driveFileScope,
        QStringLiteral("https://www.googleapis.com/auth/drive"),
        QStringLiteral("https://www.googleapis.com/auth/drive.readonly"),
        QStringLiteral("https://www.googleapis.com/auth/spreadsheets"),
        QStringLiteral("https://www.googleapis.com/auth/userinfo.email"),
        QStringLiteral("https://www.googleapis.com/auth/userinfo.profile"),
    };
    return scopes;
}

QStringList splitScope(const QString &scope)
{
    // Skipping empty parts means repeated or trailing spaces add no empty scope, and a blank scope
    // gives an empty list, which authorize refuses.
    return scope.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Desktop clients may only redirect to an http loopback address (any port, any path).
bool isLoopbackRedirect(const QString &redirectUri)
{
    // Strict parsing refuses a malformed address instead of repairing it. "http" is required, so
    // an https loopback address fails, as does one with a fragment or user info.
    const QUrl url(redirectUri, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("http") && isLoopbackUrl(url)
           && !url.hasFragment() && url.userInfo().isEmpty();
}

// The redirect target with the answer's parameters appended to its own query.
QByteArray redirectTo(const QString &redirectUri, const QList<std::pair<QString, QString>> &params)
{
    QUrl url(redirectUri);
    QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    for (const auto &[key, value] : params) {
        if (!query.isEmpty())
            query += '&';
        query += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url.toEncoded();
}

QString s256(const QString &verifier)
{
    // URL-safe base64 without padding, as PKCE's S256 method asks. The 32 bytes of a SHA-256 hash
    // always give 43 characters here, which is the length authorize demands of a challenge.
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// RFC 7636: 43 to 128 characters of [A-Z] [a-z] [0-9] "-" "." "_" "~".
bool isWellFormedVerifier(const QString &verifier)
{
    if (verifier.size() < 43 || verifier.size() > 128)
        return false;
    for (const QChar c : verifier) {
        const bool ok = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-')
                        || c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('~');
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

GoogleAccount GoogleAccount::defaultAccount()
{
    return {QStringLiteral("108234567890123456789"), QStringLiteral("ada.lovelace@example.com"),
            QStringLiteral("Ada Lovelace")};
}

FakeGoogleOAuth::FakeGoogleOAuth(FakeCloud &cloud) : _cloud(cloud) {}

QDateTime FakeGoogleOAuth::now() const
{
    return _cloud.clock().now();
}

std::optional<FakeResponse> FakeGoogleOAuth::handle(const FakeRequest &request)
{
    if (request.path == discoveryPath && request.method == "GET")
        return discovery();
    if (request.path == authorizationPath && request.method == "GET")
        return authorize(request);
    // The token path is claimed for every method, so a GET there gets a 405. The other two paths
    // are claimed for GET alone, and any other method on them returns nothing.
    if (request.path == tokenPath) {
        if (request.method != "POST")
            return oauthError(405, QStringLiteral("invalid_request"), QStringLiteral("The token endpoint takes POST."));
        return token(request);
    }
    return std::nullopt;
}

FakeResponse FakeGoogleOAuth::discovery() const
{
    const std::string base = issuer().toStdString();
    Json body;
    body["issuer"] = base;
    // The endpoints are the issuer plus the same path constants that handle matches, so a client
    // that follows discovery arrives at the routes above.
    body["authorization_endpoint"] = base + authorizationPath.toStdString();
    body["token_endpoint"] = base + tokenPath.toStdString();
    body["response_types_supported"] = {"code"};
    body["subject_types_supported"] = {"public"};
    body["id_token_signing_alg_values_supported"] = {"none"};
    body["scopes_supported"] = {"openid", "email", "profile"};
    body["token_endpoint_auth_methods_supported"] = {"client_secret_post", "client_secret_basic"};
    body["claims_supported"] = {"aud", "email", "email_verified", "exp", "iat", "iss", "name", "sub"};
    body["code_challenge_methods_supported"] = {"plain", "S256"};
    body["grant_types_supported"] = {"authorization_code", "refresh_token"};
    return jsonResponse(200, body);
}

FakeResponse FakeGoogleOAuth::authorize(const FakeRequest &request)
{
    const QUrlQuery query = formFields(request.query.query(QUrl::FullyEncoded).toLatin1());
    // Without a known client or an acceptable redirect there is nowhere safe to send an
    // answer: Google shows an error page instead.
    if (formValue(query, QStringLiteral("client_id")) != _clientId)
        return errorPage(401, QStringLiteral("Error 401: invalid_client"));
    const QString redirectUri = formValue(query, QStringLiteral("redirect_uri"));
    if (!isLoopbackRedirect(redirectUri))
        return errorPage(400, QStringLiteral("Error 400: redirect_uri_mismatch"));

    const QString state = formValue(query, QStringLiteral("state"));
    // From here on the redirect address is accepted, so errors go back to the client through it.
    // The state is echoed only when the request had one, even an empty one, so the client can
    // match the answer to its request.
    auto fail = [&](const QString &error) {
        QList<std::pair<QString, QString>> params{{QStringLiteral("error"), error}};
        if (query.hasQueryItem(QStringLiteral("state")))
            params.append({QStringLiteral("state"), state});
        return FakeResponse::redirect(redirectTo(redirectUri, params));
    };
    if (formValue(query, QStringLiteral("response_type")) != QLatin1String("code"))
        return fail(QStringLiteral("unsupported_response_type"));
    const QString scope = formValue(query, QStringLiteral("scope"));
    const QStringList scopes = splitScope(scope);
    if (scopes.isEmpty())
        return fail(QStringLiteral("invalid_scope"));
    for (const QString &s : scopes)
        if (!knownScopes().contains(s))
            return fail(QStringLiteral("invalid_scope"));
    const QString challenge = formValue(query, QStringLiteral("code_challenge"));
    // Only S256 is accepted, although discovery also lists "plain". The length test catches a
    // challenge that no SHA-256 hash could produce.
    if (formValue(query, QStringLiteral("code_challenge_method")) != QLatin1String("S256") || challenge.size() != 43)
        return fail(QStringLiteral("invalid_request"));
    // Cancelling comes after the request checks, so a malformed request still reports its own
    // error even when the user is set to cancel.
    if (_userCancels)
        return fail(QStringLiteral("access_denied"));
    // Unticked scopes are dropped without an error, as when a user clears a box on the consent
    // page. Asking for "openid email" with email unticked grants "openid"; a client has to read
    // the returned scope to notice.
    QStringList granted;
    for (const QString &s : scopes)
        if (!_untickedScopes.contains(s))
            granted << s;

    const QString code = randomToken(QStringLiteral("4/0A"), 60);
    // The code remembers the redirect address and challenge so that exchangeCode can hold the
    // client to them. It lasts 600 seconds and starts unused.
    _codes.insert(code, AuthorizationCode{_clientId, redirectUri, challenge, granted.join(QLatin1Char(' ')), _account,
                                          now().addSecs(600), false});
    QList<std::pair<QString, QString>> params;
    if (query.hasQueryItem(QStringLiteral("state")))
        params.append({QStringLiteral("state"), state});
    params.append({QStringLiteral("code"), code});
    params.append({QStringLiteral("scope"), granted.join(QLatin1Char(' '))});
    params.append({QStringLiteral("authuser"), QStringLiteral("0")});
    params.append({QStringLiteral("prompt"), QStringLiteral("consent")});
    return FakeResponse::redirect(redirectTo(redirectUri, params));
}

std::optional<FakeResponse> FakeGoogleOAuth::checkClient(const FakeRequest &request, const QUrlQuery &form) const
{
    QString clientId = formValue(form, QStringLiteral("client_id"));
    QString secret = formValue(form, QStringLiteral("client_secret"));
    const QByteArray authorization = request.header("authorization");
    // A Basic header replaces both form values, even if the form has them too. Its two parts are
    // percent-decoded after the split at the first colon, so "id:s%3Ax" gives the secret "s:x".
    if (authorization.toLower().startsWith("basic ")) {
        const QByteArray pair = QByteArray::fromBase64(authorization.mid(6).trimmed());
        const int colon = pair.indexOf(':');
        clientId = QUrl::fromPercentEncoding(pair.left(colon));
        secret = QUrl::fromPercentEncoding(pair.mid(colon + 1));
    }
    if (clientId != _clientId)
        return oauthError(401, QStringLiteral("invalid_client"), QStringLiteral("The OAuth client was not found."));
    // A missing secret is a 400 and a wrong one a 401, so tests can tell a client that forgot the
    // secret from one that sent a bad one.
    if (secret.isEmpty())
        return oauthError(400, QStringLiteral("invalid_request"), QStringLiteral("client_secret is missing."));
    if (secret != _clientSecret)
        return oauthError(401, QStringLiteral("invalid_client"), QStringLiteral("Unauthorized"));
    return std::nullopt;
}

FakeResponse FakeGoogleOAuth::token(const FakeRequest &request)
{
    // A prefix test, so a charset parameter after the media type is accepted.
    if (!request.header("content-type").toLower().startsWith("application/x-www-form-urlencoded"))
        return oauthError(400, QStringLiteral("invalid_request"), QStringLiteral("Expected a form body."));
    const QUrlQuery form = formFields(request.body);
    // The client is checked before the grant is looked at, so a request with bad credentials
    // neither spends a code nor rotates a refresh token.
    if (auto refusal = checkClient(request, form))
        return *refusal;
    const QString grantType = formValue(form, QStringLiteral("grant_type"));
    if (grantType == QLatin1String("authorization_code"))
        return exchangeCode(form);
    if (grantType == QLatin1String("refresh_token"))
        return refresh(form);
    return oauthError(400, QStringLiteral("unsupported_grant_type"), QStringLiteral("Invalid grant_type: ") + grantType);
}

FakeResponse FakeGoogleOAuth::exchangeCode(const QUrlQuery &form)
{
    const QString code = formValue(form, QStringLiteral("code"));
    auto it = _codes.find(code);
    if (it == _codes.end())
        return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Malformed auth code."));
    // A code is spent by its first exchange attempt, successful or not.
    const bool alreadyUsed = it->used;
    // Marked before the remaining checks: a wrong verifier or redirect address also uses up the
    // code, and the client has to start again at authorize.
    it->used = true;
    if (alreadyUsed)
        return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Bad Request"));
    // The limit itself counts as expired: a code issued at second 0 fails at second 600.
    if (it->expiry <= now())
        return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Code expired."));
    // The address must equal the one given to authorize exactly, port and path included.
    if (formValue(form, QStringLiteral("redirect_uri")) != it->redirectUri)
        return oauthError(400, QStringLiteral("redirect_uri_mismatch"), QStringLiteral("Bad Request"));
    const QString verifier = formValue(form, QStringLiteral("code_verifier"));
    if (verifier.isEmpty())
        return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Missing code verifier."));
    // The form is checked first because s256 converts to Latin-1, which would alter characters
    // outside that set before hashing.
    if (!isWellFormedVerifier(verifier) || s256(verifier) != it->challenge)
        return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Invalid code verifier."));

    const AuthorizationCode grant = *it;
    QString refreshToken;
    // Without a refresh token the string stays empty, so the access token is tied to no refresh
    // grant and the answer has no refresh_token member.
    if (_issueRefreshToken) {
        refreshToken = randomToken(QStringLiteral("1//0g"), 90);
        _refreshTokens.insert(refreshToken, RefreshGrant{grant.account, grant.scope, false});
        _lastRefreshToken = refreshToken;
    }
    Json body = issueTokens(grant.account, grant.scope, refreshToken);
    if (!refreshToken.isEmpty())
        body["refresh_token"] = refreshToken.toStdString();
    return jsonResponse(200, body);
}

FakeResponse FakeGoogleOAuth::refresh(const QUrlQuery &form)
{
    const QString refreshToken = formValue(form, QStringLiteral("refresh_token"));
    if (refreshToken.isEmpty())
        return oauthError(400, QStringLiteral("invalid_request"), QStringLiteral("Missing required parameter: refresh_token"));
    auto it = _refreshTokens.find(refreshToken);
    // Unknown and revoked tokens get the same answer. Refresh tokens carry no expiry here, so they
    // work until revoked or rotated.
    if (it == _refreshTokens.end() || it->revoked)
        return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Token has been expired or revoked."));
    // A refresh may narrow the scopes, never widen them.
    QString scope = it->scope;
    // With "openid email" granted, asking for "email" gives an access token for email alone and no
    // ID token, since openid is gone. Asking for an ungranted scope fails, and a blank scope keeps
    // the full grant.
    if (form.hasQueryItem(QStringLiteral("scope"))) {
        const QStringList asked = splitScope(formValue(form, QStringLiteral("scope")));
        const QStringList granted = splitScope(it->scope);
        for (const QString &s : asked)
            if (!granted.contains(s))
                return oauthError(400, QStringLiteral("invalid_scope"), QStringLiteral("Bad Request"));
        if (!asked.isEmpty())
            scope = asked.join(QLatin1Char(' '));
    }

    // The failure modes act after the token and scope checks, so a bad refresh token is still
    // refused in every mode. Hang and OmitAccessToken return before anything is issued or rotated,
    // which leaves the old refresh token usable for a retry.
    switch (_refreshMode) {
    case RefreshMode::Hang:
        return FakeResponse::noAnswer();
    case RefreshMode::OmitAccessToken: {
        Json body;
        body["expires_in"] = _accessTokenLifetime;
        body["scope"] = scope.toStdString();
        body["token_type"] = "Bearer";
        return jsonResponse(200, body);
    }
    case RefreshMode::Normal:
    case RefreshMode::OmitExpiresIn:
        break;
    }

    // Copied out before the insert below, so nothing reads through the iterator once the container
    // has changed.
    const GoogleAccount account = it->account;
    const QString grantScope = it->scope;
    QString grantToken = refreshToken;
    QString rotated;
    if (_rotateRefreshTokens) {
        // The old refresh token stops working; access tokens already minted from it stay valid.
        it->revoked = true;
        rotated = randomToken(QStringLiteral("1//0g"), 90);
        // The new refresh token inherits the full granted scope, not the narrowed one, so
        // narrowing affects this one access token and not later refreshes.
        _refreshTokens.insert(rotated, RefreshGrant{account, grantScope, false});
        // The new access token is tied to the new refresh token. Revoking that one later does not
        // reach access tokens minted before the rotation.
        grantToken = rotated;
        _lastRefreshToken = rotated;
    }
    Json body = issueTokens(account, scope, grantToken);
    if (!rotated.isEmpty())
        body["refresh_token"] = rotated.toStdString();
    // Only the answer loses the member; the stored access token still expires after the configured
    // lifetime.
    if (_refreshMode == RefreshMode::OmitExpiresIn)
        body.erase("expires_in");
    return jsonResponse(200, body);
}

Json FakeGoogleOAuth::issueTokens(const GoogleAccount &account, const QString &scope, const QString &fromRefreshToken)
{
    // One reading of the clock serves the expiry, iat and exp, so they agree with each other.
    const QDateTime issued = now();
    const QString accessToken = randomToken(QStringLiteral("ya29.a0"), 120);
    // Storing the refresh token with the grant is what lets revoke find the access tokens that
    // came from it.
    _accessTokens.insert(accessToken,
                         AccessGrant{account, scope, fromRefreshToken, issued.addSecs(_accessTokenLifetime), false});
    _lastAccessToken = accessToken;

    Json body;
    body["access_token"] = accessToken.toStdString();
    body["expires_in"] = _accessTokenLifetime;
    body["scope"] = scope.toStdString();
    body["token_type"] = "Bearer";
    // An ID token is issued only when openid is among the scopes of this answer, on a refresh as
    // well as on a code exchange.
    if (splitScope(scope).contains(QStringLiteral("openid"))) {
        Json claims;
        claims["iss"] = issuer().toStdString();
        claims["azp"] = _clientId.toStdString();
        claims["aud"] = _clientId.toStdString();
        claims["sub"] = account.sub.toStdString();
        claims["email"] = account.email.toStdString();
        claims["email_verified"] = true;
        claims["name"] = account.name.toStdString();
        claims["iat"] = issued.toSecsSinceEpoch();
        // The ID token always lasts 3600 seconds, whatever the access token lifetime is set to.
        // The same time is stored below for idTokenAccount.
        claims["exp"] = issued.addSecs(3600).toSecsSinceEpoch();
        // The random id keeps two tokens for the same account and second from being the same
        // string, which is the key they are stored under.
        claims["jti"] = randomToken({}, 16).toStdString();
        const QString idToken = unsignedJwt(claims);
        _idTokens.insert(idToken, IdGrant{account, issued.addSecs(3600)});
        _lastIdToken = idToken;
        body["id_token"] = idToken.toStdString();
    }
    return body;
}

// Makes a refresh token usable without the browser flow. Seeding a token that already exists
// replaces its grant and so clears a revocation. The last refresh token is not updated.
void FakeGoogleOAuth::seedRefreshToken(const QString &token, GoogleAccount account, const QString &scope)
{
    _refreshTokens.insert(token, RefreshGrant{std::move(account), scope, false});
}

// Revoking a refresh token also revokes the access tokens tied to it, while revoking an access
// token ends that one alone. An unknown token changes nothing, and ID tokens are not touched.
void FakeGoogleOAuth::revoke(const QString &token)
{
    if (auto it = _refreshTokens.find(token); it != _refreshTokens.end()) {
        it->revoked = true;
        for (auto &grant : _accessTokens)
            if (grant.refreshToken == token)
                grant.revoked = true;
    }
    if (auto it = _accessTokens.find(token); it != _accessTokens.end())
        it->revoked = true;
}

void FakeGoogleOAuth::expireAccessTokens()
{
    const QDateTime t = now();
    // Taking the earlier time means a token that has already expired never has its expiry moved
    // later. The lookup treats an expiry equal to now as past, so every token ends at once without
    // moving the clock.
    for (auto &grant : _accessTokens)
        grant.expiry = std::min(grant.expiry, t);
}

bool FakeGoogleOAuth::isRefreshTokenLive(const QString &token) const
{
    const auto it = _refreshTokens.constFind(token);
    return it != _refreshTokens.cend() && !it->revoked;
}

// Gives the account and scopes behind a token, or nothing when it is unknown, revoked or expired,
// without telling these cases apart.
std::optional<FakeGoogleOAuth::AccessTokenInfo> FakeGoogleOAuth::accessToken(const QString &token) const
{
    const auto it = _accessTokens.constFind(token);
    if (it == _accessTokens.cend() || it->revoked || it->expiry <= now())
        return std::nullopt;
    return AccessTokenInfo{it->account, splitScope(it->scope), it->expiry};
}

// Looks the token up by its exact text and does not decode it, so only ID tokens issued by this
// object are recognised, and only until they expire.
std::optional<GoogleAccount> FakeGoogleOAuth::idTokenAccount(const QString &idToken) const
{
    const auto it = _idTokens.constFind(idToken);
    if (it == _idTokens.cend() || it->expiry <= now())
        return std::nullopt;
    return it->account;
}

} // namespace pq::fake
