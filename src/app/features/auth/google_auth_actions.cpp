/*
 * Forwards the screens' sign-in, sign-out and forget-project calls to the Google auth and
 * bootstrap services, and sorts sign-in failures into cancelled or other. The builders at the end
 * watch the service providers, so the actions objects are built around the current services.
 */
#include "features/auth/google_auth_actions.h"

#include "platform/oauth_loopback_flow.h"
#include "services/google/google_providers.h"
#include "services/workspace/workspace_providers.h"

namespace pq {

QCoro::Task<> GoogleAuthActions::signIn()
{
    // The service stays alive for the whole attempt even if the provider is rebuilt meanwhile.
    std::shared_ptr<GoogleAuthService> auth = _auth;
    co_await auth->signIn();
}

void GoogleAuthActions::cancelSignIn()
{
    _auth->cancelSignIn();
}

QCoro::Task<> GoogleAuthActions::signOut()
{
    std::shared_ptr<GoogleAuthService> auth = _auth;
    co_await auth->signOut();
}

SignInFailureKind GoogleAuthActions::classify(const ErrorInfo &error) const
{
    if (error.as<SignInCancelledException>())
        return SignInFailureKind::cancelled;
    return SignInFailureKind::other;
}

QCoro::Task<> BootstrapWorkspaceActions::forgetActiveRoot(QString uid)
{
    // The coroutine frame owns this copy, so the service outlives the suspension whatever becomes
    // of this object.
    std::shared_ptr<AppBootstrapService> bootstrap = _bootstrap;
    co_await bootstrap->forgetActiveRoot(std::move(uid));
}

std::shared_ptr<AuthActions> buildAuthActions(Ref &ref)
{
    return std::make_shared<GoogleAuthActions>(ref.watch(googleAuthServiceProvider));
}

std::shared_ptr<WorkspaceActions> buildWorkspaceActions(Ref &ref)
{
    return std::make_shared<BootstrapWorkspaceActions>(ref.watch(appBootstrapServiceProvider));
}

} // namespace pq
