/*
 * Builds the app's exceptions and puts failures into words for the user. Each AppException and
 * ProgrammingError takes its stack trace while it is constructed, so the trace shows the throw and
 * not the catch. The tests on ApiException sort HTTP refusals by status and reason, and
 * backendFailureText() asks them in a fixed order, where the first match decides the sentence. The
 * overloads that take an exception_ptr rethrow it to reach the object, then pass it to the
 * overload for std::exception.
 */
#include "base/exceptions.h"

#include <QRegularExpression>

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace pq {

namespace {

// Replaces only the mangled name: the frame below becomes "/path/libApp.so(pq::foo()+0x1a)
// [0x7f...]". A frame whose name is missing or cannot be demangled is returned unchanged.
QString demangleFrame(const char *frame)
{
    // Frames look like "/path/libApp.so(_ZN2pq3fooEv+0x1a) [0x7f...]".
    const QByteArray text(frame);
    const int open = text.indexOf('(');
    const int plus = text.indexOf('+', open);
    // plus == open + 1 is a frame such as "(+0x1a)", which has an offset but no name.
    if (open < 0 || plus < 0 || plus == open + 1)
        return QString::fromLocal8Bit(text);
    const QByteArray mangled = text.mid(open + 1, plus - open - 1);
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> demangled(
        abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status), std::free);
    if (status != 0 || !demangled)
        return QString::fromLocal8Bit(text);
    return QString::fromLocal8Bit(text.left(open + 1)) + QString::fromLocal8Bit(demangled.get())
           + QString::fromLocal8Bit(text.mid(plus));
}

} // namespace

// Lists the frames from skipFrames + 1 on, numbered again from 0. With skipFrames 1, frame 0 (this
// function) and frame 1 (its caller) are left out and frame 2 is printed as #0. At most 64 frames
// are taken, the skipped ones included.
QString captureStackTrace(int skipFrames)
{
    void *frames[64];
    const int count = backtrace(frames, 64);
    // backtrace_symbols returns the array and its texts as one malloc block, so a single free
    // releases them all.
    std::unique_ptr<char *, void (*)(void *)> symbols(backtrace_symbols(frames, count), std::free);
    QString out;
    if (!symbols)
        return out;
    for (int i = skipFrames + 1, n = 0; i < count; ++i, ++n)
        out += QStringLiteral("#%1  %2\n").arg(n).arg(demangleFrame(symbols.get()[i]));
    return out;
}

// Members are initialised in the order the class declares them, so _message must be declared
// before _what, which is made from it.
AppException::AppException(QString message)
    : _message(std::move(message)), _what(_message.toUtf8()), _stack(captureStackTrace(2))
{
}

// The detail goes into the message only: words "Not saved" with detail "disk" give the message
// "Not saved (disk)", while _words stays "Not saved".
AppException::AppException(const UserWords &words, const QString &detail)
    : _message(detail.isEmpty() ? words.text() : words.text() + QStringLiteral(" (") + detail + QStringLiteral(")")),
      _what(_message.toUtf8()), _stack(captureStackTrace(2)), _words(words.text())
{
}

WorkspaceFolderMissingException::WorkspaceFolderMissingException(QString folderId)
    : AppException(UserWords(u"Your project folder could not be found in Google Drive. It may have been deleted, "
                             u"or this could be a temporary connection problem."),
                   {}),
      _folderId(std::move(folderId))
{
}

// Status 404 with the text "gone" and the context "Load" gives "Load failed (HTTP 404): gone", and
// "HTTP 404: gone" without a context. The base is built first, so serverMessage is read before it
// is moved into its member.
ApiException::ApiException(int status, QString serverMessage, QString context, QString reason)
    : AppException(context.isEmpty()
                       ? QStringLiteral("HTTP %1: %2").arg(status).arg(serverMessage)
                       : QStringLiteral("%1 failed (HTTP %2): %3").arg(context).arg(status).arg(serverMessage)),
      _status(status), _serverMessage(std::move(serverMessage)), _reason(std::move(reason))
{
}

// A 429 counts whatever its reason; a 403 needs one of the two reasons, because the same status
// also reports missing rights.
bool ApiException::rateLimited() const
{
    return _status == 429
           || (_status == 403
               && (_reason == QLatin1String("rateLimitExceeded") || _reason == QLatin1String("userRateLimitExceeded")));
}

