#pragma once
// The workspace-error screen: explains why the workspace or region configuration could not be
// loaded, shows the error with its copyable report, and offers trying again, setting up a new
// project when the project folder has gone, and signing out.
#include "ui/error_detail.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace pq {

class AuthActions;
class MessagePresenter;
class ShellState;
class WorkspaceActions;

class WorkspaceErrorController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(bool folderMissing READ folderMissing NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
    Q_PROPERTY(pq::ErrorDetail error READ shownError NOTIFY changed)
    Q_PROPERTY(QString bannerLabel READ bannerLabel CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString retryLabel READ retryLabel NOTIFY changed)
    Q_PROPERTY(bool showSetUpNewProject READ folderMissing NOTIFY changed)
    Q_PROPERTY(QString setUpNewProjectLabel READ setUpNewProjectLabel CONSTANT)
    Q_PROPERTY(QString signOutLabel READ signOutLabel CONSTANT)

public:
    WorkspaceErrorController(ShellState &state, AuthActions &auth, WorkspaceActions &workspace,
                             MessagePresenter &messages, QObject *parent = nullptr);

    ErrorDetail shownError() const;
    bool folderMissing() const;
    QString heading() const;
    QString explanation() const;
    QString bannerLabel() const { return QStringLiteral("Workspace load"); }
    bool busy() const;
    bool retrying() const { return _retrying; }
    QString retryLabel() const { return busy() ? QStringLiteral("Retrying…") : QStringLiteral("Try Again"); }
    QString setUpNewProjectLabel() const { return QStringLiteral("Set Up New Project Instead"); }
    QString signOutLabel() const { return QStringLiteral("Sign Out"); }

    Q_INVOKABLE void retry();
    Q_INVOKABLE void setUpNewProject();
    Q_INVOKABLE void signOut();

    static const QString newProjectQuestionTitle;
    static const QString newProjectQuestion;

signals:
    void changed();

private:
    static QCoro::Task<> runRetry(QPointer<WorkspaceErrorController> self, AuthActions *auth, ShellState *state);
    static QCoro::Task<> runSetUpNewProject(QPointer<WorkspaceErrorController> self, QString uid,
                                            MessagePresenter *messages, WorkspaceActions *workspace,
                                            ShellState *state);

    ShellState &_state;
    AuthActions &_auth;
    WorkspaceActions &_workspace;
    MessagePresenter &_messages;
    bool _retrying = false;
    ErrorDetail _lastError;
};

} // namespace pq
