// The pre-scan screen in the real shell over the real provider graph and the fake cloud, opened
// from the home screen's tile: the waiting count, a run that goes on when the screen is left
// (the home tile shows it), the results, the failure card and its copy-all action.
#include "gui_fixture.h"

#include "app/features/processing/processing_fixture.h"
#include "app/services/workspace_fixture.h"
#include "features/processing/bulk_ocr_run_controller.h"
#include "features/processing/bulk_ocr_screen_controller.h"
#include "platform/state/provider_retry.h"
#include "services/providers.h"

#include <QTemporaryDir>

namespace pq::test {
namespace {

class SignedIn final : public AuthActions
{
public:
    QCoro::Task<> signIn() override { co_return; }
    QCoro::Task<> signOut() override { co_return; }
    SignInFailureKind classify(const ErrorInfo &) const override { return SignInFailureKind::other; }
};

class BulkOcrScreenTest : public WorkspaceFixture
{
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        const QString dir = speedDir.path();
        speedStore = std::make_unique<FileOcrRunSpeedStore>([dir] { return std::optional<QString>(dir); });
        std::vector<Override> list = providerGraphOverrides(authChannel);
        OcrRunSpeedStore *store = speedStore.get();
        list.push_back(ocrRunSpeedProvider.overrideWith([store] { return std::make_shared<OcrRunSpeedNotifier>(*store); }));
        int *reads = &ocrReads;
        std::shared_ptr<QPromise<void>> *gate = &ocrGate;
        list.push_back(ocrEngineBuilderProvider.overrideWithValue(OcrEngineBuilder(
            [reads, gate]() -> std::shared_ptr<OcrService> { return std::make_shared<ReceiptTextEngine>(reads, gate); })));
        container = std::make_unique<ProviderContainer>(providerRetry, clock, std::move(list));
    }
    void TearDown() override
    {
        app.reset();
        container.reset();
    }
    void goHome()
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
        authChannel.publish(BackendUser{uid, QStringLiteral("ada@example.com"), QStringLiteral("Ada")});

