#include "base/exceptions.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace pq {

namespace {

QString demangleFrame(const char *frame)
{
    // Frames look like "/path/libApp.so(_ZN2pq3fooEv+0x1a) [0x7f...]".
    const QByteArray text(frame);
    const int open = text.indexOf('(');
    const int plus = text.indexOf('+', open);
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

QString captureStackTrace(int skipFrames)
{
    void *frames[64];
    const int count = backtrace(frames, 64);
    std::unique_ptr<char *, void (*)(void *)> symbols(backtrace_symbols(frames, count), std::free);
    QString out;
    if (!symbols)
        return out;
    for (int i = skipFrames + 1, n = 0; i < count; ++i, ++n)
        out += QStringLiteral("#%1  %2\n").arg(n).arg(demangleFrame(symbols.get()[i]));
    return out;
}

AppException::AppException(QString message)
    : _message(std::move(message)), _what(_message.toUtf8()), _stack(captureStackTrace(2))
{
}

WorkspaceFolderMissingException::WorkspaceFolderMissingException(QString folderId)
    : AppException(QStringLiteral(
          "Your project folder could not be found in Google Drive. It may have been deleted, "
          "or this could be a temporary connection problem.")),
      _folderId(std::move(folderId))
{
}

ApiException::ApiException(int status, QString serverMessage, QString context, QString reason)
    : AppException(context.isEmpty()
                       ? QStringLiteral("HTTP %1: %2").arg(status).arg(serverMessage)
                       : QStringLiteral("%1 failed (HTTP %2): %3").arg(context).arg(status).arg(serverMessage)),
      _status(status), _serverMessage(std::move(serverMessage)), _reason(std::move(reason))
{
}

bool ApiException::rateLimited() const
{
    return _status == 429
           || (_status == 403
               && (_reason == QLatin1String("rateLimitExceeded") || _reason == QLatin1String("userRateLimitExceeded")));
}

CallableFunctionException::CallableFunctionException(QString code, QString message, QString detailsJson)
    : AppException(QStringLiteral("[%1] %2").arg(code, message)), _code(std::move(code)),
      _details(std::move(detailsJson))
{
}

DependencyError::DependencyError(std::exception_ptr cause)
    : AppException(errorMessage(cause)), _cause(std::move(cause))
{
}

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
    return QStringLiteral("unknown error");
}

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

} // namespace pq
