#pragma once
// The start-up screens' sign-in and sign-out over the Google auth service of the provider
// graph, and the workspace-error screen's "forget the project" over the bootstrap service; the
// providers the screens read them from (tests override them with scripted ones).
#include "features/auth/auth_actions.h"
#include "features/workspace_error/workspace_actions.h"
#include "services/providers.h"

#include <memory>

namespace pq {

class GoogleAuthActions final : public AuthActions
{
public:
    explicit GoogleAuthActions(std::shared_ptr<GoogleAuthService> auth) : _auth(std::move(auth)) {}
    QCoro::Task<> signIn() override;
    void cancelSignIn() override;
    QCoro::Task<> signOut() override;
    // A closed or abandoned browser sign-in is a cancellation; everything else is shown.
    SignInFailureKind classify(const ErrorInfo &error) const override;

private:
    std::shared_ptr<GoogleAuthService> _auth;
};

class BootstrapWorkspaceActions final : public WorkspaceActions
{
public:
    explicit BootstrapWorkspaceActions(std::shared_ptr<AppBootstrapService> bootstrap)
        : _bootstrap(std::move(bootstrap))
    {
    }
    QCoro::Task<> forgetActiveRoot(QString uid) override;

private:
    std::shared_ptr<AppBootstrapService> _bootstrap;
};

std::shared_ptr<AuthActions> buildAuthActions(Ref &ref);
inline const Provider<std::shared_ptr<AuthActions>> authActionsProvider{
    "authActionsProvider", {&googleAuthServiceProvider}, buildAuthActions};

std::shared_ptr<WorkspaceActions> buildWorkspaceActions(Ref &ref);
inline const Provider<std::shared_ptr<WorkspaceActions>> workspaceActionsProvider{
    "workspaceActionsProvider", {&appBootstrapServiceProvider}, buildWorkspaceActions};

} // namespace pq
