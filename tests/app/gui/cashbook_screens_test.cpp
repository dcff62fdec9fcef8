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

class CashbookScreensGui : public CashbookFixture, public AppDriver
{
protected:
    void TearDown() override
    {
        close();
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
        ASSERT_TRUE(launch(std::move(services)));
        window->resize(1100, 800);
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
};

TEST_F(CashbookScreensGui, SummaryMonthAndReEditFromAMerchantLink)
{
    seed();
    start();
    window->resize(1400, 900); // every month tab in view
    QFuture<QVariant> closed = router().pushRoute(routes::cashbook);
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
    router().pop();
    EXPECT_TRUE(waitUntil([&] { return closed.isFinished(); }));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

TEST_F(CashbookScreensGui, ReceiptLogListsAYear)
{
    seed();
    start();
    router().pushRoute(routes::receiptLog);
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
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

} // namespace
} // namespace pq::test
