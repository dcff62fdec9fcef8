/*
 * Turns a caught exception of any type into text that can be stored, and throws it again on
 * request. The type is found by rethrowing the pointer and letting the catch clauses sort it, from
 * the app's own types down to the unknown.
 */
#include "base/error_info.h"

#include "base/exceptions.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace pq {

namespace {
QString demangledName(const std::type_info &type)
{
    int status = 0;
    // __cxa_demangle allocates with malloc, hence free; if it fails, the raw type name is used.
    std::unique_ptr<char, void (*)(void *)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? QString::fromLatin1(name.get()) : QString::fromLatin1(type.name());
}
} // namespace

ErrorInfo ErrorInfo::from(std::exception_ptr error)
{
    ErrorInfo info;
    info.error = error;
    try {
        // A null pointer cannot be rethrown, so this throw is caught below and described instead;
        // info.error stays null.
        if (!error)
            throw ProgrammingError(QStringLiteral("ErrorInfo::from without an exception"));
        std::rethrow_exception(error);
    } catch (const AppException &e) {
        info.typeName = e.typeName();
        info.rawText = e.message();
        info.stackTrace = e.stackTrace();
    } catch (const ProgrammingError &e) {
        // This handler must stay above std::exception, which would also match and lose the trace
        // taken at the throw.
        info.typeName = QStringLiteral("ProgrammingError");
        info.rawText = QString::fromUtf8(e.what());
        info.stackTrace = e.stackTrace();
    } catch (const std::exception &e) {
        info.typeName = demangledName(typeid(e));
        info.rawText = QString::fromUtf8(e.what());
        // No trace came with the exception, so this one starts at the caller of from().
        info.stackTrace = captureStackTrace(1);
    } catch (...) {
        info.typeName = QStringLiteral("unknown");
        info.rawText = QStringLiteral("unknown error");
        info.stackTrace = captureStackTrace(1);
    }
    return info;
}

void ErrorInfo::rethrow() const
{
    if (error)
        std::rethrow_exception(error);
    throw ProgrammingError(QStringLiteral("ErrorInfo::rethrow without an exception"));
}

QString errorSummary(const std::exception_ptr &error)
{
    const ErrorInfo info = ErrorInfo::from(error);
    return info.typeName + QStringLiteral(": ") + info.rawText;
}

bool isProgrammingOrDependencyError(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const DependencyError &) {
        return true;
    } catch (const std::logic_error &) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace pq
