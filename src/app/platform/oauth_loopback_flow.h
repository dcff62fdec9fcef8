#pragma once
// Google sign-in on the desktop: the authorization-code flow with PKCE (S256) and a random
// state, shown in the system browser and answered on a one-use loopback listener
// (http://127.0.0.1:<random port>/oauth2redirect) — the native-app form for installed apps.
// A browser tab the user abandons never hangs sign-in: cancel() ends the wait.
#include "base/exceptions.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPromise>
#include <QStringList>
#include <QUrl>

#include <memory>

class QTcpServer;
class QTcpSocket;

namespace pq {

// Opens an address in the user's web browser.
class BrowserLauncher
{
public:
    virtual ~BrowserLauncher() = default;
    // False when no browser could be started.
    virtual bool openUrl(const QUrl &url) = 0;
};

// The desktop's default browser (QDesktopServices).
class DesktopBrowserLauncher final : public BrowserLauncher
{
public:
    bool openUrl(const QUrl &url) override;
};

// The user closed or refused the sign-in (Google answered access_denied, or the sign-in screen
// cancelled the wait). Screens show nothing for it.
class SignInCancelledException : public AppException
{
public:
    SignInCancelledException();
    PQ_EXCEPTION_TYPE(SignInCancelledException)
};

struct AuthorizationRequest
{
    QUrl authorizationEndpoint;
    QString clientId;
    QStringList scopes;
    QStringList prompt; // e.g. {"select_account"}
};

// What the token exchange needs: the code, the exact redirect address and the PKCE verifier.
struct AuthorizationGrant
{
    QString code;
    QString redirectUri;
    QString codeVerifier;
};

// PKCE helpers (RFC 7636): a 43-character base64url verifier and its S256 challenge.
QString makeCodeVerifier();
QString codeChallengeS256(const QString &verifier);
// An unguessable base64url nonce.
QString makeOAuthState();

class OAuthLoopbackFlow : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *redirectPath = "/oauth2redirect";

    explicit OAuthLoopbackFlow(BrowserLauncher &browser, QObject *parent = nullptr);
    ~OAuthLoopbackFlow() override;

    // Opens the browser at the authorization endpoint and waits for its one answer. Fails with
    // SignInCancelledException (access_denied, or cancel()), or a StateError when the answer
    // is refused (wrong state, an OAuth error, no code) or no browser can be opened. Starting
    // a new authorization cancels one still waiting.
    QCoro::Task<AuthorizationGrant> authorize(AuthorizationRequest request);
    void cancel();
    bool isWaiting() const { return bool(_pending); }
    // The listener's port while waiting (tests), else 0.
    quint16 listeningPort() const;

private:
    struct Pending;
    void onConnection();
    void onReadyRead(QTcpSocket *socket);
    void answerRedirect(QTcpSocket *socket, const QUrl &target);
    void finish(std::exception_ptr error, AuthorizationGrant grant = {});

    BrowserLauncher &_browser;
    std::unique_ptr<Pending> _pending;
};

} // namespace pq
