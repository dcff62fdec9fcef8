// The set-up wizard in the real app over the real provider graph and the fake cloud: a new user
// goes through every step by clicking, finishes and lands on home; a second start goes home.
#include "gui_fixture.h"

#include "app/services/workspace_fixture.h"
#include "features/onboarding/onboarding_controller.h"
#include "platform/state/provider_retry.h"
#include "services/backend/callable_functions_client.h"
#include "services/email/email_providers.h"
#include "services/providers.h"

namespace pq::test {
namespace {

QCoro::Task<std::optional<QString>> optionalIdToken(QString token)
{
    co_return std::optional<QString>(token);
}

class OnboardingChannelAuth final : public AuthActions
{
public:
    OnboardingChannelAuth(EventChannel<AuthState> &channel, BackendUser user) : _channel(channel), _user(std::move(user)) {}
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

class OnboardingGui : public WorkspaceFixture
{
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        functions = std::make_unique<CallableFunctionsClient>(
            cloud.config().functionsBase, [token = idToken] { return optionalIdToken(token); }, network, clock);
        auth = std::make_unique<OnboardingChannelAuth>(authChannel, BackendUser{uid, QStringLiteral("ada@example.com"), QStringLiteral("Ada")});
    }
    void TearDown() override
    {
        app.reset();
        container.reset();
    }
    void startShell()
    {
        std::vector<Override> overrides = providerGraphOverrides(authChannel);
        std::shared_ptr<BackendFunctionCaller> caller = std::make_shared<ClientFunctionCaller>(*functions);
        overrides.push_back(backendFunctionCallerProvider.overrideWithValue(caller));
        container = std::make_unique<ProviderContainer>(providerRetry, clock, std::move(overrides));
        ShellServices services;
        services.container = container.get();
        services.clock = &clock;
        services.clipboard = &clipboard;
        services.auth = auth.get();
        services.errorReporting = &errors;
        services.reducedMotion = true;
        services.arguments = {QStringLiteral("Plumquill")};
        app = std::make_unique<PlumquillApp>(AppConfig::fromBuildSettings(), nullptr, std::move(services));
        QObject::connect(&app->engine(), &QQmlEngine::warnings, [this](const QList<QQmlError> &list) {
            for (const QQmlError &error : list)
                qmlWarnings << error.toString();
        });
        ASSERT_TRUE(app->start());
        window = qobject_cast<QQuickWindow *>(app->engine().rootObjects().value(0));
        ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
    }
    Router &router() { return app->appRouter().router(); }
    QQuickItem *find(const QString &name)
    {
        QList<QQuickItem *> found;
        collect(window->contentItem(), name, found);
        for (QQuickItem *item : found)
            if (item->isVisible())
                return item;
        return found.value(0);
    }
    bool shown(const QString &name)
    {
        return waitUntil([&] { return find(name) && find(name)->isVisible(); });
    }
    void click(const QString &name)
    {
        ASSERT_TRUE(shown(name)) << name.toStdString();
        QQuickItem *item = find(name);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    bool runUntil(const QString &location, milliseconds limit)
    {
        const milliseconds end = clock.monotonic() + limit;
        while (clock.monotonic() < end) {
            if (router().location() == location)
                return true;
            waitUntil([&] {
                const auto pending = clock.pendingDelays();
                return router().location() == location || (!pending.empty() && pending.front() <= milliseconds(6400));
            }, std::chrono::seconds(5));
            if (router().location() == location)
                return true;
            if (!clock.advanceToNext())
                processEventsFor(milliseconds(20));
        }
        return router().location() == location;
    }
    OnboardingController *wizard()
    {
        QQuickItem *screen = find(QStringLiteral("onboardingScreen"));
        return screen ? screen->property("controller").value<OnboardingController *>() : nullptr;
    }
    // Scrolls the page to its end (the gate then lets Next through) and presses Next. A page
    // that grows after the scroll closes the gate again, so this scrolls again until the
    // press has moved the wizard on.
    void scrollToEndAndNext()
    {
        const int serial = wizard()->pageSerial();
        for (int attempt = 0; attempt < 5 && wizard()->pageSerial() == serial; ++attempt) {
            QQuickItem *gate = find(QStringLiteral("scrollGate"));
            ASSERT_NE(gate, nullptr);
            waitUntil([&] { return gate->property("contentHeight").toDouble() > 0; });
            const double max = std::max(0.0, gate->property("contentHeight").toDouble() - gate->height());
            gate->setProperty("contentY", max);
            ASSERT_TRUE(waitUntil([&] { return wizard()->canGoNext(); })) << wizard()->title().toStdString();
            click(QStringLiteral("nextButton"));
            waitUntil([&] { return wizard()->pageSerial() != serial; }, std::chrono::seconds(2));
        }
        ASSERT_NE(wizard()->pageSerial(), serial) << wizard()->title().toStdString();
    }
    void typeText(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
    }
    void snap(const QString &name)
    {
        QCoreApplication::processEvents();
        processEventsFor(milliseconds(150));
        window->grabWindow().save(QStringLiteral(PLUMQUILL_BINARY_DIR) + QStringLiteral("/screenshots/") + name
                                  + QStringLiteral(".png"));
    }

    EventChannel<AuthState> authChannel{true};
    std::unique_ptr<CallableFunctionsClient> functions;
    std::unique_ptr<OnboardingChannelAuth> auth;
    std::unique_ptr<ProviderContainer> container;
    MemoryClipboard clipboard;
    ErrorReportingClient errors;
    std::unique_ptr<PlumquillApp> app;
    QQuickWindow *window = nullptr;
    QStringList qmlWarnings;
};

TEST_F(OnboardingGui, NewUserGoesThroughEveryStepFinishesAndLandsHome)
{
    QDir().mkpath(QStringLiteral(PLUMQUILL_BINARY_DIR) + QStringLiteral("/screenshots"));
    authChannel.publish(BackendUser{uid, QStringLiteral("ada@example.com"), QStringLiteral("Ada")});
    startShell();
    window->resize(900, 820);
    ASSERT_TRUE(runUntil(QStringLiteral("/onboarding"), milliseconds(10000)));
    ASSERT_TRUE(runUntil(QStringLiteral("/onboarding"), milliseconds(10000))) << router().location().toStdString();
    EXPECT_EQ(textOf(find(QStringLiteral("onboardingTitle"))), QStringLiteral("Choose your Drive folder"));
    EXPECT_FALSE(find(QStringLiteral("nextButton"))->isEnabled());
    snap(QStringLiteral("onboarding_1_folder"));

    // "Create new folder": the dialog opens with "Plumquill" selected; typing replaces it.
    click(QStringLiteral("createFolderButton"));
    ASSERT_TRUE(shown(QStringLiteral("folderNameField")));
    // Typing waits for the dialog to open: it fills in the name and takes the focus then.
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("folderNameField"))->hasActiveFocus(); }));
    EXPECT_EQ(textOf(find(QStringLiteral("folderNameField"))), QStringLiteral("Plumquill"));
    snap(QStringLiteral("onboarding_1b_new_folder_dialog"));
    typeText(QStringLiteral("Books"));
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return wizard()->selectedFolder().has_value() && !wizard()->folderResolving(); }));
    EXPECT_EQ(wizard()->selectedFolder()->name, QStringLiteral("Books"));
    ASSERT_TRUE(shown(QStringLiteral("selectedFolderLabel")));
    snap(QStringLiteral("onboarding_1c_folder_selected"));
    scrollToEndAndNext();

    ASSERT_TRUE(shown(QStringLiteral("dateFormatStep")));
    EXPECT_TRUE(find(QStringLiteral("businessNameError"))->isVisible());
    click(QStringLiteral("businessNameField"));
    typeText(QStringLiteral("Ada's Plumbing"));
    ASSERT_TRUE(waitUntil([&] { return wizard()->businessName() == QStringLiteral("Ada's Plumbing"); }));
    snap(QStringLiteral("onboarding_2_details"));
    scrollToEndAndNext();

    ASSERT_TRUE(shown(QStringLiteral("categorySetupStep")));
    click(QStringLiteral("addCategoryField"));
    typeText(QStringLiteral("Travel"));
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return wizard()->columns().contains(QStringLiteral("Travel")); }));
    snap(QStringLiteral("onboarding_3_categories"));
    scrollToEndAndNext();

    ASSERT_TRUE(shown(QStringLiteral("businessPercentSetupStep")));
    snap(QStringLiteral("onboarding_4_percent"));
    scrollToEndAndNext();

    ASSERT_TRUE(shown(QStringLiteral("taxSetupStep")));
    wizard()->chooseTaxOption(QStringLiteral("GST"));
    ASSERT_TRUE(shown(QStringLiteral("taxRateField")));
    click(QStringLiteral("taxRateField"));
    typeText(QStringLiteral("10"));
    snap(QStringLiteral("onboarding_5_tax"));
    scrollToEndAndNext();

    ASSERT_TRUE(shown(QStringLiteral("emailForwardingSetupStep")));
    ASSERT_TRUE(shown(QStringLiteral("emailAddress")));
    click(QStringLiteral("copyAddressButton"));
    EXPECT_EQ(clipboard.text(), wizard()->emailAddress());
    snap(QStringLiteral("onboarding_6_email"));
    scrollToEndAndNext();

    ASSERT_TRUE(shown(QStringLiteral("reviewStep")));
    EXPECT_EQ(textOf(find(QStringLiteral("nextButton"))), QStringLiteral("Finish"));
    snap(QStringLiteral("onboarding_7_review"));
    QQuickItem *gate = find(QStringLiteral("scrollGate"));
    gate->setProperty("contentY", std::max(0.0, gate->property("contentHeight").toDouble() - gate->height()));
    snap(QStringLiteral("onboarding_7b_review_end"));
    ASSERT_TRUE(waitUntil([&] { return wizard()->canGoNext(); }));
    click(QStringLiteral("nextButton"));
    ASSERT_TRUE(runUntil(QStringLiteral("/"), milliseconds(60000)));
    ASSERT_TRUE(shown(QStringLiteral("homeScreen")));
    EXPECT_TRUE(storedActiveRoot().has_value());
    EXPECT_TRUE(qmlWarnings.isEmpty()) << qmlWarnings.join(QLatin1Char('\n')).toStdString();

    // A second start goes straight home.
    app.reset();
    container.reset();
    startShell();
    ASSERT_TRUE(runUntil(QStringLiteral("/"), milliseconds(10000)));
    EXPECT_TRUE(shown(QStringLiteral("homeScreen")));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << qmlWarnings.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace pq::test