        ShellServices services;
        services.container = container.get();
        services.clock = &clock;
        services.clipboard = &clipboard;
        services.auth = &auth;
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
        window->resize(900, 900);
        // The splash hands over after its animation: move the clock from one short wait to the
        // next, letting each HTTP exchange finish before time moves on.
        const QString home = QStringLiteral("/");
        for (int i = 0; i < 400 && router().location() != home; ++i) {
            waitUntil([&] {
                const auto pending = clock.pendingDelays();
                return router().location() == home || (!pending.empty() && pending.front() <= milliseconds(6400));
            }, std::chrono::seconds(5));
            if (router().location() != home && !clock.advanceToNext())
                processEventsFor(milliseconds(20));
        }
        ASSERT_EQ(router().location(), QStringLiteral("/"));
        ASSERT_TRUE(shown(QStringLiteral("homeScreen")));
        pq::test::waitFor(container->notifier(ocrRunSpeedProvider)->setSpeed(OcrRunSpeed::fast));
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
    QString text(const QString &name) { return find(name) ? textOf(find(name)) : QString(); }
    bool showsText(const QString &name, const QString &value)
    {
        return waitUntil([&] { return find(name) && find(name)->isVisible() && textOf(find(name)) == value; });
    }
    void click(const QString &name)
    {
        QQuickItem *item = find(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    void screenshot(const QString &name)
    {
        processEventsFor(milliseconds(150));
        const QString dir = QStringLiteral(PLUMQUILL_BINARY_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        window->grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    QStringList failureLines()
    {
        QList<QQuickItem *> found;
        collect(window->contentItem(), QStringLiteral("failureLine"), found);
        QStringList lines;
        for (QQuickItem *item : found)
            if (item->isVisible())
                lines << textOf(item);
        return lines;
    }

    EventChannel<AuthState> authChannel{true};
    QTemporaryDir speedDir;
    std::unique_ptr<FileOcrRunSpeedStore> speedStore;
    int ocrReads = 0;
    std::shared_ptr<QPromise<void>> ocrGate;
    std::unique_ptr<ProviderContainer> container;
    SignedIn auth;
    MemoryClipboard clipboard;
    ErrorReportingClient errors;
    std::unique_ptr<PlumquillApp> app;
    QQuickWindow *window = nullptr;
    QStringList qmlWarnings;
    QString inbox;
};

TEST_F(BulkOcrScreenTest, RunFromTheTileKeepsGoingWhenLeftAndShowsResultsAndFailures)
{
    goHome();
    drive->addFile(QStringLiteral("a-good.jpg"), inbox, QStringLiteral("image/jpeg"), ProcessingFixture::receiptJpeg());
    click(QStringLiteral("preScanTile"));
    ASSERT_TRUE(shown(QStringLiteral("bulkOcrScreen")));
    ASSERT_TRUE(showsText(QStringLiteral("statusText"), QStringLiteral("1 receipt waiting.")));
    EXPECT_EQ(text(QStringLiteral("retryFailedButton")), QStringLiteral("Re-Scan Failed Receipts"));
    EXPECT_FALSE(find(QStringLiteral("retryFailedButton"))->isEnabled());
    EXPECT_TRUE(find(QStringLiteral("startButton"))->isEnabled());
    router().pop();
    ASSERT_TRUE(shown(QStringLiteral("homeScreen")));

    // Two more files that cannot be read; the screen lists again when it opens.
    drive->addFile(QStringLiteral("b-broken.jpg"), inbox, QStringLiteral("image/jpeg"), "x");
    drive->addFile(QStringLiteral("c-broken.jpg"), inbox, QStringLiteral("image/jpeg"), "x");
    click(QStringLiteral("preScanTile"));
    ASSERT_TRUE(showsText(QStringLiteral("statusText"), QStringLiteral("3 receipts waiting.")));

    // The first page is held while the screen is left: the run goes on and the tile shows it.
    ocrGate = std::make_shared<QPromise<void>>();
    ocrGate->start();
    click(QStringLiteral("startButton"));
    ASSERT_TRUE(waitUntil([&] { return ocrReads == 1; }));
    ASSERT_TRUE(showsText(QStringLiteral("statusText"), QStringLiteral("Processing 0 of 3…")));
    EXPECT_EQ(text(QStringLiteral("readingText")), QStringLiteral("Reading: a-good.jpg"));
    EXPECT_TRUE(find(QStringLiteral("stopButton"))->isVisible());
    screenshot(QStringLiteral("bulk-ocr-running"));
    router().pop();
    ASSERT_TRUE(showsText(QStringLiteral("preScanTileTitle"),
                          QStringLiteral("Pre-Scan Text On Receipts For Faster Loading 0/3…")));

    // Opened again while the run goes on, the screen shows it (no new listing) to its end.
    click(QStringLiteral("preScanTile"));
    ASSERT_TRUE(showsText(QStringLiteral("statusText"), QStringLiteral("Processing 0 of 3…")));
    std::exchange(ocrGate, nullptr)->finish();
    ASSERT_TRUE(showsText(QStringLiteral("resultText"), QStringLiteral("1 receipt pre-scanned successfully, 2 failed.")));
    ASSERT_TRUE(shown(QStringLiteral("failureCard")));
    EXPECT_EQ(text(QStringLiteral("failureHeading")), QStringLiteral("2 receipts couldn't be pre-scanned:"));
    EXPECT_EQ(failureLines(), (QStringList{QStringLiteral("b-broken.jpg — Could not read that image."),
                                           QStringLiteral("c-broken.jpg — Could not read that image.")}));
    EXPECT_EQ(text(QStringLiteral("retryFailedButton")), QStringLiteral("Re-Scan Failed Receipts (2)"));
    screenshot(QStringLiteral("bulk-ocr-failures"));

    click(QStringLiteral("copyFailuresButton"));
    ASSERT_TRUE(waitUntil([&] { return !clipboard.text().isEmpty(); }));
    const QString copied = clipboard.text();
    const QString separator = QStringLiteral("\n\n") + QString(40, QLatin1Char('-')) + QStringLiteral("\n\n");
    ASSERT_EQ(copied.count(separator), 1);
    const QStringList reports = copied.split(separator);
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("Context: b-broken.jpg\n")));
    EXPECT_TRUE(reports[1].startsWith(QStringLiteral("Context: c-broken.jpg\n")));
    EXPECT_TRUE(reports[1].contains(QStringLiteral("Error: Could not read that image.")));
    EXPECT_EQ(app->messages().snackText(), BulkOcrScreenController::copiedMessage);
    router().pop();
    ASSERT_TRUE(showsText(QStringLiteral("preScanTileTitle"), QStringLiteral("Pre-Scan Text On Receipts For Faster Loading")));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << qmlWarnings.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace pq::test