namespace {

// Google's 403 reasons for a quota spent (per day, per project, for sharing): the service is
// saying "not now", as a rate limit does.
bool quotaReason(const QString &reason)
{
    return reason == QLatin1String("dailyLimitExceeded") || reason == QLatin1String("quotaExceeded")
           || reason == QLatin1String("sharingRateLimitExceeded") || reason == QLatin1String("RATE_LIMIT_EXCEEDED");
}

// Objects in one file are initialised from top to bottom, so this must stay above the two texts
// built from it.
const UserWords driveAccessWhy =
    u"Plumquill keeps your books in your own Google Drive, so it needs access to its Drive files";
const UserWords driveAccessSignInText = driveAccessWhy + u" \u2014 sign in again and tick the box that allows it.";
// backendFailureText() uses this wording, DriveAccessNotGrantedException the one above.
const QString driveAccessSignOutText =
    driveAccessWhy.text() + QStringLiteral(" \u2014 sign out, then sign in again and tick the box that allows it.");

} // namespace

// Wider than rateLimited(): a 403 with quotaExceeded is busy but not rate limited.
bool ApiException::busy() const
{
    return rateLimited() || (_status == 403 && quotaReason(_reason));
}

bool ApiException::scopeNotGranted() const
{
    // Drive names it in its errors list, Sheets in an ErrorInfo detail.
    return _status == 403
           && (_reason == QLatin1String("insufficientPermissions")
               || _reason == QLatin1String("ACCESS_TOKEN_SCOPE_INSUFFICIENT"));
}

// Kept out of quotaReason(), since waiting does not free any space.
bool ApiException::storageFull() const
{
    return _status == 403 && _reason == QLatin1String("storageQuotaExceeded");
}

DriveAccessNotGrantedException::DriveAccessNotGrantedException() : StateError(driveAccessSignInText) {}

// The code and the message are also kept apart, because backendFailureText() chooses by the code
// and may show the message alone.
CallableFunctionException::CallableFunctionException(QString code, QString message, QString detailsJson, int httpStatus)
    : AppException(QStringLiteral("[%1] %2").arg(code, message)), _code(std::move(code)),
      _serverMessage(std::move(message)), _details(std::move(detailsJson)), _httpStatus(httpStatus)
{
}

// The base reads cause before the member takes it over. A null cause gives the message "unknown
// error".
DependencyError::DependencyError(std::exception_ptr cause)
    : AppException(errorMessage(cause)), _cause(std::move(cause))
{
}

// toStdString() gives UTF-8, which readers of what() must decode as such, as errorMessage() does.
ProgrammingError::ProgrammingError(const QString &message)
    : std::logic_error(message.toStdString()), _stack(captureStackTrace(2))
{
}

QString errorMessage(const std::exception &error)
{
    if (const auto *app = dynamic_cast<const AppException *>(&error))
        return app->message();
    return QString::fromUtf8(error.what());
}

QString errorMessage(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorMessage(e);
    } catch (...) {
    }
    // Reached for a null pointer and for a thrown type outside std::exception.
    return QStringLiteral("unknown error");
}

// An ApiException gives false, since its HTTP status means that an answer did arrive; so does a
// null pointer.
bool isLostResponse(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const TimeoutException &) {
        return true;
    } catch (const HttpClientException &) {
        return true;
    } catch (const SocketException &) {
        return true;
    } catch (...) {
    }
    return false;
}

namespace {

const QString noConnectionText =
    QStringLiteral("No connection to the server \u2014 check your internet connection and try again.");
const QString noAnswerText =
    QStringLiteral("The server didn't answer in time \u2014 check your internet connection and try again.");
const QString signedOutText = QStringLiteral("Your sign-in has expired \u2014 sign out and sign in again.");
// This text, notAllowedText and clashText appear only when the backend sent no words of its own;
// deniedText and busyText also serve ApiException.
const QString takenText = QStringLiteral("Already taken \u2014 try another.");
const QString notAllowedText = QStringLiteral("That isn't allowed \u2014 try another.");
const QString deniedText = QStringLiteral("Your account isn't allowed to do this.");
const QString clashText = QStringLiteral("That didn't go through \u2014 try again.");
const QString busyText = QStringLiteral("The service is busy right now \u2014 try again in a few minutes.");
const QString unavailableText = QStringLiteral("The service is unavailable right now \u2014 try again later.");
const QString storageFullText =
    QStringLiteral("Your Google Drive storage is full \u2014 free up space in Drive or add storage, then try again.");
const QString appRefusedText =
    QStringLiteral("The service isn't accepting this app right now \u2014 signing in again won't help; try again later.");

// Google refusing the app's own project (its API not enabled, the project turned off).
bool appProjectRefusedReason(const QString &reason)
{
    return reason == QLatin1String("accessNotConfigured") || reason == QLatin1String("SERVICE_DISABLED");
}

// A refusal's own words: what the backend wrote for the user, not an empty message or a bare
// code (the client puts the code in when the answer had no message).
std::optional<QString> refusalWords(const CallableFunctionException &error)
{
    // The star lets the pattern match empty text too, so a blank message counts as no words.
    // "NOT_FOUND" is dropped, "Name in use" is kept.
    static const QRegularExpression bareCode(QStringLiteral("^[A-Z_]*$"));
    const QString words = error.serverMessage().trimmed();
    if (bareCode.match(words).hasMatch())
        return std::nullopt;
    return words;
}

} // namespace

