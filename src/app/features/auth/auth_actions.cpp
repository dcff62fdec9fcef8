/*
 * Maps a sign-in failure to the error and stack to display, with no result for a cancellation.
 */
#include "features/auth/auth_actions.h"

#include "base/exceptions.h"

namespace pq {

std::optional<std::pair<ErrorInfo, QString>> signInFailureToShow(const AuthActions &auth, const ErrorInfo &error)
{
    switch (auth.classify(error)) {
    case SignInFailureKind::cancelled:
        return std::nullopt;
    case SignInFailureKind::backendAuth:
        // Uses the stack of this call instead of the one stored in the error.
        return std::make_pair(error, captureStackTrace());
    case SignInFailureKind::other:
        break;
    }
    return std::make_pair(error, error.stackTrace);
}

} // namespace pq
