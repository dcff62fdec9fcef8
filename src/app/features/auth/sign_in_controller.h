#pragma once
// The sign-in screen (what a signed-out user sees) and the continue-sign-in screen (a target
// for links from outside). Both start the interactive Google sign-in; neither navigates after
// success: the changed sign-in state and workspace drive the router.
#include "ui/screen_controller.h"

#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace pq {

class AuthActions;
class ShellState;

class SignInController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(bool continueMode READ continueMode CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString introText READ introText CONSTANT)
    Q_PROPERTY(QString bannerLabel READ bannerLabel CONSTANT)
    Q_PROPERTY(bool settingUp READ settingUp NOTIFY settingUpChanged)
    Q_PROPERTY(bool buttonEnabled READ buttonEnabled NOTIFY buttonEnabledChanged)
    Q_PROPERTY(bool showProgress READ showProgress NOTIFY showProgressChanged)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY buttonLabelChanged)

public:
    enum class Mode { signIn, continueSignIn };
    struct Links
    {
        std::function<void(const QUrl &)> openExternal; // the system browser
        QUrl privacyPage;
        std::function<void()> viewDiagnostics; // pushes the diagnostics screen
    };

    SignInController(const ScreenContext &context, Mode mode, Links links = {}, QObject *parent = nullptr);
    ~SignInController() override;

    bool continueMode() const { return _mode == Mode::continueSignIn; }
    QString title() const { return QStringLiteral("Plumquill"); }
    QString introText() const;
    QString bannerLabel() const;
    // A signed-in user whose workspace or region configuration is loading (sign-in screen only).
    bool settingUp() const { return _settingUp; }
    bool buttonEnabled() const { return _buttonEnabled; }
    bool showProgress() const { return !_buttonEnabled; }
    QString buttonLabel() const { return _buttonLabel; }

    Q_INVOKABLE void signIn();
    Q_INVOKABLE void openPrivacyPolicy();
    Q_INVOKABLE void viewDiagnostics();
    // The demo over example receipts, without signing in.
    Q_INVOKABLE void tryDemo();

signals:
    void settingUpChanged();
    void buttonEnabledChanged();
    void showProgressChanged();
    void buttonLabelChanged();

protected:
    std::optional<ErrorDetail> errorToShow(const ErrorInfo &error) const override;

private:
    // Recomputes the derived properties from the shell state and busy; QML bindings only read
    // the stored values, so a state change reported while a binding reads cannot loop.
    void refresh();

    Mode _mode;
    std::shared_ptr<ShellState> _state;
    std::shared_ptr<AuthActions> _auth;
    Links _links;
    bool _settingUp = false;
    bool _buttonEnabled = true;
    QString _buttonLabel;
};

} // namespace pq
