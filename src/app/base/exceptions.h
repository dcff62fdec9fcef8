#pragma once
// The one exception hierarchy of the app. Every failure that crosses an await is one of these
// (or a std::exception from a library). Messages are safe to show and to log: they never hold
// tokens, authorisation codes, request bodies, or a URL's query or fragment.
#include <QString>

#include <concepts>
#include <cstddef>
#include <exception>
#include <optional>
#include <stdexcept>

namespace pq {

// Stack text of the current thread, captured where an exception is constructed.
QString captureStackTrace(int skipFrames = 1);

// Words written for the user: the only text a failure is shown by as it stands. Made only from
// a literal, whose placeholders arg() fills with what the user knows (a name they typed, a tab,
// a count), and joined with +. A text made at run time (a library's, a process's, a server's
// own) cannot become one: it goes beside the words as the failure's detail, which only the
// report and the log hold.
class UserWords
{
public:
    template <std::size_t N>
    UserWords(const char16_t (&literal)[N]) : _text(QString::fromUtf16(literal, qsizetype(N) - 1))
    {
    }
    template <std::size_t N>
    UserWords(const char (&literal)[N]) : _text(QString::fromUtf8(literal, qsizetype(N) - 1))
    {
    }

    template <typename... Values>
        requires(sizeof...(Values) >= 1)
    UserWords arg(const Values &...values) const
    {
        if constexpr (sizeof...(Values) == 1)
            return UserWords(_text.arg(fill(values...)));
        else
            return UserWords(_text.arg(fill(values)...));
    }
    UserWords operator+(const UserWords &other) const { return UserWords(_text + other._text); }
    UserWords &operator+=(const UserWords &other)
    {
        _text += other._text;
        return *this;
    }

    const QString &text() const { return _text; }

private:
    explicit UserWords(QString text) : _text(std::move(text)) {}
    static QString fill(const UserWords &words) { return words._text; }
    static QString fill(const QString &value) { return value; }
    static QString fill(QLatin1String value) { return QString(value); }
    template <std::integral Number>
    static QString fill(Number number)
    {
        return QString::number(number);
    }

