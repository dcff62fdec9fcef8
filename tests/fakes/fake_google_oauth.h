#pragma once
// Google's OAuth 2.0 server for installed apps: OpenID discovery, the authorization endpoint
// (which "signs in" a chosen account at once, or lets the user cancel), and the token endpoint
// for the code exchange with PKCE S256 and for refreshes. Codes are single use; refresh tokens
// may rotate (the old one then stops working); issued access tokens are checked by the other
// fakes through FakeCloud::requireGoogleToken.
#include "fake_cloud.h"
#include "fake_tokens.h"

#include <QDateTime>
#include <QHash>

namespace pq::fake {

struct GoogleAccount
{
    QString sub;
    QString email;
    QString name;
    bool operator==(const GoogleAccount &) const = default;

    static GoogleAccount defaultAccount();
};

class FakeGoogleOAuth : public FakeService
{
public:
    static inline const QString discoveryPath = QStringLiteral("/.well-known/openid-configuration");
    static inline const QString authorizationPath = QStringLiteral("/o/oauth2/v2/auth");
    static inline const QString tokenPath = QStringLiteral("/o/oauth2/token");
    static inline const QString driveFileScope = QStringLiteral("https://www.googleapis.com/auth/drive.file");
    // The scopes the app asks for, in its order.
    static inline const QString appScope = QStringLiteral("openid email profile ") + driveFileScope;

    enum class RefreshMode {
        Normal,
        OmitAccessToken, // 200 with expires_in but no access_token
        OmitExpiresIn,   // 200 with an access token but no expires_in
        Hang,            // never answers (tests shorten the wait through their clock)
    };

    struct AccessTokenInfo
    {
        GoogleAccount account;
        QStringList scopes;
        QDateTime expiry;
    };

    explicit FakeGoogleOAuth(FakeCloud &cloud);

    std::optional<FakeResponse> handle(const FakeRequest &request) override;

    QString clientId() const { return _clientId; }
    QString clientSecret() const { return _clientSecret; }
    QString issuer() const { return _cloud.baseUrl(); }

    // The account that "signs in" at the authorization endpoint.
    void setAccount(GoogleAccount account) { _account = std::move(account); }
    const GoogleAccount &account() const { return _account; }
    // The user closes the consent page: the redirect carries error=access_denied.
    void setUserCancels(bool cancels) { _userCancels = cancels; }
    // The user unticks these of the asked scopes on the consent page (granular consent): the
    // code, its tokens and the answers' "scope" hold only the rest.
    void setUntickedScopes(QStringList scopes) { _untickedScopes = std::move(scopes); }
    void setAccessTokenLifetime(int seconds) { _accessTokenLifetime = seconds; }
    // Whether the code exchange answers with a refresh token (Google leaves it out on a repeat consent).
    void setIssueRefreshToken(bool issue) { _issueRefreshToken = issue; }
    // Whether refreshes answer with a new refresh token; the old one then stops working.
    void setRotateRefreshTokens(bool rotate) { _rotateRefreshTokens = rotate; }
    void setRefreshMode(RefreshMode mode) { _refreshMode = mode; }

    // A refresh token the fake accepts as if an earlier sign-in had issued it.
    void seedRefreshToken(const QString &token, GoogleAccount account, const QString &scope = appScope);
    // Revokes a refresh token (and the access tokens minted from it) or one access token.
    void revoke(const QString &token);
    // Every issued access token expires now.
    void expireAccessTokens();

    bool isRefreshTokenLive(const QString &token) const;
    std::optional<AccessTokenInfo> accessToken(const QString &token) const; // live ones only
    std::optional<GoogleAccount> idTokenAccount(const QString &idToken) const; // live ones only

    QString lastAccessToken() const { return _lastAccessToken; }
    QString lastRefreshToken() const { return _lastRefreshToken; }
    QString lastIdToken() const { return _lastIdToken; }

private:
    struct AuthorizationCode
    {
        QString clientId;
        QString redirectUri;
        QString challenge;
        QString scope;
        GoogleAccount account;
        QDateTime expiry;
        bool used = false;
    };
    struct RefreshGrant
    {
        GoogleAccount account;
        QString scope;
        bool revoked = false;
    };
    struct AccessGrant
    {
        GoogleAccount account;
        QString scope;
        QString refreshToken; // the grant it was minted from; empty for the code exchange
        QDateTime expiry;
        bool revoked = false;
    };
    struct IdGrant
    {
        GoogleAccount account;
        QDateTime expiry;
    };

    FakeResponse discovery() const;
    FakeResponse authorize(const FakeRequest &request);
    FakeResponse token(const FakeRequest &request);
    FakeResponse exchangeCode(const QUrlQuery &form);
    FakeResponse refresh(const QUrlQuery &form);
    std::optional<FakeResponse> checkClient(const FakeRequest &request, const QUrlQuery &form) const;
    Json issueTokens(const GoogleAccount &account, const QString &scope, const QString &fromRefreshToken);
    QDateTime now() const;

    FakeCloud &_cloud;
    QString _clientId = QStringLiteral("fake-client.apps.googleusercontent.com");
    QString _clientSecret = QStringLiteral("fake-client-secret");
    GoogleAccount _account = GoogleAccount::defaultAccount();
    bool _userCancels = false;
    QStringList _untickedScopes;
    int _accessTokenLifetime = 3599;
    bool _issueRefreshToken = true;
    bool _rotateRefreshTokens = false;
    RefreshMode _refreshMode = RefreshMode::Normal;

    QHash<QString, AuthorizationCode> _codes;
    QHash<QString, RefreshGrant> _refreshTokens;
    QHash<QString, AccessGrant> _accessTokens;
    QHash<QString, IdGrant> _idTokens;
    QString _lastAccessToken;
    QString _lastRefreshToken;
    QString _lastIdToken;
};

} // namespace pq::fake
