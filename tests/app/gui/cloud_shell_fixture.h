#pragma once
// The whole app in a real window over the real provider graph and the fake cloud: the real
// Drive, Sheets and document-store clients over loopback HTTP, a project set up by the real
// bootstrap, and a sign-in that publishes the fake cloud's user.
#include "gui_fixture.h"

#include "app/services/workspace_fixture.h"
#include "platform/state/provider_retry.h"
#include "services/backend/callable_functions_client.h"
#include "services/ocr/backend_function_caller.h"
#include "services/providers.h"
#include "test_environment.h"

namespace pq::test {

inline QCoro::Task<std::optional<QString>> cloudShellIdToken(QString token)
{
    co_return std::optional<QString>(token);
}

// Signs in and out on the sign-in state, as the real service does once the browser sign-in
// and the backend exchange are done.
class ChannelAuth final : public AuthActions
{
public:
    ChannelAuth(EventChannel<AuthState> &channel, BackendUser user) : _channel(channel), _user(std::move(user)) {}
    QCoro::Task<> signIn() override
    {
        _channel.publish(_user);
        co_return;
    }
    QCoro::Task<> signOut() override
    {
        _channel.publish(std::nullopt);
        co_return;
    }
    SignInFailureKind classify(const ErrorInfo &) const override { return SignInFailureKind::other; }

private:
    EventChannel<AuthState> &_channel;
    BackendUser _user;
};

struct CloudShellFixture : WorkspaceFixture, AppDriver
{
    EventChannel<AuthState> authChannel{true};
    std::unique_ptr<ChannelAuth> auth;
    std::unique_ptr<CallableFunctionsClient> functions;
    std::unique_ptr<ProviderContainer> container;
    MemoryClipboard clipboard;
    ErrorReportingClient errors;
    AppWorkspace project;
    QString inbox;
    // The command line the app starts with (the program name alone when empty).
    QStringList shellArguments;
    // When set, the start-up screens sign in and out through this instead of the sign-in state.
    AuthActions *authActions = nullptr;

    void SetUp() override
    {
        // A fresh installation: nothing cached by an earlier test in this process, whose fake
        // cloud handed out the same file ids.
        QDir(testAppDataDirectory()).removeRecursively();
        WorkspaceFixture::SetUp();
        auth = std::make_unique<ChannelAuth>(authChannel, user());
    }
    void TearDown() override { closeShell(); }

    BackendUser user() const { return BackendUser{uid, QStringLiteral("ada@example.com"), QStringLiteral("Ada")}; }
    void signIn() { authChannel.publish(user()); }
    void signOut() { authChannel.publish(std::nullopt); }

    // The backend's callable functions over loopback HTTP with the fixture user's token (the
    // graph's own caller reads the session from the keychain).
    Override backendFunctionsOverride()
    {
        functions = std::make_unique<CallableFunctionsClient>(
            cloud.config().functionsBase, [token = idToken] { return cloudShellIdToken(token); }, network, clock);
        std::shared_ptr<BackendFunctionCaller> caller = std::make_shared<ClientFunctionCaller>(*functions);
        return backendFunctionCallerProvider.overrideWithValue(caller);
    }

    // Starts the app over a container made with the fake cloud's overrides and `extra`; the
    // container is kept until closeShell(), so a test can read it while the app runs.
    void startShell(std::vector<Override> extra = {}, std::optional<bool> reducedMotion = std::nullopt)
    {
        if (!container) {
            std::vector<Override> list = providerGraphOverrides(authChannel);
            for (Override &o : extra)
                list.push_back(std::move(o));
            container = std::make_unique<ProviderContainer>(providerRetry, clock, std::move(list));
        }
        ShellServices services;
        services.container = container.get();
        services.clock = &clock;
        services.clipboard = &clipboard;
        services.auth = authActions ? authActions : auth.get();
        services.errorReporting = &errors;
        services.reducedMotion = reducedMotion;
        services.arguments = shellArguments;
        ASSERT_TRUE(launch(std::move(services)));
    }
    void closeShell()
    {
        close();
        container.reset();
    }

    // A project set up by the real bootstrap and made the user's active one.
    void seedProject(RegionConfig region = {}, QStringList categories = {})
    {
        const QString root = drive->addFolder(QStringLiteral("Books"));
        QMap<QString, double> none;
        project = pq::test::waitFor(bootstrap->setUpNewRoot(root, none, categories, region));
        storeActiveRoot(root);
        inbox = project.subfolderId(WorkspaceFolders::receiptsToBeProcessed).value_or(QString());
        ASSERT_FALSE(inbox.isEmpty());
    }
    // Signed in with a project, the app started and past the splash on the home screen.
    void goHome(std::vector<Override> extra = {}, std::optional<bool> reducedMotion = std::nullopt)
    {
        signIn();
        startShell(std::move(extra), reducedMotion);
        ASSERT_TRUE(runUntil(QStringLiteral("/"), milliseconds(10000))) << router().location().toStdString();
        ASSERT_TRUE(shown(QStringLiteral("homeScreen")));
    }
};

} // namespace pq::test
