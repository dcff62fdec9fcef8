#include "features/auth/sign_in_controller.h"

#include "base/run_detached.h"
#include "features/auth/auth_actions.h"
#include "services/shell/shell_state.h"

#include <QPointer>

namespace pq {

SignInController::SignInController(Mode mode, ShellState &state, AuthActions &auth, Links links, QObject *parent)
    : QObject(parent), _mode(mode), _state(state), _auth(auth), _links(std::move(links))
{
    connect(&_state, &ShellState::changed, this, &SignInController::changed);
}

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

bool SignInController::settingUp() const
{
    if (continueMode())
        return false;
    if (!_state.authState().hasValue)
        return false;
    return _state.workspace().isLoading || _state.regionConfig().isLoading;
}

bool SignInController::buttonEnabled() const
{
    return !_busy && !settingUp();
}

QString SignInController::buttonLabel() const
{
    if (continueMode())
        return _busy ? QStringLiteral("Continuing…") : QStringLiteral("Continue with Google");
    return settingUp() ? QStringLiteral("Setting things up…") : QStringLiteral("Sign in with Google");
}

void SignInController::signIn()
{
    if (!buttonEnabled())
        return; // one attempt at a time
    setBusy(true);
    _error = ErrorDetail();
    emit changed();
    QPointer<SignInController> self(this);
    runDetached(runSignIn(std::move(self), &_auth, &_state, _mode));
}

QCoro::Task<> SignInController::runSignIn(QPointer<SignInController> self, AuthActions *auth, ShellState *state, Mode mode)
{
    std::optional<ErrorInfo> failure;
    try {
        co_await auth->signIn();
    } catch (...) {
        failure = ErrorInfo::current();
    }
    if (!self)
        co_return; // the screen has gone
    if (!failure) {
        if (mode == Mode::continueSignIn) {
            // Busy stays set: the router moves on once both have loaded for the new user.
            state->invalidateWorkspaceAndRegion();
            co_return;
        }
        self->setBusy(false);
        co_return;
    }
    self->setBusy(false);
    self->showFailure(*failure);
}

void SignInController::showFailure(const ErrorInfo &error)
{
    if (auto shown = signInFailureToShow(_auth, error)) {
        _error = ErrorDetail(shown->first, shown->second);
        emit changed();
    }
}

void SignInController::setBusy(bool busy)
{
    if (_busy == busy)
        return;
    _busy = busy;
    emit changed();
}

void SignInController::openPrivacyPolicy()
{
    if (_links.openExternal && _links.privacyPage.isValid())
        _links.openExternal(_links.privacyPage);
}

void SignInController::viewDiagnostics()
{
    if (_links.viewDiagnostics)
        _links.viewDiagnostics();
}

} // namespace pq
