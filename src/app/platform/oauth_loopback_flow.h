#pragma once
// Google sign-in on the desktop: the authorization-code flow with PKCE (S256) and a random
// state, shown in the system browser and answered on a one-use loopback listener
// (http://127.0.0.1:<random port>/oauth2redirect) — the native-app form for installed apps.
// A browser tab the user abandons never hangs sign-in: cancel() ends the wait. An answer that
// does not carry this attempt's state is refused and the wait goes on, so no other page or
// program can end a sign-in.
#include "base/clock.h"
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

struct HttpServerRequest;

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

    // clock: times each request on the listener (an unfinished one is dropped).
    OAuthLoopbackFlow(BrowserLauncher &browser, Clock &clock, QObject *parent = nullptr);
    ~OAuthLoopbackFlow() override;

    // Opens the browser at the authorization endpoint and waits for its one answer. Fails with
    // SignInCancelledException (access_denied, or cancel()), or a StateError when the answer
    // reports an OAuth error or holds no code, or no browser can be opened. Answers without
    // this attempt's state are ignored. Starting a new authorization cancels one still waiting.
    QCoro::Task<AuthorizationGrant> authorize(AuthorizationRequest request);
    void cancel();
    bool isWaiting() const { return bool(_pending); }
    // The listener's port while waiting (tests), else 0.
    quint16 listeningPort() const;

private:
    struct Pending;
    void onConnection();
    void onRequest(QTcpSocket *socket, const HttpServerRequest &request);
    void answerRedirect(QTcpSocket *socket, const QUrl &target);
    void finish(std::exception_ptr error, AuthorizationGrant grant = {});

    BrowserLauncher &_browser;
    Clock &_clock;
    std::unique_ptr<Pending> _pending;
};

} // namespace pq
