#pragma once
// The hosted backend's authentication over its REST protocol: sign-in with a Google credential,
// ID tokens refreshed on demand (one shared refresh at a time), and the sign-in state as a
// stream. The session (the backend's refresh token and the user) is kept in the keychain, so a
// signed-in user stays signed in across runs.
#include "core/app_config.h"
#include "base/clock.h"
#include "platform/keychain_store.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace pq {

class DiagnosticLog;

struct BackendUser
{
    QString uid;
    QString email;
    QString displayName;
    bool operator==(const BackendUser &) const = default;
};

struct BackendAuthSettings
{
    QUrl identityToolkitBase; // https://identitytoolkit.googleapis.com
    QUrl secureTokenBase;     // https://securetoken.googleapis.com
    QString apiKey;

    static BackendAuthSettings fromConfig(const AppConfig &config)
    {
        return {config.identityToolkitBase, config.secureTokenBase, config.backend.apiKey};
    }
};

class BackendAuthClient : public QObject
{
    Q_OBJECT
public:
    static inline const QString sessionKey = QStringLiteral("backend_session");
    static constexpr milliseconds requestLimit{60000};
    static constexpr milliseconds reuseMargin{60000};

    BackendAuthClient(BackendAuthSettings settings, QNetworkAccessManager &network, Clock &clock,
                      KeychainStore &keychain, DiagnosticLog &log, QObject *parent = nullptr);
    ~BackendAuthClient() override;

    // Reads the saved session; afterwards the state is known and the first event is out. An
    // unreadable keychain leaves the user signed out (logged).
    QCoro::Task<> restoreSession();

    // The state once known (after restoreSession): the user, or nothing when signed out.
    bool isStateKnown() const { return _stateKnown; }
    std::optional<BackendUser> currentUser() const { return _user; }

    // Calls listener with the current state at once when it is known, then with every change.
    // Disconnect the returned connection to stop.
    using Listener = std::function<void(const std::optional<BackendUser> &)>;
    QMetaObject::Connection subscribe(QObject *context, Listener listener);

    // Signs in with the Google ID and access tokens; stores the session, then publishes the
    // user. Fails with ApiException (the backend's refusal), a StateError when the answer has
    // no user, a keychain or transport error.
    QCoro::Task<BackendUser> signInWithGoogle(QString googleIdToken, QString googleAccessToken);
    // Forgets the session locally and publishes "signed out". The keychain item is deleted
    // too; a keychain failure is rethrown after the local sign-out.
    QCoro::Task<> signOut();

    // A fresh ID token for the backend's APIs; concurrent callers share one refresh. Fails with
    // "Not signed in." when there is no session. A refused refresh token signs the user out.
    QCoro::Task<QString> getIdToken();

signals:
    void authStateChanged(std::optional<pq::BackendUser> user);

private:
    struct Session
    {
        BackendUser user;
        QString refreshToken;
    };
    QCoro::Task<QString> refreshIdToken(quint64 generation);
    QCoro::Task<> saveSession(Session session);
    void publish(std::optional<BackendUser> user);
    void forgetLocally();

    BackendAuthSettings _settings;
    QNetworkAccessManager &_network;
    Clock &_clock;
    KeychainStore &_keychain;
    DiagnosticLog &_log;
    bool _stateKnown = false;
    std::optional<BackendUser> _user;
    QString _refreshToken;
    QString _idToken;
    std::optional<QDateTime> _idTokenExpiry;
    std::optional<QFuture<QString>> _inFlight;
    quint64 _inFlightGeneration = 0;
    quint64 _generation = 0; // bumped by every sign-in and sign-out
};

} // namespace pq

Q_DECLARE_METATYPE(std::optional<pq::BackendUser>)
