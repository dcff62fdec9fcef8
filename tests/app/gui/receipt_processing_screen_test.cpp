// The processing screen's real QML in a window over the fake cloud: the queue and the
// actions, the receipt with its boxes (a tap on one fills the draft), item highlights, the
// rescan dialog and the duplicate comparison dialog.
#include "gui_fixture.h"

#include "app/features/processing/processing_fixture.h"
#include "features/processing/processing_routes.h"

#include <QCoro/QCoroFuture>

namespace pq::test {
namespace {

class ProcessingScreenGui : public ProcessingFixture
{
protected:
    void TearDown() override
    {
        app.reset();
        container.reset();
        ProcessingFixture::TearDown();
    }

    void start()
    {
        container = std::make_unique<ProviderContainer>(ProviderContainer::RetryRule{}, clock, overrides(workspace));
        ShellServices services;
        services.container = container.get();
        services.clock = &clock;
        services.clipboard = &clipboard;
        services.auth = &scriptedAuth;
        services.workspace = &workspaceActions;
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
        window->resize(1100, 760);
    }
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
    bool gone(const QString &name)
    {
        return waitUntil([&] { return !find(name) || !find(name)->isVisible(); });
    }
    void click(QQuickItem *item)
    {
        ASSERT_NE(item, nullptr);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    void screenshot(const QString &name)
    {
        processEventsFor(milliseconds(200));
        const QString dir = QStringLiteral(PLUMQUILL_BINARY_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        window->grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    ReceiptProcessingController *controller()
    {
        auto *page = qobject_cast<RouterPage *>(app->appRouter().router().currentPage());
        return page ? qobject_cast<ReceiptProcessingController *>(page->controller()) : nullptr;
    }

    std::unique_ptr<ProviderContainer> container;
    MemoryClipboard clipboard;
    ScriptedAuth scriptedAuth;
    ScriptedWorkspace workspaceActions;
    ErrorReportingClient errors;
    std::unique_ptr<PlumquillApp> app;
    QQuickWindow *window = nullptr;
    QStringList qmlWarnings;
};

TEST_F(ProcessingScreenGui, ShowsTheReceiptWithItsBoxesAndDialogs)
{
    const QString a = addInboxFile("Harbour receipt.jpg");
    const QString b = addInboxFile("Metro fuel.jpg");
    const QString c = addInboxFile("Greenleaf.jpg");
    start();
    ReceiptProcessingRequest request;
    request.files = {summaryOf(a), summaryOf(b), summaryOf(c)};
    const ScreenContext context = app->appRouter().screenContext();
    QFuture<QVariant> closed = openReceiptProcessing(context, request);

    ASSERT_TRUE(shown("receiptProcessingScreen"));
    ASSERT_TRUE(shown("overlayBox_merchant"));
    ReceiptProcessingController *screen = controller();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(shown("queueDropDown"));
    EXPECT_TRUE(shown("skipButton"));
    EXPECT_FALSE(find("screenTitle")->isVisible());
    EXPECT_EQ(find("remainingChipText")->property("text").toString(), "Remaining Receipts: 3");
    EXPECT_TRUE(shown("sideBySideContent"));
    EXPECT_TRUE(shown("textZoomControl"));
    EXPECT_FALSE(find("pageSelector")->isVisible());

    // A tap on the merchant's box fills the merchant.
    screen->draft().merchant.clear();
    click(find("overlayBox_merchant"));
    EXPECT_TRUE(waitUntil([&] { return screen->draft().merchant.text() == "Harbour Hardware"; }));
    screenshot("processing_side_by_side");

    // Item highlights appear with the switch.
    screen->handleItemsChanged({"Copper pipe"});
    EXPECT_FALSE(find("overlayBox_item") && find("overlayBox_item")->isVisible());
    click(find("highlightSwitch"));
    ASSERT_TRUE(shown("overlayBox_item"));
    screenshot("processing_highlights");

    // The rescan's progress dialog stays until the rescan ends.
    ocrGate = std::make_shared<QPromise<void>>();
    ocrGate->start();
    click(find("rescanButton"));
    ASSERT_TRUE(shown("rescanProgressText")); // popups are found by their content
    EXPECT_EQ(find("rescanProgressText")->property("text").toString(), "Reading text…");
    screenshot("processing_rescan_dialog");
    ocrGate->finish();
    ocrGate.reset();
    EXPECT_TRUE(gone("rescanProgressText"));

    // The duplicate dialog with the stored receipt's preview; "Delete New" answers it.
    ReceiptEntry stored;
    stored.date = QDateTime(QDate(2025, 3, 3), QTime(0, 0));
    stored.merchant = "Harbour Hardware";
    stored.amount = 45.5;
    stored.category = "Supplies";
    stored.items = {"Copper pipe"};
    stored.processedFileId = b;
    ReceiptEntry candidate = stored;
    candidate.processedFileId.reset();
    candidate.items = {"Copper pipe", "Glue"};
    std::optional<std::optional<DuplicateResolution>> answer;
    auto ask = [&]() -> QCoro::Task<> {
        answer = co_await screen->compareDuplicate(stored, candidate, region, false);
    };
    auto asking = ask();
    ASSERT_TRUE(shown("duplicateExplanation"));
    ASSERT_TRUE(shown("previewImage"));
    EXPECT_TRUE(shown("previewMessage")); // the new entry has no file
    screenshot("processing_duplicate_dialog");
    click(find("deleteNewButton"));
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::optional(DuplicateResolution::deleteNew));
    EXPECT_TRUE(gone("duplicateExplanation"));

    // Home closes the screen.
    click(find("homeButton"));
    EXPECT_TRUE(waitUntil([&] { return closed.isFinished(); }));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << qmlWarnings.join('\n').toStdString();
}

} // namespace
} // namespace pq::test
