#pragma once
// The sign-in screen (what a signed-out user sees) and the continue-sign-in screen (a target
// for links from outside). Both start the interactive Google sign-in; neither navigates after
// success: the changed sign-in state and workspace drive the router.
#include "ui/screen_controller.h"

#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace pq {

class AuthActions;
class BrowserHandOff;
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
    // While the browser sign-in runs: what to do there, and the address to open by hand when no
    // browser could be started.
    Q_PROPERTY(bool waitingForBrowser READ waitingForBrowser NOTIFY waitingChanged)
    Q_PROPERTY(QString waitingText READ waitingText CONSTANT)
    Q_PROPERTY(QString manualAddress READ manualAddress NOTIFY waitingChanged)
    Q_PROPERTY(QString manualAddressText READ manualAddressText CONSTANT)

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
    bool waitingForBrowser() const { return _waitingForBrowser; }
    static QString waitingText() { return QStringLiteral("Finish signing in in your browser."); }
    QString manualAddress() const { return _manualAddress; }
    static QString manualAddressText()
    {
        return QStringLiteral("No web browser could be opened. Copy this address into a browser on this computer:");
    }

    Q_INVOKABLE void signIn();
    // Ends the wait for the browser (the user gave up on it).
    Q_INVOKABLE void cancelSignIn();
    Q_INVOKABLE void copyManualAddress();
    Q_INVOKABLE void openPrivacyPolicy();
    Q_INVOKABLE void viewDiagnostics();
    // The demo over example receipts, without signing in.
    Q_INVOKABLE void tryDemo();

signals:
    void settingUpChanged();
    void buttonEnabledChanged();
    void showProgressChanged();
    void buttonLabelChanged();
    void waitingChanged();

protected:
    std::optional<ErrorDetail> errorToShow(const ErrorInfo &error) const override;

private:
    // Recomputes the derived properties from the shell state and busy; QML bindings only read
    // the stored values, so a state change reported while a binding reads cannot loop.
    void refresh();
    void browserDone();

    Mode _mode;
    std::shared_ptr<ShellState> _state;
    std::shared_ptr<AuthActions> _auth;
    Links _links;
    QPointer<BrowserHandOff> _handOff;
    bool _waitingForBrowser = false;
    bool _shownWaiting = false;
    QString _manualAddress;
    bool _settingUp = false;
    bool _buttonEnabled = true;
    QString _buttonLabel;
};

} // namespace pq
