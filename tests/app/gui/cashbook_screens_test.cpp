// The cashbook view, the receipt log and the re-edit screen in their real QML over the fake
// cloud: the Summary and a month, a merchant link into the re-edit screen and back, and a
// year of the log.
#include "gui_fixture.h"

#include "app/features/home/cashbook_fixture.h"
#include "features/home/cashbook_view_controller.h"
#include "features/home/receipt_log_controller.h"
#include "features/home/home_routes.h"
#include "features/processing/reprocess_receipt_controller.h"

namespace pq::test {
namespace {

class CashbookScreensGui : public CashbookFixture
{
protected:
    void TearDown() override
    {
        app.reset();
        container.reset();
        CashbookFixture::TearDown();
    }

    void start()
    {
        container = std::make_unique<ProviderContainer>(ProviderContainer::RetryRule{}, clock, cashbookOverrides(workspace));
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
        window->resize(1100, 800);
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
    template<typename Controller>
    Controller *current()
    {
        auto *page = qobject_cast<RouterPage *>(app->appRouter().router().currentPage());
        return page ? qobject_cast<Controller *>(page->controller()) : nullptr;
    }
    void seed()
    {
        // The rows are written through the app's own repository.
        harness = std::make_unique<ScreenHarness>(cashbookOverrides(workspace), clock);
        ReceiptEntry sale = row("r-sale", {2024, 7, 10}, "Client A", 1250, "Sales", ReceiptType::income);
        sale.taxAmount = 125;
        sale.quantity = "10 Hours";
        ReceiptEntry pipe = row("r-pipe", {2024, 7, 15}, "Harbour Hardware", 45.5, "Supplies");
        pipe.items = {"Copper pipe", "Glue"};
        pipe.taxAmount = 4.55;
        pipe.processedFileId = drive->addFile("15-07-2024 - Harbour Hardware - 45.50.JPG",
                                              drive->addFolder("FY2024-25", processedFolder), "image/jpeg",
                                              receiptJpeg());
        ReceiptEntry fuel = row("r-fuel", {2024, 8, 2}, "Metro Fuel", 80, "Fuel");
        fuel.taxAmount = 8;
        ReceiptEntry refund = row("r-refund", {2024, 9, 1}, "Client B", -5, "Sales", ReceiptType::income);
        appendRows({sale, pipe, fuel, refund, row("r-gone", {2024, 10, 3}, "Old Supplier", 20, "Retired")});
        harness.reset();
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

TEST_F(CashbookScreensGui, SummaryMonthAndReEditFromAMerchantLink)
{
    seed();
    start();
    window->resize(1400, 900); // every month tab in view
    QFuture<QVariant> closed = app->appRouter().router().pushRoute(routes::cashbook);
    ASSERT_TRUE(shown("cashbookViewScreen"));
    ASSERT_TRUE(shown("shareButton"));
    ASSERT_TRUE(shown("summaryIncomeTable"));
    EXPECT_TRUE(shown("taxSummaryTable"));
    EXPECT_EQ(find("summaryNetProfit")->findChild<QQuickItem *>("netProfitAmount")->property("text").toString(),
              "$1099.50");
    click(find("optionsHeader"));
    ASSERT_TRUE(shown("includeTaxSwitch"));
    screenshot("cashbook_summary");

    click(find("tab_July"));
    ASSERT_TRUE(shown("monthExpenseTable"));
    CashbookViewController *view = current<CashbookViewController>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->selectedTab(), "July");
    screenshot("cashbook_month");

    QQuickItem *table = find("monthExpenseTable");
    QList<QQuickItem *> links;
    collect(table, "rowLink_0", links);
    ASSERT_FALSE(links.isEmpty());
    click(links.first());
    ASSERT_TRUE(shown("reprocessReceiptScreen"));
    ReprocessReceiptController *reprocess = current<ReprocessReceiptController>();
    ASSERT_NE(reprocess, nullptr);
    EXPECT_EQ(reprocess->entry().rowId, "r-pipe");
    ASSERT_TRUE(waitUntil([&] { return !reprocess->loading() && reprocess->pageCount() == 1; }));
    ASSERT_TRUE(shown("receiptImage"));
    EXPECT_TRUE(shown("deleteButton"));
    screenshot("reprocess_receipt");

    click(find("backButton"));
    ASSERT_TRUE(shown("cashbookViewScreen"));
    EXPECT_TRUE(waitUntil([&] { return view->yearState() == "loaded"; }));
    EXPECT_EQ(view->selectedTab(), "July");
    app->appRouter().router().pop();
    EXPECT_TRUE(waitUntil([&] { return closed.isFinished(); }));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << qmlWarnings.join('\n').toStdString();
}

TEST_F(CashbookScreensGui, ReceiptLogListsAYear)
{
    seed();
    start();
    app->appRouter().router().pushRoute(routes::receiptLog);
    ASSERT_TRUE(shown("receiptLogScreen"));
    ASSERT_TRUE(shown("year_FY2024-25"));
    screenshot("receipt_log_years");
    click(find("year_FY2024-25"));
    ASSERT_TRUE(shown("receipt_0"));
    EXPECT_EQ(find("screenTitle")->property("text").toString(), "FY2024-25");
    ReceiptLogController *log = current<ReceiptLogController>();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->shownReceipts().size(), 5);
    screenshot("receipt_log_year");
    click(find("backButton"));
    ASSERT_TRUE(shown("year_FY2024-25"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << qmlWarnings.join('\n').toStdString();
}

} // namespace
} // namespace pq::test
