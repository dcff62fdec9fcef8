// The home screen in the real shell over the real provider graph and the fake cloud: the
// counts, the wide and narrow bodies, the "More" card and a tile's screen.
#include "gui_fixture.h"

#include "app/services/workspace_fixture.h"
#include "platform/state/provider_retry.h"
#include "services/providers.h"

namespace pq::test {
namespace {

class HomeChannelAuth final : public AuthActions
{
public:
    HomeChannelAuth(EventChannel<AuthState> &channel, BackendUser user) : _channel(channel), _user(std::move(user)) {}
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

class HomeScreenTest : public WorkspaceFixture
{
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        container = std::make_unique<ProviderContainer>(providerRetry, clock, providerGraphOverrides(authChannel));
        auth = std::make_unique<HomeChannelAuth>(authChannel, BackendUser{uid, QStringLiteral("ada@example.com"), QStringLiteral("Ada")});
    }
    void TearDown() override
    {
        app.reset();
        container.reset();
    }
    void startShell()
    {
        ShellServices services;
        services.container = container.get();
        services.clock = &clock;
        services.clipboard = &clipboard;
        services.auth = auth.get();
        services.errorReporting = &errors;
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
    QQuickItem *find(const QString &name, QQuickItem *under = nullptr)
    {
        QList<QQuickItem *> found;
        collect(under ? under : window->contentItem(), name, found);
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
        QQuickItem *item = find(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    QString chipText(const QString &label)
    {
        QQuickItem *chip = find(QStringLiteral("chip_") + label);
        QQuickItem *value = chip ? find(QStringLiteral("chipValue"), chip) : nullptr;
        return value && value->isVisible() ? textOf(value) : QString();
    }
    // A project set up by the real bootstrap, with receipts waiting and one deleted.
    void seedProject()
    {
        const QString root = drive->addFolder(QStringLiteral("Books"));
        QMap<QString, double> none;
        QStringList categories;
        RegionConfig region;
        region.businessName = QStringLiteral("Ada's Joinery");
        const AppWorkspace ws = pq::test::waitFor(bootstrap->setUpNewRoot(root, none, categories, region));
        storeActiveRoot(root);
        inbox = ws.subfolderId(WorkspaceFolders::receiptsToBeProcessed).value_or(QString());
        ASSERT_FALSE(inbox.isEmpty());
        drive->addFile(QStringLiteral("one.jpg"), inbox, QStringLiteral("image/jpeg"), "x");
        drive->addFile(QStringLiteral("two.pdf"), inbox, QStringLiteral("application/pdf"), "x");
        drive->addFile(QStringLiteral("old.jpg"), ws.subfolderId(WorkspaceFolders::rubbish).value_or(QString()),
                       QStringLiteral("image/jpeg"), "x");
    }
    void goHome()
    {
        seedProject();
        authChannel.publish(BackendUser{uid, QStringLiteral("ada@example.com"), QStringLiteral("Ada")});
        startShell();
        ASSERT_TRUE(runUntil(QStringLiteral("/"), milliseconds(10000)));
        ASSERT_TRUE(shown(QStringLiteral("homeScreen")));
    }
    // Runs the clock from one scheduled call to the next, letting each HTTP exchange finish
    // before time moves on, until the router is at `location`.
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
    void resize(int width)
    {
        window->resize(width, 820);
        ASSERT_TRUE(waitUntil([&] { return window->width() == width; }));
    }
    QImage screenshot(const QString &name)
    {
        processEventsFor(milliseconds(150));
        const QImage image = window->grabWindow();
        const QString dir = QStringLiteral(PLUMQUILL_BINARY_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
        return image;
    }

    EventChannel<AuthState> authChannel{true};
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<HomeChannelAuth> auth;
    MemoryClipboard clipboard;
    ErrorReportingClient errors;
    std::unique_ptr<PlumquillApp> app;
    QQuickWindow *window = nullptr;
    QStringList qmlWarnings;
    QString inbox;
};

TEST_F(HomeScreenTest, CountsLayoutsMoreCardAndATilesScreen)
{
    goHome();
    resize(1000);
    ASSERT_TRUE(shown(QStringLiteral("wideBody")));
    ASSERT_TRUE(waitUntil([&] { return chipText(QStringLiteral("Remaining Receipts")) == QLatin1String("2"); }));
    EXPECT_EQ(chipText(QStringLiteral("Deleted Receipts")), QStringLiteral("1"));
    EXPECT_EQ(chipText(QStringLiteral("Processed Receipts")), QStringLiteral("0"));
    EXPECT_EQ(textOf(find(QStringLiteral("brandSubtitle"))), QStringLiteral("Ada's Joinery"));
    EXPECT_TRUE(find(QStringLiteral("groupAccount"))->isVisible());
    screenshot(QStringLiteral("home-wide"));

    resize(760);
    EXPECT_TRUE(shown(QStringLiteral("wideBody")));
    resize(759);
    ASSERT_TRUE(shown(QStringLiteral("narrowBody")));
    EXPECT_EQ(textOf(find(QStringLiteral("moreTitle"))), QStringLiteral("More (7)"));
    EXPECT_FALSE(find(QStringLiteral("moreTiles"))->isVisible());
    resize(420);
    screenshot(QStringLiteral("home-narrow"));
    click(QStringLiteral("moreHeader"));
    ASSERT_TRUE(shown(QStringLiteral("moreTiles")));
    screenshot(QStringLiteral("home-narrow-more"));

    // A tile whose screen comes later opens its placeholder; back home, the card is as it was.
    click(QStringLiteral("settingsTile"));
    ASSERT_TRUE(shown(QStringLiteral("plannedScreen")));
    EXPECT_EQ(textOf(find(QStringLiteral("placeholderTitle"))), QStringLiteral("Settings"));
    router().pop();
    ASSERT_TRUE(shown(QStringLiteral("moreTiles")));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << qmlWarnings.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace pq::test
