#pragma once
// The workspace-error screen: explains why the workspace or region configuration could not be
// loaded, shows the error with its copyable report, and offers trying again, setting up a new
// project when the project folder has gone, and signing out.
#include "ui/screen_controller.h"

#include <QtQml/qqmlregistration.h>

#include <memory>

namespace pq {

class AuthActions;
class ShellState;
class WorkspaceActions;

class WorkspaceErrorController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(bool folderMissing READ folderMissing NOTIFY folderMissingChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY headingChanged)
    Q_PROPERTY(QString explanation READ explanation NOTIFY explanationChanged)
    Q_PROPERTY(QString bannerLabel READ bannerLabel CONSTANT)
    Q_PROPERTY(QString retryLabel READ retryLabel NOTIFY retryLabelChanged)
    Q_PROPERTY(bool showSetUpNewProject READ showSetUpNewProject NOTIFY showSetUpNewProjectChanged)
    Q_PROPERTY(QString setUpNewProjectLabel READ setUpNewProjectLabel CONSTANT)
    Q_PROPERTY(QString signOutLabel READ signOutLabel CONSTANT)

public:
    explicit WorkspaceErrorController(const ScreenContext &context, QObject *parent = nullptr);
    ~WorkspaceErrorController() override;

    // The last action's error when it has one, else the load's failure.
    ErrorDetail error() const override;
    ErrorDetail shownError() const { return error(); }
    // Also while the workspace or the region configuration loads again.
    bool busy() const override;
    bool folderMissing() const { return _folderMissing; }
    QString heading() const { return _heading; }
    QString explanation() const { return _explanation; }
    QString bannerLabel() const { return QStringLiteral("Workspace load"); }
    bool retrying() const { return actionRunning(); }
    QString retryLabel() const { return _retryLabel; }
    bool showSetUpNewProject() const { return _folderMissing; }
    QString setUpNewProjectLabel() const { return QStringLiteral("Set Up New Project Instead"); }
    QString signOutLabel() const { return QStringLiteral("Sign Out"); }

    Q_INVOKABLE void retry();
    Q_INVOKABLE void setUpNewProject();
    Q_INVOKABLE void signOut();

    static const QString newProjectQuestionTitle;
    static const QString newProjectQuestion;

signals:
    void folderMissingChanged();
    void headingChanged();
    void explanationChanged();
    void retryLabelChanged();
    void showSetUpNewProjectChanged();

protected:
    std::optional<ErrorDetail> errorToShow(const ErrorInfo &error) const override;

private:
    // Reads the shell state once per change and stores what the bindings show.
    void refresh();
    void startOver(QString uid);

    std::shared_ptr<ShellState> _state;
    std::shared_ptr<AuthActions> _auth;
    std::shared_ptr<WorkspaceActions> _workspace;
    bool _loading = false;
    ErrorDetail _loadError;
    ErrorDetail _unknownError; // made once, so that refreshes do not report a new error each time
    bool _folderMissing = false;
    QString _heading;
    QString _explanation;
    QString _retryLabel;
};

} // namespace pq