std::optional<QString> backendFailureText(const std::exception &error)
{
    if (const auto *callable = dynamic_cast<const CallableFunctionException *>(&error)) {
        const QString &code = callable->code();
        if (code == QLatin1String("DEADLINE_EXCEEDED"))
            return noAnswerText;
        // Status 0 here stands for no HTTP answer at all; UNAVAILABLE with a status such as 503
        // falls through to unavailableText.
        if (code == QLatin1String("UNAVAILABLE") && callable->httpStatus() == 0)
            return noConnectionText;
        if (code == QLatin1String("UNAUTHENTICATED"))
            return signedOutText;
        // Refusals of what was asked: the backend decides and words them.
        if (code == QLatin1String("ALREADY_EXISTS"))
            return refusalWords(*callable).value_or(takenText);
        // A message "Pick a later date" is shown as it is, while a bare "INVALID_ARGUMENT" becomes
        // notAllowedText.
        if (code == QLatin1String("INVALID_ARGUMENT") || code == QLatin1String("FAILED_PRECONDITION")
            || code == QLatin1String("OUT_OF_RANGE"))
            return refusalWords(*callable).value_or(notAllowedText);
        if (code == QLatin1String("PERMISSION_DENIED"))
            return refusalWords(*callable).value_or(deniedText);
        if (code == QLatin1String("RESOURCE_EXHAUSTED"))
            return refusalWords(*callable).value_or(busyText);
        // A clash with another change at the same moment: the backend may say which.
        if (code == QLatin1String("ABORTED"))
            return refusalWords(*callable).value_or(clashText);
        // No such function (NOT_FOUND), a crash inside it (INTERNAL, UNKNOWN), a server that is
        // down: the messages name the backend's internals, and the user can only wait.
        return unavailableText;
    }
    if (dynamic_cast<const TimeoutException *>(&error))
        return noAnswerText;
    if (dynamic_cast<const HttpClientException *>(&error) || dynamic_cast<const SocketException *>(&error))
        return noConnectionText;
    if (const auto *api = dynamic_cast<const ApiException *>(&error)) {
        // The 403 cases with a known reason must all come before the plain 403 near the end, or a
        // full Drive or a spent quota would be reported as deniedText.
        if (api->rateLimited())
            return busyText;
        // Matched by type whatever the status, and ahead of the 401 test, so an
        // AppRefusedException never ends in signedOutText.
        if (dynamic_cast<const AppRefusedException *>(api)
            || (api->status() == 403 && appProjectRefusedReason(api->reason())))
            return appRefusedText;
        if (dynamic_cast<const SessionEndedException *>(api) || api->status() == 401)
            return signedOutText;
        if (api->scopeNotGranted())
            return driveAccessSignOutText;
        if (api->storageFull())
            return storageFullText;
        // Rate limits were answered above, so only the spent quotas of quotaReason() match here.
        if (api->busy())
            return busyText;
        // A signed-in caller the rules refuse: signing in again would change nothing.
        if (api->status() == 403)
            return deniedText;
        // What is left is neither a 401 nor a 403, for example a 404 or a 500.
        return unavailableText;
    }
    // Not a backend failure: the caller has to find its own words.
    return std::nullopt;
}

std::optional<QString> backendFailureText(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return backendFailureText(e);
    } catch (...) {
    }
    // A null pointer or a type outside std::exception also gives no text.
    return std::nullopt;
}

} // namespace pq
