#pragma once
// The single source of the Google account: interactive sign-in (browser, PKCE) followed by the
// backend sign-in with the Google credential, the refresh token kept in the keychain, and Drive
// and Sheets access tokens handed out from a cache (reused until 60 s before expiry) with one
// shared refresh for concurrent callers. Also publishes the backend's sign-in state.
#include "base/clock.h"
#include "platform/keychain_store.h"
#include "platform/state/event_stream.h"
#include "services/backend/backend_auth_client.h"
#include "services/google/google_oauth_client.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QObject>

#include <optional>

namespace pq {

class DiagnosticLog;
class ErrorReportingClient;

class GoogleAuthService : public QObject
{
    Q_OBJECT
public:
    static inline const QString refreshTokenKey = QStringLiteral("google_oauth_refresh_token");
    // The Google account ("sub") the stored refresh token belongs to.
    static inline const QString refreshTokenAccountKey = QStringLiteral("google_oauth_refresh_token_account");
    static constexpr milliseconds reuseMargin{60000};
    static constexpr milliseconds refreshLimit{25000};

    GoogleAuthService(BackendAuthClient &backend, GoogleOAuthClient &oauth, KeychainStore &keychain, Clock &clock,
                      DiagnosticLog &log, ErrorReportingClient &errorReporting, QObject *parent = nullptr);
    ~GoogleAuthService() override;

    // Restores the saved backend session; the first sign-in state event follows.
    QCoro::Task<> start();

    // Interactive: the browser shows Google's account chooser. Fails with the failed step's
    // error, SignInCancelledException included.
    QCoro::Task<> signIn();
    // Ends a sign-in still waiting for the browser (the user abandoned the tab).
    void cancelSignIn();
    QCoro::Task<> signOut();

    // An access token for Drive and Sheets. Fails with "Not signed in." (StateError) without a
    // stored refresh token, TimeoutException after 25 s, or Google's refusal.
    QCoro::Task<QString> getDriveAndSheetsAccessToken();

    // The signed-in user's display name, else e-mail, else nothing.
    std::optional<QString> currentAccountDisplayName() const;

    // The sign-in state stream: every backend event, logged and given to the error-reporting
    // scope on its way. subscribeAuthState delivers the current state at once when known.
    bool isAuthStateKnown() const { return _authStateKnown; }
    std::optional<BackendUser> currentUser() const { return _user; }
    using AuthStateListener = std::function<void(const std::optional<BackendUser> &)>;
    QMetaObject::Connection subscribeAuthState(QObject *context, AuthStateListener listener);
    // The same as a stream for the state container (authStateProvider).
    EventStream<std::optional<BackendUser>> authStateChanges();

signals:
    void authStateChanged(std::optional<pq::BackendUser> user);

private:
    QCoro::Task<> _signInMobile();
    QCoro::Task<QString> _refreshAccessToken(quint64 generation);
    void _cacheAccessToken(QString token, std::optional<QDateTime> expiry);
    static QString _shortStack(std::optional<QString> stackTrace);
    void onBackendState(const std::optional<BackendUser> &user);
    DiagnosticLog &log() const;

    BackendAuthClient &_backend;
    GoogleOAuthClient &_oauth;
    KeychainStore &_keychain;
    Clock &_clock;
    DiagnosticLog &_log;
    ErrorReportingClient &_errorReporting;

    QString _accessToken;
    std::optional<QDateTime> _expiry;
    std::optional<QFuture<QString>> _inFlight;
    quint64 _inFlightGeneration = 0;
    // Bumped by every sign-in and sign-out: a refresh started before never stores its result.
    quint64 _generation = 0;

    bool _authStateKnown = false;
    std::optional<BackendUser> _user;
};

} // namespace pq
