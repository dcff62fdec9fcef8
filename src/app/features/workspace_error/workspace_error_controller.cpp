/*
 * Turns the workspace and region load states into the error, wording and busy state of a recovery
 * screen, and runs the ways out of it: signing in again, forgetting the project after a
 * confirmation, or signing out. refresh() derives what is shown, and runs on shell state changes
 * and on the base class's busy and error signals. Retry and new-project work ends by invalidating
 * both loads, whose new state comes back through refresh().
 */
#include "features/workspace_error/workspace_error_controller.h"

#include "base/exceptions.h"
#include "features/auth/google_auth_actions.h"
#include "services/shell/provider_shell_state.h"
#include "ui/message_presenter.h"

namespace pq {

const QString WorkspaceErrorController::newProjectQuestionTitle = QStringLiteral("Set up a new project?");
const QString WorkspaceErrorController::newProjectQuestion = QStringLiteral(
    "Only do this if you're sure your old project folder is really gone from Google Drive. If you're "
    "not sure, try \"Try Again\" instead — this can't be undone from here, and setting up a new "
    "project while the old one still exists in Drive will leave you with two separate projects.");

namespace {
// A retry signs in again; once it has, both load again (the screen stays busy while they do and
// the router follows), whether or not the screen is still shown.
QCoro::Task<> signInAndReload(std::shared_ptr<AuthActions> auth, std::shared_ptr<ShellState> state)
{
    // A sign-in that throws leaves the coroutine here, so nothing is invalidated.
    co_await auth->signIn();
    state->invalidateWorkspaceAndRegion();
}

// Like signInAndReload(), takes its parameters by value: the coroutine frame then owns them across
// the co_await, even if the controller is destroyed meanwhile.
QCoro::Task<> forgetAndReload(std::shared_ptr<WorkspaceActions> workspace, std::shared_ptr<ShellState> state,
                              QString uid)
{
    co_await workspace->forgetActiveRoot(std::move(uid));
    // The store swallows its own failures, so the providers are always invalidated.
    state->invalidateWorkspaceAndRegion();
}
} // namespace

WorkspaceErrorController::WorkspaceErrorController(const ScreenContext &context, QObject *parent)
    : ScreenController(context, parent), _state(context.container.read(shellStateProvider)),
      _auth(context.container.read(authActionsProvider)),
      _workspace(context.container.read(workspaceActionsProvider))
{
    // Thrown and caught at once because ErrorInfo::current() needs an exception being handled. It
    // must be ready before the first refresh(), which falls back to it when neither load reports
    // an error.
    try {
        throw StateError(UserWords(u"Something went wrong."));
    } catch (...) {
        _unknownError = ErrorDetail(ErrorInfo::current(), captureStackTrace());
    }
    connect(_state.get(), &ShellState::changed, this, &WorkspaceErrorController::refresh);
    // refresh() can emit these two signals itself and so run again, nested. It stores the new
    // values before emitting, so the nested run finds no difference and emits nothing more.
    connect(this, &ScreenController::busyChanged, this, &WorkspaceErrorController::refresh);
    connect(this, &ScreenController::errorChanged, this, &WorkspaceErrorController::refresh);
    refresh();
}

WorkspaceErrorController::~WorkspaceErrorController() = default;

ErrorDetail WorkspaceErrorController::error() const
{
    // An action's own error hides the load error; once it is cleared, the load error shows again.
    const ErrorDetail last = ScreenController::error();
    return last.present() ? last : _loadError;
}

bool WorkspaceErrorController::busy() const
{
    // A running load is enough to make the screen busy, which also blocks retry() and
    // setUpNewProject().
    return actionRunning() || _loading;
}

void WorkspaceErrorController::refresh()
{
    const LoadStatus workspace = _state->workspace();
    const LoadStatus region = _state->regionConfig();
    // Both are read before _loading and _loadError change, since busy() and error() are computed
    // from those fields and the old results would be lost.
    const bool wasBusy = busy();
    const ErrorDetail shownBefore = error();
    _loading = workspace.isLoading || region.isLoading;
    // The workspace's failure when it has one (also while a retry of it is pending), else the
    // region configuration's.
    const std::optional<ErrorInfo> &failing = workspace.hasError() ? workspace.error : region.error;
    _loadError = failing ? ErrorDetail::from(*failing) : _unknownError;
    // Judged by the error on show, not by _loadError: an action error of another type switches the
    // missing-folder wording off even while the folder load is still failing.
    const bool missing = error().error().as<WorkspaceFolderMissingException>() != nullptr;
    if (_folderMissing != missing) {
        _folderMissing = missing;
        emit folderMissingChanged();
        emit showSetUpNewProjectChanged();
    }
    if (!(error() == shownBefore))
        emit errorChanged();
    if (busy() != wasBusy)
        emit busyChanged();
    assign(_heading,
           missing ? QStringLiteral("Couldn't find your project folder") : QStringLiteral("Couldn't load your workspace"),
           &WorkspaceErrorController::headingChanged);
    assign(_explanation,
           missing ? QStringLiteral("It may have been deleted or moved in Google Drive — or this could just be a "
                                    "temporary connection problem. If you haven't deleted it, try again below.")
                   : QString(),
           &WorkspaceErrorController::explanationChanged);
    assign(_retryLabel, busy() ? QStringLiteral("Retrying…") : QStringLiteral("Try Again"),
           &WorkspaceErrorController::retryLabelChanged);
}

void WorkspaceErrorController::retry()
{
    if (busy())
        return;
    std::shared_ptr<AuthActions> auth = _auth;
    std::shared_ptr<ShellState> state = _state;
    // Captures the shared pointers and not the controller, so the reload after signing in does not
    // depend on the screen.
    runAction([auth, state] { return signInAndReload(auth, state); });
}

std::optional<ErrorDetail> WorkspaceErrorController::errorToShow(const ErrorInfo &error) const
{
    if (auto shown = signInFailureToShow(*_auth, error))
        return ErrorDetail(shown->first, shown->second);
    return std::nullopt;
}

void WorkspaceErrorController::setUpNewProject()
{
    // Read before the question is asked and carried along, so the answer applies to the user who
    // was asked, even if the current one changes while the dialog is open. With no user there is
    // nothing to forget.
    const QString uid = _state->currentUid();
    if (uid.isEmpty() || busy())
        return;
    MessagePresenter *messages = &this->messages();
    ActionWork<bool> ask = [messages] {
        QString title = newProjectQuestionTitle;
        QString question = newProjectQuestion;
        QString cancel = QStringLiteral("Cancel");
        QString confirm = QStringLiteral("Set Up New Project");
        return messages->confirm(std::move(title), std::move(question), std::move(cancel), std::move(confirm));
    };
    // The dialog is modal: asking does not make the screen busy.
    runAction<bool>(std::move(ask), [this, uid](bool yes) {
        if (yes)
            startOver(uid);
    }, ActionOptions{.showsBusy = false});
}

void WorkspaceErrorController::startOver(QString uid)
{
    std::shared_ptr<WorkspaceActions> workspace = _workspace;
    std::shared_ptr<ShellState> state = _state;
    // Forgetting does not itself mark the screen busy; the loads it invalidates do so through
    // _loading once they report that they are running.
    runAction([workspace, state, uid] { return forgetAndReload(workspace, state, uid); },
              ActionOptions{.showsBusy = false});
}

void WorkspaceErrorController::signOut()
{
    std::shared_ptr<AuthActions> auth = _auth;
    runAction([auth] { return auth->signOut(); }, ActionOptions{.showsBusy = false});
}

} // namespace pq
