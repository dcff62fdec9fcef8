#pragma once
// What the start-up screens need of the Google sign-in: the interactive sign-in, the sign-out,
// and how a failed sign-in is to be read.
#include "base/error_info.h"

#include <QCoro/QCoroTask>

namespace pq {

enum class SignInFailureKind {
    cancelled,   // the user closed the sign-in: nothing is shown
    backendAuth, // an authentication error of the backend: shown with the stack where it was caught
    other,       // shown with its own stack
};

class AuthActions
{
public:
    virtual ~AuthActions() = default;
    virtual QCoro::Task<> signIn() = 0;
    // Ends a sign-in still waiting for the browser; it then fails as cancelled.
    virtual void cancelSignIn() {}
    virtual QCoro::Task<> signOut() = 0;
    virtual SignInFailureKind classify(const ErrorInfo &error) const = 0;
};

// The error a sort of sign-in failure shows, or nothing for a cancellation.
std::optional<std::pair<ErrorInfo, QString>> signInFailureToShow(const AuthActions &auth, const ErrorInfo &error);

} // namespace pq
