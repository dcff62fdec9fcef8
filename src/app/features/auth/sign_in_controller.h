#pragma once
// The sign-in screen (what a signed-out user sees) and the continue-sign-in screen (a target
// for links from outside). Both start the interactive Google sign-in; neither navigates after
// success: the changed sign-in state and workspace drive the router.
#include "ui/error_detail.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace pq {

class AuthActions;
class ShellState;

class SignInController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(bool continueMode READ continueMode CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString introText READ introText CONSTANT)
    Q_PROPERTY(QString bannerLabel READ bannerLabel CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool settingUp READ settingUp NOTIFY changed)
    Q_PROPERTY(bool buttonEnabled READ buttonEnabled NOTIFY changed)
    Q_PROPERTY(bool showProgress READ showProgress NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(pq::ErrorDetail error READ error NOTIFY changed)

public:
    enum class Mode { signIn, continueSignIn };
    struct Links
    {
        std::function<void(const QUrl &)> openExternal; // the system browser
        QUrl privacyPage;
        std::function<void()> viewDiagnostics; // pushes the diagnostics screen
    };

    SignInController(Mode mode, ShellState &state, AuthActions &auth, Links links, QObject *parent = nullptr);

    bool continueMode() const { return _mode == Mode::continueSignIn; }
    QString title() const { return QStringLiteral("Plumquill"); }
    QString introText() const;
    QString bannerLabel() const;
    bool busy() const { return _busy; }
    // A signed-in user whose workspace or region configuration is loading (sign-in screen only).
    bool settingUp() const;
    bool buttonEnabled() const;
    bool showProgress() const { return !buttonEnabled(); }
    QString buttonLabel() const;
    bool hasError() const { return _error.present(); }
    ErrorDetail error() const { return _error; }

    Q_INVOKABLE void signIn();
    Q_INVOKABLE void openPrivacyPolicy();
    Q_INVOKABLE void viewDiagnostics();

signals:
    void changed();

private:
    static QCoro::Task<> runSignIn(QPointer<SignInController> self, AuthActions *auth, ShellState *state, Mode mode);
    void setBusy(bool busy);
    void showFailure(const ErrorInfo &error);

    Mode _mode;
    ShellState &_state;
    AuthActions &_auth;
    Links _links;
    bool _busy = false;
    ErrorDetail _error;
};

} // namespace pq
