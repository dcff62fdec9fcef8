#include "features/workspace_error/workspace_error_controller.h"

#include "base/exceptions.h"
#include "base/run_detached.h"
#include "ui/message_presenter.h"
#include "features/auth/auth_actions.h"
#include "features/workspace_error/workspace_actions.h"
#include "services/shell/shell_state.h"

namespace pq {

const QString WorkspaceErrorController::newProjectQuestionTitle = QStringLiteral("Set up a new project?");
const QString WorkspaceErrorController::newProjectQuestion = QStringLiteral(
    "Only do this if you're sure your old project folder is really gone from Google Drive. If you're "
    "not sure, try \"Try Again\" instead — this can't be undone from here, and setting up a new "
    "project while the old one still exists in Drive will leave you with two separate projects.");

WorkspaceErrorController::WorkspaceErrorController(ShellState &state, AuthActions &auth,
                                                   WorkspaceActions &workspace, MessagePresenter &messages,
                                                   QObject *parent)
    : QObject(parent), _state(state), _auth(auth), _workspace(workspace), _messages(messages)
{
    connect(&_state, &ShellState::changed, this, &WorkspaceErrorController::changed);
}

ErrorDetail WorkspaceErrorController::shownError() const
{
    if (_lastError.present())
        return _lastError;
    // The workspace's failure when it has one (also while a retry of it is pending), else the
    // region configuration's.
    const LoadStatus workspace = _state.workspace();
    const LoadStatus region = _state.regionConfig();
    const std::optional<ErrorInfo> &failing = workspace.hasError() ? workspace.error : region.error;
    if (failing)
        return ErrorDetail::from(*failing);
    try {
        throw StateError(kSomethingWentWrongText);
    } catch (...) {
        return ErrorDetail(ErrorInfo::current(), captureStackTrace());
    }
}

bool WorkspaceErrorController::folderMissing() const
{
    return shownError().error().as<WorkspaceFolderMissingException>() != nullptr;
}

QString WorkspaceErrorController::heading() const
{
    return folderMissing() ? QStringLiteral("Couldn't find your project folder")
                           : QStringLiteral("Couldn't load your workspace");
}

QString WorkspaceErrorController::explanation() const
{
    if (!folderMissing())
        return {};
    return QStringLiteral("It may have been deleted or moved in Google Drive — or this could just be a "
                          "temporary connection problem. If you haven't deleted it, try again below.");
}

bool WorkspaceErrorController::busy() const
{
    return _retrying || _state.workspace().isLoading || _state.regionConfig().isLoading;
}

void WorkspaceErrorController::retry()
{
    if (busy())
        return;
    _retrying = true;
    _lastError = ErrorDetail();
    emit changed();
    QPointer<WorkspaceErrorController> self(this);
    runDetached(runRetry(std::move(self), &_auth, &_state));
}

QCoro::Task<> WorkspaceErrorController::runRetry(QPointer<WorkspaceErrorController> self, AuthActions *auth,
                                                 ShellState *state)
{
    std::optional<ErrorInfo> failure;
    try {
        co_await auth->signIn();
    } catch (...) {
        failure = ErrorInfo::current();
    }
    if (!failure) {
        // They load again; the screen stays busy while they do and the router follows.
        state->invalidateWorkspaceAndRegion();
    } else if (self) {
        if (auto shown = signInFailureToShow(*auth, *failure))
            self->_lastError = ErrorDetail(shown->first, shown->second);
    }
    if (self) {
        self->_retrying = false;
        emit self->changed();
    }
}

void WorkspaceErrorController::setUpNewProject()
{
    const QString uid = _state.currentUid();
    if (uid.isEmpty() || busy())
        return;
    QPointer<WorkspaceErrorController> self(this);
    runDetached(runSetUpNewProject(std::move(self), uid, &_messages, &_workspace, &_state));
}

QCoro::Task<> WorkspaceErrorController::runSetUpNewProject(QPointer<WorkspaceErrorController> self, QString uid,
                                                           MessagePresenter *messages,
                                                           WorkspaceActions *workspace, ShellState *state)
{
    QString title = newProjectQuestionTitle;
    QString question = newProjectQuestion;
    QString cancel = QStringLiteral("Cancel");
    QString confirm = QStringLiteral("Set Up New Project");
    const bool yes = co_await messages->confirm(std::move(title), std::move(question), std::move(cancel),
                                                std::move(confirm));
    if (!yes || !self)
        co_return;
    co_await workspace->forgetActiveRoot(std::move(uid));
    // The store swallows its own failures, so the providers are always invalidated.
    state->invalidateWorkspaceAndRegion();
}

void WorkspaceErrorController::signOut()
{
    runDetached(_auth.signOut());
}

} // namespace pq
