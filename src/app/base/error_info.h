#pragma once
// A caught failure in a form that can be stored, compared, shown and reported.
#include <QString>

#include <exception>

namespace pq {

struct ErrorInfo
{
    std::exception_ptr error;
    QString typeName;   // "StateError", "std::runtime_error", ...
    // The error's own text form, raw: for the log and the copied report only. Screens say the
    // failure in words (errorBannerMessage) and never read this (a ctest checks).
    QString rawText;
    QString stackTrace; // captured at throw when the type records it, else where it was caught

    static ErrorInfo from(std::exception_ptr error);
    static ErrorInfo current() { return from(std::current_exception()); }

    // Rethrows the stored failure.
    [[noreturn]] void rethrow() const;

    template<typename E>
    const E *as() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const E &e) {
            return &e; // exception objects live as long as the exception_ptr that owns them
        } catch (...) {
        }
        return nullptr;
    }
};

// "TypeName: message" of a failure, for log lines that must tell failures apart.
QString errorSummary(const std::exception_ptr &error);

// True for errors that must never be retried: programming errors (std::logic_error) and
// the container's wrapper of another provider's failure.
bool isProgrammingOrDependencyError(const std::exception_ptr &error);

} // namespace pq
