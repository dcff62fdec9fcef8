#include "features/auth/sign_in_controller.h"

#include "features/auth/google_auth_actions.h"
#include "features/demo/demo_routes.h"
#include "platform/router/router.h"
#include "services/shell/provider_shell_state.h"

namespace pq {

SignInController::SignInController(const ScreenContext &context, Mode mode, Links links, QObject *parent)
    : ScreenController(context, parent), _mode(mode), _state(context.container.read(shellStateProvider)),
      _auth(context.container.read(authActionsProvider)), _links(std::move(links))
{
    connect(_state.get(), &ShellState::changed, this, &SignInController::refresh);
    connect(this, &ScreenController::busyChanged, this, &SignInController::refresh);
    refresh();
}

SignInController::~SignInController() = default;

QString SignInController::introText() const
{
    return continueMode()
               ? QStringLiteral("Tap below to continue with Google.")
               : QStringLiteral("Sign in with Google to scan receipts and save them straight into your own Google Sheet.");
}

QString SignInController::bannerLabel() const
{
    return continueMode() ? QStringLiteral("Continue sign-in") : QStringLiteral("Sign-in");
}

void SignInController::refresh()
{
    bool settingUp = false;
    if (!continueMode() && _state->authState().hasValue) {
        settingUp = _state->workspace().isLoading || _state->regionConfig().isLoading;
    }
    const bool enabled = !busy() && !settingUp;
    QString label;
    if (continueMode())
        label = busy() ? QStringLiteral("Continuing…") : QStringLiteral("Continue with Google");
    else
        label = settingUp ? QStringLiteral("Setting things up…") : QStringLiteral("Sign in with Google");
    const bool wasEnabled = _buttonEnabled;
    assign(_settingUp, settingUp, &SignInController::settingUpChanged);
    assign(_buttonEnabled, enabled, &SignInController::buttonEnabledChanged);
    if (wasEnabled != _buttonEnabled)
        emit showProgressChanged();
    assign(_buttonLabel, label, &SignInController::buttonLabelChanged);
}

void SignInController::signIn()
{
    if (!buttonEnabled())
        return; // one attempt at a time
    std::shared_ptr<AuthActions> auth = _auth;
    ActionWork<void> work = [auth] { return auth->signIn(); };
    if (!continueMode()) {
        runAction(std::move(work));
        return;
    }
    // Busy stays set: the router moves on once both have loaded for the new user.
    std::shared_ptr<ShellState> state = _state;
    runAction(std::move(work), [state] { state->invalidateWorkspaceAndRegion(); },
              ActionOptions{.staysBusyOnSuccess = true});
}

std::optional<ErrorDetail> SignInController::errorToShow(const ErrorInfo &error) const
{
    if (auto shown = signInFailureToShow(*_auth, error))
        return ErrorDetail(shown->first, shown->second);
    return std::nullopt;
}

void SignInController::openPrivacyPolicy()
{
    if (_links.openExternal && _links.privacyPage.isValid())
        _links.openExternal(_links.privacyPage);
}

void SignInController::tryDemo()
{
    router().go(routes::demo);
}

void SignInController::viewDiagnostics()
{
    if (_links.viewDiagnostics)
        _links.viewDiagnostics();
}

} // namespace pq