    QString _text;
};

class AppException : public std::exception
{
public:
    explicit AppException(QString message);
    // A failure said by words written for the user; its message (for the report and the log)
    // adds the detail, what failed in its own terms.
    AppException(const UserWords &words, const QString &detail);
    const char *what() const noexcept override { return _what.constData(); }
    const QString &message() const { return _message; }
    // The words the user is shown, when the failure was given some; else it is said by its kind.
    const std::optional<QString> &userWords() const { return _words; }
    const QString &stackTrace() const { return _stack; }
    // Type name as shown in error reports ("Error type: ...").
    virtual QString typeName() const { return QStringLiteral("AppException"); }

private:
    QString _message;
    QByteArray _what;
    QString _stack;
    std::optional<QString> _words;
};

#define PQ_EXCEPTION_TYPE(Name) \
    QString typeName() const override { return QStringLiteral(#Name); }

// A failure shown by its words, written for the user, unchanged; the detail (what failed in its
// own terms: a library's error text, a process's output) goes only to the report and the log.
class StateError : public AppException
{
public:
    explicit StateError(const UserWords &words, const QString &detail = {}) : AppException(words, detail) {}
    PQ_EXCEPTION_TYPE(StateError)
};

// The project folder of the active workspace is gone from Drive.
class WorkspaceFolderMissingException : public AppException
{
public:
    explicit WorkspaceFolderMissingException(QString folderId);
    const QString &folderId() const { return _folderId; }
    PQ_EXCEPTION_TYPE(WorkspaceFolderMissingException)

private:
    QString _folderId;
};

// A row changed elsewhere since it was opened; the message tells the user what to do.
class ConcurrentEditException : public AppException
{
public:
    explicit ConcurrentEditException(const UserWords &words) : AppException(words, {}) {}
    PQ_EXCEPTION_TYPE(ConcurrentEditException)
};

// A time limit ran out ("silent refresh timed out after 0:00:25.000000").
class TimeoutException : public AppException
{
public:
    using AppException::AppException;
    PQ_EXCEPTION_TYPE(TimeoutException)
};

// The HTTP exchange itself failed (connection refused, TLS, aborted, malformed answer).
class HttpClientException : public AppException
{
public:
    using AppException::AppException;
    PQ_EXCEPTION_TYPE(HttpClientException)
};

// The connection broke while sending or receiving.
class SocketException : public AppException
{
public:
    using AppException::AppException;
    PQ_EXCEPTION_TYPE(SocketException)
};

// A server answered with an error status; carries the status, the server's own message and,
// from Google, the reason of its first error ("rateLimitExceeded").
class ApiException : public AppException
{
public:
    ApiException(int status, QString serverMessage, QString context = {}, QString reason = {});
    int status() const { return _status; }
    const QString &serverMessage() const { return _serverMessage; }
    const QString &reason() const { return _reason; }
    // Too many requests: 429, or Google's 403 with a rate-limit reason, which Google documents
    // as worth retrying after a pause.
    bool rateLimited() const;
    // The service saying "not now" rather than "no": a rate limit, or Google's 403 for a spent
    // quota (per day, per project, for sharing).
    bool busy() const;
    // Google's 403 for an access token without the scope the request needs: the user did not
    // allow the app that access when signing in.
    bool scopeNotGranted() const;
    // Google's 403 for a Drive whose storage is full.
    bool storageFull() const;
    PQ_EXCEPTION_TYPE(ApiException)

private:
    int _status;
    QString _serverMessage;
    QString _reason;
};

// A token refresh the server refused for good (the session was revoked or has expired, the
// account was disabled): no retry helps, only signing in again.
class SessionEndedException : public ApiException
{
public:
    using ApiException::ApiException;
    PQ_EXCEPTION_TYPE(SessionEndedException)
};

// A server refused the app itself, not the account: Google refused its OAuth client, the backend
// refused its key or the app. A new sign-in goes through the same app, so it mends nothing.
class AppRefusedException : public ApiException
{
public:
    using ApiException::ApiException;
    PQ_EXCEPTION_TYPE(AppRefusedException)
};

// Google's answer to a sign-in held no access to the Drive files the app keeps the books in: the
// user unticked that access on the consent screen. Its message says so and how to allow it.
class DriveAccessNotGrantedException : public StateError
{
public:
    DriveAccessNotGrantedException();
    PQ_EXCEPTION_TYPE(DriveAccessNotGrantedException)
};

// A backend callable function failed: its status code ("INTERNAL", ...), message and details,
// and the HTTP status of the answer (0 when no answer came: the call was lost or timed out).
class CallableFunctionException : public AppException
{
public:
    CallableFunctionException(QString code, QString message, QString detailsJson = {}, int httpStatus = 0);
    const QString &code() const { return _code; }
    // The message as the backend sent it (the code when it sent none).
    const QString &serverMessage() const { return _serverMessage; }
    const QString &detailsJson() const { return _details; }
    int httpStatus() const { return _httpStatus; }
    PQ_EXCEPTION_TYPE(CallableFunctionException)

private:
    QString _code;
    QString _serverMessage;
    QString _details;
    int _httpStatus;
};

// A provider failed because a provider it awaited failed; never retried by the dependent.
class DependencyError : public AppException
{
public:
    explicit DependencyError(std::exception_ptr cause);
    std::exception_ptr cause() const { return _cause; }
    PQ_EXCEPTION_TYPE(DependencyError)

private:
    std::exception_ptr _cause;
};

// A bug: wrong use of an API. Never retried.
class ProgrammingError : public std::logic_error
{
public:
    explicit ProgrammingError(const QString &message);
    const QString &stackTrace() const { return _stack; }

private:
    QString _stack;
};

// The text of a failure for logs and messages: an AppException's message, else what().
QString errorMessage(const std::exception &error);
// The same for a stored failure; "unknown error" for an empty pointer or a non-standard throw.
QString errorMessage(const std::exception_ptr &error);

// True for a timeout, an HTTP client failure or a socket failure: a "lost response" whose
// outcome on the server is unknown.
bool isLostResponse(const std::exception_ptr &error);

// Words a user can act on for a failed call to the app's backend (its callable functions,
// document store, storage and sign-in) or to Drive: taken, not allowed, refused to this
// account, a clash to try again, signed out, busy, the service unavailable, no connection. Only
// a sign-in that no longer holds asks for a new one, and a Drive access not granted at sign-in
// for a new sign-in that allows it; a full Drive says so, Google's quota
// refusals read as a busy service, and a refusal of the app itself says that signing in again
// will not help. A refusal the backend worded itself keeps
// its words; codes, function names and the platform's own texts are left to the log. Nothing
// for a failure that is neither a server's answer nor a lost call (a state error already speaks
// for itself).
std::optional<QString> backendFailureText(const std::exception &error);
std::optional<QString> backendFailureText(const std::exception_ptr &error);

} // namespace pq
