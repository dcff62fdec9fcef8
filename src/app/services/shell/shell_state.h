#pragma once
// What the router and the start-up screens read of the app's state: the splash flag, the
// sign-in state, the workspace and the region configuration (each loading, holding a value or
// none, or failed), and the demo-route flag. The provider graph supplies the real one; tests and
// runs without it use ManualShellState.
#include "base/error_info.h"

#include <QObject>
#include <QString>

#include <optional>

namespace pq {

// The state of an asynchronous value as the shell reads it. A pending retry is loading with the
// error attached; a reload keeps the previous value and error.
struct LoadStatus
{
    bool isLoading = true;
    bool hasValue = false; // a value that is not "nothing" (a user, a workspace, a configuration)
    std::optional<ErrorInfo> error;

    bool hasError() const { return error.has_value(); }

    static LoadStatus loading() { return {}; }
    static LoadStatus value(bool present = true) { return {false, present, std::nullopt}; }
    static LoadStatus none() { return value(false); }
    static LoadStatus failed(ErrorInfo error) { return {false, false, std::move(error)}; }
    // A failure whose retry is still pending.
    static LoadStatus retrying(ErrorInfo error) { return {true, false, std::move(error)}; }
};

class ShellState : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // splashFinishedProvider and its SplashFinishedController.markFinished (answers true).
    virtual bool splashFinished() const = 0;
    virtual bool markSplashFinished() = 0;
    // authStateProvider: hasValue when there is a user (also a previous user kept by a failure).
    virtual LoadStatus authState() const = 0;
    virtual QString currentUid() const = 0;
    virtual LoadStatus workspace() const = 0;
    virtual LoadStatus regionConfig() const = 0;
    // isOnDemoRouteProvider; only the redirect rule writes it.
    virtual bool isOnDemoRoute() const = 0;
    virtual void setOnDemoRoute(bool onDemoRoute) = 0;
    // Invalidates workspaceProvider and regionConfigProvider (they load again).
    virtual void invalidateWorkspaceAndRegion() = 0;

signals:
    // Any change of the splash flag, the sign-in state, the workspace or the region
    // configuration, including a change between loading, value and failure.
    void changed();
};

// A shell state whose values are set directly (tests; runs before the provider graph is wired).
class ManualShellState : public ShellState
{
    Q_OBJECT

public:
    using ShellState::ShellState;

    bool splashFinished() const override { return _splashFinished; }
    bool markSplashFinished() override;
    LoadStatus authState() const override { return _auth; }
    QString currentUid() const override { return _auth.hasValue ? _uid : QString(); }
    LoadStatus workspace() const override { return _workspace; }
    LoadStatus regionConfig() const override { return _region; }
    bool isOnDemoRoute() const override { return _onDemoRoute; }
    void setOnDemoRoute(bool onDemoRoute) override;
    void invalidateWorkspaceAndRegion() override;

    void setAuthState(LoadStatus auth, QString uid = {});
    void setSignedIn(const QString &uid) { setAuthState(LoadStatus::value(true), uid); }
    void setSignedOut() { setAuthState(LoadStatus::none()); }
    void setWorkspace(LoadStatus workspace);
    void setRegionConfig(LoadStatus region);
    void setSplashFinished(bool finished);
    int invalidations() const { return _invalidations; }
    int demoRouteWrites() const { return _demoRouteWrites; }

private:
    bool _splashFinished = false;
    LoadStatus _auth;
    QString _uid;
    LoadStatus _workspace;
    LoadStatus _region;
    bool _onDemoRoute = false;
    int _invalidations = 0;
    int _demoRouteWrites = 0;
};

} // namespace pq
