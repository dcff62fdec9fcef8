/*
 * Drives both Google sign-in screens from the shell state, the base class's busy flag and the
 * browser hand-off. Each of these signals leads to refresh(), which works out the button, label
 * and waiting values and stores them for QML. signIn() marks the browser wait and runs the attempt
 * as an action; the wait ends through browserDone() or when busy drops. In continue mode success
 * leaves the screen busy and invalidates the workspace and region, so that the router can move on.
 */
#include "features/auth/sign_in_controller.h"

#include "features/auth/google_auth_actions.h"
#include "features/demo/demo_routes.h"
#include "platform/browser_hand_off.h"
#include "platform/router/router.h"
#include "services/app_environment.h"
#include "services/shell/provider_shell_state.h"
#include "ui/message_presenter.h"

namespace pq {

SignInController::SignInController(const ScreenContext &context, Mode mode, Links links, QObject *parent)
    : ScreenController(context, parent), _mode(mode), _state(context.container.read(shellStateProvider)),
      _auth(context.container.read(authActionsProvider)), _links(std::move(links))
{
    connect(_state.get(), &ShellState::changed, this, &SignInController::refresh);
    connect(this, &ScreenController::busyChanged, this, [this] {
        // The attempt has ended: nothing is left to finish in the browser.
        if (!busy()) {
            // This covers attempts that end without browserDone(), such as a failed one, so the
            // manual address does not linger on the screen.
            _waitingForBrowser = false;
            if (_handOff)
                _handOff->clear();
        }
        refresh();
    });
    _handOff = context.container.read(appEnvironmentProvider)->browserHandOff;
    if (_handOff)
        connect(_handOff, &BrowserHandOff::manualAddressChanged, this, &SignInController::refresh);
    // Fills the stored values once at the start, as the signals connected above report only later
    // changes; the button label would otherwise begin empty.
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
    // Loading counts only in sign-in mode with an auth value present. For example, a workspace
    // still loading then disables the button and labels it "Setting things up…"; in continue mode
    // the same loading changes nothing.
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
    // showProgress is the inverse of the stored buttonEnabled, so its signal has to follow each
    // change of that value.
    if (wasEnabled != _buttonEnabled)
        emit showProgressChanged();
    assign(_buttonLabel, label, &SignInController::buttonLabelChanged);
    const QString address = _waitingForBrowser && _handOff ? _handOff->manualAddress().toString() : QString();
    // waitingForBrowser() reads the live flag, which has already changed by now; _shownWaiting
    // remembers the value last announced, so that a change without a new address is still
    // signalled.
    if (address != _manualAddress || _shownWaiting != _waitingForBrowser) {
        _manualAddress = address;
        _shownWaiting = _waitingForBrowser;
        emit waitingChanged();
    }
}

void SignInController::signIn()
{
    if (!buttonEnabled())
        return; // one attempt at a time
    std::shared_ptr<AuthActions> auth = _auth;
    ActionWork<void> work = [auth] { return auth->signIn(); };
    // Set before the action starts, so that a refresh caused by busyChanged already sees it.
    _waitingForBrowser = true;
    if (!continueMode()) {
        runAction(std::move(work), [this] { browserDone(); });
        refresh();
        return;
    }
    // Busy stays set: the router moves on once both have loaded for the new user.
    std::shared_ptr<ShellState> state = _state;
    // Busy does not drop after success here, so the busyChanged handler cannot end the browser
    // wait; browserDone() must do it.
    runAction(std::move(work), [this, state] {
        browserDone();
        state->invalidateWorkspaceAndRegion();
    }, ActionOptions{.staysBusyOnSuccess = true});
    refresh();
}

void SignInController::browserDone()
{
    _waitingForBrowser = false;
    if (_handOff)
        _handOff->clear();
    refresh();
}

void SignInController::cancelSignIn()
{
    if (_waitingForBrowser)
        _auth->cancelSignIn();
}

void SignInController::copyManualAddress()
{
    if (_manualAddress.isEmpty())
        return;
    messages().copyText(_manualAddress);
    messages().showAppSnackBar(QStringLiteral("Address copied."));
}

std::optional<ErrorDetail> SignInController::errorToShow(const ErrorInfo &error) const
{
    // The actions' classify() takes part through _auth; an empty result means that the screen
    // shows no error.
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
