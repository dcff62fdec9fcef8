#pragma once
// The start-up screens' sign-in and sign-out over the Google auth service of the provider
// graph, and the workspace-error screen's "forget the project" over the bootstrap service.
#include "features/auth/auth_actions.h"
#include "features/workspace_error/workspace_actions.h"

namespace pq {

class ProviderContainer;

class GoogleAuthActions final : public AuthActions
{
public:
    explicit GoogleAuthActions(ProviderContainer &container) : _container(container) {}
    QCoro::Task<> signIn() override;
    QCoro::Task<> signOut() override;
    // A closed or abandoned browser sign-in is a cancellation; everything else is shown.
    SignInFailureKind classify(const ErrorInfo &error) const override;

private:
    ProviderContainer &_container;
};

class BootstrapWorkspaceActions final : public WorkspaceActions
{
public:
    explicit BootstrapWorkspaceActions(ProviderContainer &container) : _container(container) {}
    QCoro::Task<> forgetActiveRoot(QString uid) override;

private:
    ProviderContainer &_container;
};

} // namespace pq
