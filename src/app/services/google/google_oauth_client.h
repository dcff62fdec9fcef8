#pragma once
// Google's OAuth 2.0 endpoints for an installed app: OpenID discovery from the issuer, the
// interactive authorization (through the loopback flow) with its code exchange, and silent
// refreshes. Errors never carry tokens, codes or request bodies.
#include "core/app_config.h"
#include "base/clock.h"
#include "platform/oauth_loopback_flow.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QStringList>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

namespace pq {

struct GoogleOAuthSettings
{
    QUrl issuer;          // https://accounts.google.com (loopback in tests)
    QString clientId;     // the desktop client registered with Google
    QString clientSecret; // not confidential for installed apps, but a build setting
    QStringList scopes;   // in the order they are asked for

    // Access to the Drive files the app creates or opens: where the books are kept.
    static inline const QString driveFileScope = QStringLiteral("https://www.googleapis.com/auth/drive.file");

    // openid, email, profile and the Drive per-file scope.
    static QStringList defaultScopes();
    // The build's issuer, desktop client and the default scopes.
    static GoogleOAuthSettings fromConfig(const AppConfig &config);
};

struct OAuthTokens
{
    QString accessToken;                // empty when the answer held none
    std::optional<QDateTime> expiry;    // from expires_in, on the given clock
    std::optional<QString> refreshToken; // only when Google issued (or rotated) one
    QString idToken;
    // The scopes the answer says were granted (its "scope" field); nothing when it said none.
    // The user may untick some on the consent screen.
    std::optional<QStringList> grantedScopes;

    // The Google account ("sub" claim) of the ID token; the token is not verified here, the
    // backend verifies it. Used only to tell accounts apart.
    std::optional<QString> idTokenSubject() const;
};

class GoogleOAuthClient
{
public:
    static constexpr milliseconds requestLimit{60000};

    GoogleOAuthClient(GoogleOAuthSettings settings, QNetworkAccessManager &network, Clock &clock,
                      OAuthLoopbackFlow &flow);

    // The user chooses an account in the browser (prompt=select_account); the code is then
    // exchanged with the PKCE verifier. Fails with SignInCancelledException when cancelled.
    QCoro::Task<OAuthTokens> signIn();
    // Ends a sign-in waiting for the browser (the user abandoned the tab).
    void cancelSignIn() { _flow.cancel(); }
    // A silent refresh; the whole exchange (discovery included) is bounded by limit, after
    // which the request is aborted and TimeoutException thrown.
    QCoro::Task<OAuthTokens> refresh(QString refreshToken, milliseconds limit);

    const GoogleOAuthSettings &settings() const { return _settings; }

private:
    struct Endpoints
    {
        QUrl authorization;
        QUrl token;
    };
    QCoro::Task<Endpoints> discover(milliseconds deadline);
    QCoro::Task<OAuthTokens> tokenRequest(QUrl tokenEndpoint, QList<std::pair<QString, QString>> form,
                                          milliseconds deadline);

    GoogleOAuthSettings _settings;
    QNetworkAccessManager &_network;
    Clock &_clock;
    OAuthLoopbackFlow &_flow;
    std::optional<Endpoints> _endpoints;
};

} // namespace pq
