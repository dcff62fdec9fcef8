#include "services/google/google_auth_service.h"

#include "base/exceptions.h"
#include "base/shared_task.h"
#include "platform/error_reporting_client.h"
#include "services/google/authenticated_http_client.h"
#include "services/diagnostics/diagnostic_log.h"

#include <QPointer>

namespace pq {

namespace {

std::optional<QString> stackOf(const std::exception &error)
{
    if (const auto *app = dynamic_cast<const AppException *>(&error))
        return app->stackTrace();
    if (const auto *programming = dynamic_cast<const ProgrammingError *>(&error))
        return programming->stackTrace();
    return std::nullopt;
}

const UserWords accountChanged = u"The signed-in account changed during the request. Please try again.";

} // namespace

GoogleAuthService::GoogleAuthService(BackendAuthClient &backend, GoogleOAuthClient &oauth, KeychainStore &keychain,
                                     Clock &clock, DiagnosticLog &log, ErrorReportingClient &errorReporting,
                                     QObject *parent)
    : QObject(parent), _backend(backend), _oauth(oauth), _keychain(keychain), _clock(clock), _log(log),
      _errorReporting(errorReporting)
{
    _backend.subscribe(this, [this](const std::optional<BackendUser> &user) { onBackendState(user); });
}

GoogleAuthService::~GoogleAuthService() = default;

DiagnosticLog &GoogleAuthService::log() const
{
    return _log;
}

QCoro::Task<> GoogleAuthService::start()
{
    co_await _backend.restoreSession();
}

QMetaObject::Connection GoogleAuthService::subscribeAuthState(QObject *context, AuthStateListener listener)
{
    if (_authStateKnown)
        listener(_user);
    return connect(this, &GoogleAuthService::authStateChanged, context,
                   [listener](const std::optional<BackendUser> &user) { listener(user); });
}

EventStream<std::optional<BackendUser>> GoogleAuthService::authStateChanges()
{
    using Stream = EventStream<std::optional<BackendUser>>;
    QPointer<GoogleAuthService> self(this);
    return Stream([self](Stream::EventHandler onEvent, Stream::ErrorHandler) {
        if (!self)
            return EventSubscription();
        const QMetaObject::Connection connection = self->subscribeAuthState(
            self.data(), [onEvent](const std::optional<BackendUser> &user) { onEvent(user); });
        return EventSubscription([connection] { QObject::disconnect(connection); });
    });
}

void GoogleAuthService::onBackendState(const std::optional<BackendUser> &user)
{
    log().log(QStringLiteral("Auth: authStateChanges emitted uid=") + (user ? user->uid : QStringLiteral("null")));
    _errorReporting.setUser(user ? std::optional<ErrorReportingUser>(ErrorReportingUser{user->uid, user->email})
                                 : std::nullopt);
    _authStateKnown = true;
    _user = user;
    emit authStateChanged(user);
}

QString GoogleAuthService::_shortStack(std::optional<QString> stackTrace)
{
    const bool current = !stackTrace.has_value();
    const QString text = current ? captureStackTrace(0) : *stackTrace;
    QStringList lines = text.split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (current)
        lines = lines.mid(2); // the frames of the logging itself
    return lines.mid(0, 24).join(QLatin1Char('\n'));
}

void GoogleAuthService::_cacheAccessToken(QString token, std::optional<QDateTime> expiry)
{
    _accessToken = std::move(token);
    _expiry = std::move(expiry);
}

// ---- sign-in and sign-out ------------------------------------------------------------------

QCoro::Task<> GoogleAuthService::signIn()
{
    log().log(QStringLiteral("Auth: sign-in requested (platform=Linux)"));
    try {
        co_await _signInMobile();
        log().log(QStringLiteral("Auth: sign-in succeeded"));
    } catch (const std::exception &error) {
        log().log(QStringLiteral("Auth: sign-in failed — ") + errorMessage(error) + QLatin1Char('\n')
                  + _shortStack(stackOf(error)));
        throw;
    }
}

void GoogleAuthService::cancelSignIn()
{
    _oauth.cancelSignIn();
}

QCoro::Task<> GoogleAuthService::_signInMobile()
{
    OAuthTokens tokens = co_await _oauth.signIn();
    // The consent screen lets the user untick the Drive access; without it every Drive and
    // Sheets request would be refused, so the sign-in stops here and nothing is stored.
    if (tokens.grantedScopes && !tokens.grantedScopes->contains(GoogleOAuthSettings::driveFileScope))
        throw DriveAccessNotGrantedException();

    // What a failed backend sign-in puts back.
    const std::optional<QString> previousRefreshToken = co_await _keychain.read(refreshTokenKey);
    const std::optional<QString> previousAccount = co_await _keychain.read(refreshTokenAccountKey);
    const QString previousAccessToken = _accessToken;
    const std::optional<QDateTime> previousExpiry = _expiry;
    const std::optional<QString> account = tokens.idTokenSubject();

    ++_generation;
    _inFlight.reset();
    _cacheAccessToken(tokens.accessToken, tokens.expiry);
    std::exception_ptr failure;
    try {
        if (tokens.refreshToken) {
            co_await _keychain.write(refreshTokenKey, *tokens.refreshToken);
            if (account)
                co_await _keychain.write(refreshTokenAccountKey, *account);
            else
                co_await _keychain.remove(refreshTokenAccountKey);
        } else if (previousRefreshToken && previousAccount && account && *previousAccount != *account) {
            // The stored token belongs to another Google account: it must never serve this one.
            co_await _keychain.remove(refreshTokenKey);
            co_await _keychain.remove(refreshTokenAccountKey);
        }
        co_await _backend.signInWithGoogle(tokens.idToken, tokens.accessToken);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;

    // Put the previous account's token and cache back, so a failed sign-in changes nothing.
    ++_generation;
    _inFlight.reset();
    _cacheAccessToken(previousAccessToken, previousExpiry);
    try {
        if (previousRefreshToken)
            co_await _keychain.write(refreshTokenKey, *previousRefreshToken);
        else
            co_await _keychain.remove(refreshTokenKey);
        if (previousAccount)
            co_await _keychain.write(refreshTokenAccountKey, *previousAccount);
        else
            co_await _keychain.remove(refreshTokenAccountKey);
    } catch (const std::exception &error) {
        log().log(QStringLiteral("Auth: the previous sign-in could not be restored — ") + errorMessage(error));
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> GoogleAuthService::signOut()
{
    std::exception_ptr failure;
    try {
        co_await _keychain.remove(refreshTokenKey);
        co_await _keychain.remove(refreshTokenAccountKey);
    } catch (...) {
        failure = std::current_exception();
    }
    ++_generation;
    _inFlight.reset();
    _cacheAccessToken(QString(), std::nullopt);
    // The backend signs out locally even when the keychain failed, so the user is never stuck
    // signed in; the keychain's failure is reported afterwards.
    try {
        co_await _backend.signOut();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// ---- access tokens ------------------------------------------------------------------------

QCoro::Task<QString> GoogleAuthService::getDriveAndSheetsAccessToken()
{
    if (!_accessToken.isEmpty() && _expiry && *_expiry > _clock.now().addMSecs(reuseMargin.count()))
        co_return QString(_accessToken); // a copy: QCoro 0.8 moves from an lvalue given to co_return
    QFuture<QString> future;
    if (!_inFlight || _inFlightGeneration != _generation) {
        log().log(QStringLiteral("Auth: token requested — starting new refresh (cached=")
                  + (_accessToken.isEmpty() ? QStringLiteral("false") : QStringLiteral("true")) + QStringLiteral(", expiry=")
                  + (_expiry ? _expiry->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) : QStringLiteral("null"))
                  + QStringLiteral("). Trigger:\n") + _shortStack(std::nullopt));
        const quint64 generation = _generation;
        _inFlightGeneration = generation;
        QPointer<GoogleAuthService> self(this);
        future = shareTask(_refreshAccessToken(generation), [self, generation] {
            if (self && self->_inFlightGeneration == generation)
                self->_inFlight.reset();
        });
        // A refresh that ended before shareTask returned (no stored token) has already run its
        // clearing callback: storing it now would hand its result to every later call.
        if (!future.isFinished())
            _inFlight = future;
    } else {
        log().log(QStringLiteral("Auth: token requested — sharing in-flight refresh"));
        future = *_inFlight;
    }
    const QString token = co_await future;
    co_return token;
}

QCoro::Task<QString> GoogleAuthService::_refreshAccessToken(quint64 generation)
{
    const std::optional<QString> refreshToken = co_await _keychain.read(refreshTokenKey);
    if (!refreshToken)
        throw StateError(UserWords(u"Not signed in."));
    log().log(QStringLiteral("Auth: refreshing access token silently"));

    OAuthTokens tokens;
    bool timedOut = false;
    try {
        tokens = co_await _oauth.refresh(*refreshToken, refreshLimit);
    } catch (const TimeoutException &) {
        timedOut = true;
    }
    if (timedOut) {
        const QString after = formatDuration(refreshLimit);
        log().log(QStringLiteral("Auth: silent refresh timed out after ") + after);
        throw TimeoutException(QStringLiteral("Silent refresh timed out after ") + after);
    }
    log().log(QStringLiteral("Auth: silent refresh succeeded"));

    if (generation != _generation)
        throw StateError(accountChanged);
    if (tokens.accessToken.isEmpty())
        throw StateError(UserWords(u"Google did not return an access token."));
    _cacheAccessToken(tokens.accessToken, tokens.expiry);
    if (tokens.refreshToken)
        co_await _keychain.write(refreshTokenKey, *tokens.refreshToken); // Google may rotate it
    co_return tokens.accessToken;
}

std::optional<QString> GoogleAuthService::currentAccountDisplayName() const
{
    const std::optional<BackendUser> user = _backend.currentUser();
    if (!user)
        return std::nullopt;
    if (!user->displayName.isEmpty())
        return user->displayName;
    if (!user->email.isEmpty())
        return user->email;
    return std::nullopt;
}

} // namespace pq
