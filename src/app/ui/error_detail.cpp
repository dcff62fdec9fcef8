#include "ui/error_detail.h"

#include "core/error_report.h"
#include "base/exceptions.h"

namespace pq {

QString errorBannerMessage(const ErrorInfo &info)
{
    std::exception_ptr error = info.error;
    // Judge a provider's wrapped failure by its cause.
    for (int depth = 0; depth < 8 && error; ++depth) {
        try {
            std::rethrow_exception(error);
        } catch (const DependencyError &e) {
            error = e.cause();
            continue;
        } catch (...) {
        }
        break;
    }
    if (!error)
        return kSomethingWentWrongText;
    // Only words written for the user are shown as they stand; every other text is what failed
    // in its own terms, for the report.
    try {
        std::rethrow_exception(error);
    } catch (const AppException &e) {
        if (e.userWords())
            return *e.userWords();
    } catch (...) {
    }
    if (isLostResponse(error))
        return kSlowConnectionText;
    try {
        std::rethrow_exception(error);
    } catch (const CallableFunctionException &e) {
        return backendFailureText(e).value_or(kSomethingWentWrongText);
    } catch (const ApiException &e) {
        // A sign-in that no longer holds, a refusal, a busy or failing service: the user can act
        // on those or wait. Any other status (a bad request, a missing file) stays generic.
        if (e.rateLimited() || dynamic_cast<const SessionEndedException *>(&e)
            || dynamic_cast<const AppRefusedException *>(&e) || e.status() == 401 || e.status() == 403
            || e.status() >= 500)
            return backendFailureText(e).value_or(kSomethingWentWrongText);
    } catch (...) {
    }
    return kSomethingWentWrongText;
}

QString failureLine(const QString &prefix, const ErrorInfo &error)
{
    return prefix + errorBannerMessage(error);
}

ErrorDetail::ErrorDetail(ErrorInfo error, QString stackTrace)
    : _error(std::move(error)), _stackTrace(std::move(stackTrace))
{
}

QString ErrorDetail::message() const
{
    return errorBannerMessage(_error);
}

QString ErrorDetail::report(const QString &contextLabel) const
{
    return buildErrorReport(contextLabel, _error, _stackTrace);
}

FailedLoad::FailedLoad(const QString &prefix, const ErrorInfo &error)
    : _text(failureLine(prefix, error)), _detail(ErrorDetail::from(error))
{
}

} // namespace pq
