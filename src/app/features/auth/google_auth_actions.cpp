#include "features/auth/google_auth_actions.h"

#include "platform/oauth_loopback_flow.h"
#include "services/google/google_providers.h"
#include "services/workspace/workspace_providers.h"

namespace pq {

QCoro::Task<> GoogleAuthActions::signIn()
{
    // The service stays alive for the whole attempt even if the provider is rebuilt meanwhile.
    std::shared_ptr<GoogleAuthService> auth = _container.read(googleAuthServiceProvider);
    co_await auth->signIn();
}

QCoro::Task<> GoogleAuthActions::signOut()
{
    std::shared_ptr<GoogleAuthService> auth = _container.read(googleAuthServiceProvider);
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
    std::shared_ptr<AppBootstrapService> bootstrap = _container.read(appBootstrapServiceProvider);
    co_await bootstrap->forgetActiveRoot(std::move(uid));
}

} // namespace pq
