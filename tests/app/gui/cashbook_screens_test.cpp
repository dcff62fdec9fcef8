// The cashbook view, the receipt log and the re-edit screen in their real QML over the fake
// cloud: the Summary and a month, a merchant link into the re-edit screen and back, the
// re-edit screen's rescan progress and failed load, and a year of the log.
#include "gui_fixture.h"
#include "screen_checks.h"

#include "app/features/cashbook/cashbook_fixture.h"
#include "features/cashbook/cashbook_view_controller.h"
#include "features/cashbook/receipt_log_controller.h"
#include "features/home/home_routes.h"
#include "features/processing/ocr_overlay_model.h"
#include "features/reprocess/reprocess_receipt_controller.h"
#include "features/reprocess/reprocess_routes.h"

#include <QSignalSpy>

#include <functional>

namespace pq::test {
namespace {

class CashbookScreensGui : public CashbookFixture, public GraphShellDriver
{
protected:
    void TearDown() override
    {
        closeGraphShell();
        CashbookFixture::TearDown();
    }

    void start()
    {
        launchOverGraph(clock, cashbookOverrides(workspace), QSize(1100, 800));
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
        pipeFile = drive->addFile("15-07-2024 - Harbour Hardware - 45.50.JPG",
                                  drive->addFolder("FY2024-25", processedFolder), "image/jpeg", receiptJpeg());
        pipe.processedFileId = pipeFile;
        ReceiptEntry fuel = row("r-fuel", {2024, 8, 2}, "Metro Fuel", 80, "Fuel");
        fuel.taxAmount = 8;
        ReceiptEntry refund = row("r-refund", {2024, 9, 1}, "Client B", -5, "Sales", ReceiptType::income);
        appendRows({sale, pipe, fuel, refund, row("r-gone", {2024, 10, 3}, "Old Supplier", 20, "Retired")});
        harness.reset();
    }

    // The seeded year on a wide window, then the pipe receipt's re-edit screen from July.
    ReprocessReceiptController *openPipeReEditFromTheCashbook()
    {
        seed();
        start();
        window->resize(1400, 900);
        router().pushRoute(routes::cashbook);
        return shown("tab_July") ? openPipeReEdit() : nullptr;
    }
    // From July's table, the re-edit screen of the pipe receipt with its page read.
    ReprocessReceiptController *openPipeReEdit()
    {
        click(find("tab_July"));
        if (!shown("monthExpenseTable"))
            return nullptr;
        QList<QQuickItem *> links;
        collect(find("monthExpenseTable"), "rowLink_0", links);
        if (links.isEmpty())
            return nullptr;
        click(links.first());
        if (!shown("reprocessReceiptScreen"))
            return nullptr;
        ReprocessReceiptController *reprocess = current<ReprocessReceiptController>();
        if (!reprocess || !waitUntil([&] { return !reprocess->loading() && reprocess->pageCount() == 1; }))
            return nullptr;
        return reprocess;
    }

    // The re-edit screen of a saved row whose filed receipt is this file.
    ReprocessReceiptController *openReEditOn(const QString &name, const QString &mime, const QByteArray &bytes)
    {
        ReceiptEntry entry = row("r-filed", {2025, 1, 21}, "Greenleaf Grocer", 18.15, "Supplies");
        entry.processedFileId = drive->addFile(name, drive->addFolder("FY2024-25", processedFolder), mime, bytes);
        openReprocessReceipt(app->appRouter().screenContext(), entry, "FY2024-25");
        if (!shown("reprocessReceiptScreen"))
            return nullptr;
        return current<ReprocessReceiptController>();
    }
    // Whether that tab's chip lies wholly inside the tab bar's visible width.
    bool chipInView(const QString &tab) const
    {
        QQuickItem *bar = find("cashbookTabBar");
        QQuickItem *chip = bar ? find("tab_" + tab, bar) : nullptr;
        if (!chip || !chip->isVisible() || !bar->isVisible())
            return false;
        const QRectF r = chip->mapRectToItem(bar, QRectF(0, 0, chip->width(), chip->height()));
        return r.left() >= 0 && r.right() <= bar->width();
    }
    void chooseYear(const QString &label)
    {
        QQuickItem *combo = find("yearDropDown");
        ASSERT_NE(combo, nullptr);
        QObject *popup = combo->property("popup").value<QObject *>();
        ASSERT_NE(popup, nullptr);
        click(combo);
        ASSERT_TRUE(waitUntil([&] { return popup->property("opened").toBool(); }));
        // The list's entries, found in the visual tree (the popup lives in the overlay).
        QQuickItem *entry = nullptr;
        const std::function<void(QQuickItem *)> search = [&](QQuickItem *item) {
            if (item != combo && item->isVisible() && item->inherits("QQuickAbstractButton")
                && item->property("text").toString() == label)
                entry = item;
            for (QQuickItem *child : item->childItems())
                search(child);
        };
        ASSERT_TRUE(waitUntil([&] {
            search(window->contentItem());
            return entry != nullptr;
        }));
        click(entry);
        ASSERT_TRUE(waitUntil([&] { return !popup->property("visible").toBool(); }));
    }

    QString pipeFile; // the pipe receipt's filed image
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
    // The tables' headings read on their blue band.
    EXPECT_TRUE(unreadableTexts(window->contentItem()).isEmpty()) << unreadableTexts(window->contentItem()).join("\n").toStdString();

    ASSERT_TRUE(shown("tab_July"));
    click(find("tab_July"));
    ASSERT_TRUE(shown("monthExpenseTable"));
    CashbookViewController *view = current<CashbookViewController>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->selectedTab(), "July");
    // The first and last headings keep clear of the table's edges.
    {
        QQuickItem *table = find("monthExpenseTable");
        QQuickItem *flick = find("horizontalFlickable", table);
        QQuickItem *first = nullptr;
        QQuickItem *last = nullptr;
        const std::function<void(QQuickItem *)> search = [&](QQuickItem *item) {
            const QString text = item->property("text").toString();
            if (item->inherits("QQuickText") && text == "Date" && !first)
                first = item;
            if (item->inherits("QQuickText") && text == "Notes" && !last)
                last = item;
            for (QQuickItem *child : item->childItems())
                search(child);
        };
        search(table);
        ASSERT_TRUE(first && last);
        const double tableRight = flick->property("contentWidth").toDouble();
        const double textLeft = first->mapToItem(flick->property("contentItem").value<QQuickItem *>(),
                                                 QPointF(first->property("leftPadding").toDouble(), 0)).x();
        const double textRight = last->mapToItem(flick->property("contentItem").value<QQuickItem *>(),
                                                 QPointF(last->property("leftPadding").toDouble()
                                                             + last->property("contentWidth").toDouble(), 0)).x();
        EXPECT_GE(textLeft, 4.0);
        EXPECT_LE(textRight, tableRight - 4.0);
    }
    screenshot("cashbook_month");
    // So do the merchant links on the table's rows.
    EXPECT_TRUE(unreadableTexts(window->contentItem()).isEmpty()) << unreadableTexts(window->contentItem()).join("\n").toStdString();

    ReprocessReceiptController *reprocess = openPipeReEdit();
    ASSERT_NE(reprocess, nullptr);
    EXPECT_EQ(reprocess->entry().rowId, "r-pipe");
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

// A window too narrow for all thirteen tabs: the bar opens at "Summary" once the year is read,
// leaves a user who scrolled away alone, and opens at "Summary" again for another year. The
// shape switch always keeps one of its two options.
TEST_F(CashbookScreensGui, NarrowTabBarStartsAtSummaryAndTheShapeSwitchKeepsAChoice)
{
    seed();
    harness = std::make_unique<ScreenHarness>(cashbookOverrides(workspace), clock);
    appendRows({row("r-old", {2023, 8, 1}, "Old Co", 12, "Fuel")});
    harness.reset();
    start();
    resize(700, 900);
    router().pushRoute(routes::cashbook);
    ASSERT_TRUE(shown("summaryIncomeTable"));
    CashbookViewController *view = current<CashbookViewController>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(waitUntil([&] { return chipInView("Summary"); }));
    EXPECT_FALSE(chipInView("July"));
    // The edge arrow sits beside the tabs: none lies under it.
    {
        QQuickItem *tabs = find("cashbookTabBar");
        QQuickItem *leftHint = find("leftHint", tabs);
        QQuickItem *flick = find("horizontalFlickable", tabs);
        ASSERT_TRUE(leftHint && flick && leftHint->property("shown").toBool());
        const QRectF hint = leftHint->mapRectToItem(tabs, QRectF(0, 0, leftHint->width(), leftHint->height()));
        const QRectF viewport = flick->mapRectToItem(tabs, QRectF(0, 0, flick->width(), flick->height()));
        EXPECT_LE(hint.right(), viewport.left() + 0.5);
    }
    screenshot("cashbook_narrow_summary");

    // The user turns the wheel back to the first months and picks July: the bar stays there.
    QQuickItem *bar = find("cashbookTabBar");
    const QPointF overBar = bar->mapToScene(QPointF(bar->width() / 2, bar->height() / 2));
    for (int i = 0; i < 20 && !chipInView("July"); ++i)
        wheelAt(overBar, 120);
    ASSERT_TRUE(chipInView("July"));
    click(find("tab_July", bar));
    ASSERT_TRUE(shown("monthExpenseTable"));
    EXPECT_EQ(view->selectedTab(), "July");
    EXPECT_TRUE(chipInView("July"));
    EXPECT_FALSE(chipInView("Summary"));
    screenshot("cashbook_narrow_month");

    // Another year: back to its Summary, with that tab in view.
    chooseYear("FY2023-24");
    ASSERT_TRUE(waitUntil([&] { return view->shownYear() == "FY2023-24" && view->yearState() == "loaded"; }));
    EXPECT_EQ(view->selectedTab(), "Summary");
    EXPECT_TRUE(waitUntil([&] { return chipInView("Summary"); }));
    EXPECT_FALSE(chipInView("July"));

    // Tapping the chosen shape keeps it chosen; tapping the other one changes the shape.
    click(find("optionsHeader"));
    ASSERT_TRUE(shown("shapeCombined"));
    ASSERT_TRUE(nextFrameDrawn()); // the opened panel laid out
    QQuickItem *combined = find("shapeCombined");
    QQuickItem *separate = find("shapeSeparate");
    const auto checked = [](QQuickItem *button) { return button->property("checked").toBool(); };
    EXPECT_TRUE(checked(combined));
    click(combined);
    EXPECT_TRUE(checked(combined));
    EXPECT_FALSE(checked(separate));
    EXPECT_FALSE(view->separateShape());
    click(separate);
    EXPECT_TRUE(view->separateShape());
    EXPECT_TRUE(checked(separate));
    EXPECT_FALSE(checked(combined));
    click(separate);
    EXPECT_TRUE(view->separateShape());
    EXPECT_TRUE(checked(separate));
    // The buttons still follow the controller after those taps.
    click(combined);
    EXPECT_FALSE(view->separateShape());
    EXPECT_TRUE(checked(combined));
    EXPECT_FALSE(checked(separate));
    screenshot("cashbook_narrow_options");

    // At the narrowest window the app allows, the options, the summary and a month keep every
    // text whole and inside the window (tables scroll sideways).
    ASSERT_GE(window->minimumWidth(), 300);
    resize(window->minimumWidth(), 640);
    ASSERT_TRUE(nextFrameDrawn());
    screenshot("narrow_cashbook_options");
    EXPECT_TRUE(textsOutOfBounds().isEmpty()) << textsOutOfBounds().join(QLatin1Char('\n')).toStdString();
    click(find("optionsHeader"));
    ASSERT_TRUE(waitForGone("shapeCombined"));
    ASSERT_TRUE(nextFrameDrawn());
    screenshot("narrow_cashbook_summary");
    EXPECT_TRUE(textsOutOfBounds().isEmpty()) << textsOutOfBounds().join(QLatin1Char('\n')).toStdString();
    view->selectTab("August");
    ASSERT_TRUE(shown("monthExpenseTable"));
    ASSERT_TRUE(nextFrameDrawn());
    screenshot("narrow_cashbook_month");
    EXPECT_TRUE(textsOutOfBounds().isEmpty()) << textsOutOfBounds().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// The mouse wheel over a table that fits its width scrolls the page; over a table wider than
// the window it scrolls that table sideways and leaves the page where it is.
TEST_F(CashbookScreensGui, MouseWheelScrollsThePageOverTablesThatFit)
{
    seed();
    start();
    resize(1100, 520);
    router().pushRoute(routes::cashbook);
    ASSERT_TRUE(shown("summaryIncomeTable"));
    ASSERT_TRUE(nextFrameDrawn());
    QQuickItem *body = find("cashbookBody");
    ASSERT_GT(body->property("contentHeight").toDouble(), body->height());
    const auto pageY = [&] { return body->property("contentY").toDouble(); };
    const auto sideways = [&](QQuickItem *table) { return find("horizontalFlickable", table)->property("contentX").toDouble(); };

    QQuickItem *income = find("summaryIncomeTable");
    ASSERT_LT(find("horizontalFlickable", income)->property("contentWidth").toDouble(), income->width());
    const QPointF overIncome = income->mapToScene(QPointF(income->width() / 2, 20));
    ASSERT_LT(overIncome.y(), window->height());
    wheelAt(overIncome, -120);
    EXPECT_TRUE(waitUntil([&] { return pageY() > 0; }));

    // A narrow window: the tax table no longer fits, and the wheel over it moves only the table.
    resize(420, 520);
    ASSERT_TRUE(nextFrameDrawn());
    QQuickItem *tax = find("taxSummaryTable");
    reveal(tax);
    ASSERT_TRUE(nextFrameDrawn());
    ASSERT_GT(find("horizontalFlickable", tax)->property("contentWidth").toDouble(),
              find("horizontalFlickable", tax)->width());
    const double before = pageY();
    wheelAt(tax->mapToScene(QPointF(tax->width() / 2, tax->height() / 2)), -120);
    EXPECT_GT(sideways(tax), 0.0);
    EXPECT_EQ(pageY(), before);
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// The filed receipt on the re-edit screen zooms with Control and the wheel, pans by dragging,
// and a tap on a box of the zoomed page still fills its field.
TEST_F(CashbookScreensGui, ReEditImageZoomsPansAndTakesATappedBox)
{
    ReprocessReceiptController *reprocess = openPipeReEditFromTheCashbook();
    ASSERT_NE(reprocess, nullptr);
    ASSERT_TRUE(shown("overlayBox_date"));
    ASSERT_TRUE(shown("ocrOverlay"));
    auto *transform = qobject_cast<OverlayTransform *>(find("ocrOverlay")->property("transformState").value<QObject *>());
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(transform->scale(), 1.0);

    const auto centreOf = [](QQuickItem *item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)); };
    const QPointF dateBefore = centreOf(find("overlayBox_date"));
    wheelAt(dateBefore, 120, Qt::ControlModifier);
    EXPECT_GT(transform->scale(), 1.5);
    // Zoomed about the pointer: the box stays under it, and is drawn larger.
    EXPECT_NEAR(centreOf(find("overlayBox_date")).y(), dateBefore.y(), 2.0);

    EXPECT_EQ(reprocess->draft().date.text(), "15/07/2024");
    click(find("overlayBox_date"));
    EXPECT_EQ(reprocess->draft().date.text(), "03/03/2025");

    const QPointF panBefore(transform->translateX(), transform->translateY());
    QQuickItem *overlay = find("ocrOverlay");
    const QPointF middle = centreOf(overlay);
    drag(middle, middle + QPointF(60, 40));
    EXPECT_NEAR(transform->translateX() - panBefore.x(), 60, 6);
    EXPECT_NEAR(transform->translateY() - panBefore.y(), 40, 6);
    // A drag is not a tap.
    EXPECT_EQ(reprocess->draft().date.text(), "03/03/2025");
    screenshot("reprocess_receipt_zoomed");
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// Saving a re-edit from the real QML: the form's progress and "Saved" dialogs, then back to the
// month, which now shows the row as saved again under a new row id.
TEST_F(CashbookScreensGui, ReEditSavesThroughTheFormsDialogsAndReturnsToTheMonth)
{
    ReprocessReceiptController *reprocess = openPipeReEditFromTheCashbook();
    ASSERT_NE(reprocess, nullptr);
    reprocess->draft().merchant.setText("Harbour Hardware Ltd");
    ASSERT_TRUE(shown("saveReceiptButton"));
    ASSERT_TRUE(scrolledToEndShows(find("formScroll"), find("saveReceiptButton")));
    // The form may still grow below the view: the button is scrolled back to, as a user does.
    clickInForm("saveReceiptButton");
    ASSERT_TRUE(shown("continueButton", std::chrono::seconds(30)));
    screenshot("reprocess_saved");
    click("continueButton");

    ASSERT_TRUE(shown("cashbookViewScreen"));
    CashbookViewController *view = current<CashbookViewController>();
    ASSERT_NE(view, nullptr);
    // The month is read again: the saved row is there under a new id, the old row is gone.
    const auto merchantRows = [&](const QString &rowId, const QString &merchant) {
        int found = 0;
        if (view->yearData())
            for (const ReceiptEntry &e : view->yearData()->entries)
                found += (rowId.isEmpty() || e.rowId == rowId) && (merchant.isEmpty() || e.merchant == merchant);
        return found;
    };
    ASSERT_TRUE(waitUntil([&] { return merchantRows({}, "Harbour Hardware Ltd") == 1; }));
    EXPECT_EQ(merchantRows("r-pipe", {}), 0);
    EXPECT_EQ(view->selectedTab(), "July");
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// A two-page PDF's rescan names the page being read over a bar filled to it; the dialog closes
// when the rescan ends.
TEST_F(CashbookScreensGui, ReEditRescanOfAPdfShowsThePageOverABar)
{
    start();
    ReprocessReceiptController *reprocess = openReEditOn("21-01-2025 - Greenleaf Grocer - 18.15.pdf", "application/pdf",
                                                         writeReceiptPdf(greenleafPdfPages(), "DejaVu Sans"));
    ASSERT_NE(reprocess, nullptr);
    // Both pages are rendered (and rendered again for the rescan) at full size: the waits last
    // as long as the machine's load makes that work.
    ASSERT_TRUE(waitUntil([&] { return reprocess->pageCount() == 2 && !reprocess->overlayItemsByPage().isEmpty(); },
                          untilDone));
    ASSERT_TRUE(shown("pageSelector"));

    // Each page's reading waits for its gate.
    ocrGate = std::make_shared<QPromise<void>>();
    ocrGate->start();
    click("rescanButton");
    ASSERT_TRUE(showsText("rescanPageText", "Reading page 1 of 2\u2026", untilDone));
    EXPECT_DOUBLE_EQ(find("rescanProgressBar")->property("value").toDouble(), 0.5);
    EXPECT_TRUE(findAll("rescanProgressText").isEmpty()); // no spinner row for several pages
    screenshot("reprocess_rescan_dialog");

    std::shared_ptr<QPromise<void>> firstPage = std::exchange(ocrGate, std::make_shared<QPromise<void>>());
    ocrGate->start();
    firstPage->finish();
    ASSERT_TRUE(showsText("rescanPageText", "Reading page 2 of 2\u2026", untilDone));
    EXPECT_DOUBLE_EQ(find("rescanProgressBar")->property("value").toDouble(), 1.0);
    ocrGate->finish();
    ocrGate.reset();
    EXPECT_TRUE(waitForGone("rescanPageText", untilDone));
    EXPECT_FALSE(reprocess->rescanning());
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// Reading the text failed after the page was decoded: with the retry cancelled, the pane shows
// the "Load receipt" banner alone, not the page behind it.
TEST_F(CashbookScreensGui, ReEditTextFailureShowsTheBannerNotThePage)
{
    start();
    ocrFailure = "The text recognition program stopped.";
    ReprocessReceiptController *reprocess = openReEditOn("21-01-2025 - Greenleaf Grocer - 18.15.JPG", "image/jpeg",
                                                         receiptJpeg());
    ASSERT_NE(reprocess, nullptr);
    click("cancelButton");
    ASSERT_TRUE(waitForGone("errorRetryDialog"));
    ASSERT_TRUE(shown("loadErrorBanner"));
    EXPECT_EQ(reprocess->pageCount(), 1);
    EXPECT_TRUE(findAll("ocrOverlay").isEmpty());
    EXPECT_TRUE(findAll("receiptImage").isEmpty());
    screenshot("reprocess_load_error");
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// The Google session ends while the app runs: the receipt's image cannot be read, and both the
// retry dialog and the banner left after it say to sign in again rather than "Something went wrong.".
TEST_F(CashbookScreensGui, AnEndedSessionIsSaidWhenTheReceiptCannotLoad)
{
    seed();
    cloud.server().addFault("GET", "/drive/v3/files/" + pipeFile, fake::Fault{fake::Fault::Kind::Status, 401}, -1);
    start();
    window->resize(1400, 900);
    router().pushRoute(routes::cashbook);
    ASSERT_TRUE(shown("tab_July"));
    click(find("tab_July"));
    ASSERT_TRUE(shown("monthExpenseTable"));
    QList<QQuickItem *> links;
    collect(find("monthExpenseTable"), "rowLink_0", links);
    ASSERT_FALSE(links.isEmpty());
    click(links.first());
    ASSERT_TRUE(shown("reprocessReceiptScreen"));

    const QString signedOut = QString::fromUtf8("Your sign-in has expired \u2014 sign out and sign in again.");
    ASSERT_TRUE(shown("errorRetryDialog"));
    EXPECT_EQ(text("dialogTitle"), "Load receipt failed");
    EXPECT_EQ(textOf(find("errorBannerMessage", find("errorRetryDialog"))), signedOut);
    screenshot("reprocess_load_signed_out_dialog");
    click("cancelButton");
    ASSERT_TRUE(waitForGone("errorRetryDialog"));
    ASSERT_TRUE(shown("loadErrorBanner"));
    EXPECT_EQ(textOf(find("errorBannerMessage", find("loadErrorBanner"))), signedOut);
    screenshot("reprocess_load_signed_out");
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// A year the cloud refuses to read says why after the screen's own prefix, offers Retry and the
// full report, and Retry reads the year again.
TEST_F(CashbookScreensGui, ARefusedYearSaysWhyAndRetryReadsItAgain)
{
    seed();
    cloud.server().addFault("GET", "FY2024-25", fake::Fault{fake::Fault::Kind::Status, 401}, 1);
    start();
    router().pushRoute(routes::cashbook);
    ASSERT_TRUE(shown("yearError"));
    EXPECT_EQ(text("yearError"),
              QString::fromUtf8("Could not load FY2024-25: Your sign-in has expired \u2014 sign out and sign in again."));
    ASSERT_TRUE(shown("retryLoadButton"));
    EXPECT_TRUE(shown("copyDetailsButton"));
    ASSERT_TRUE(atRest());
    screenshot("cashbook_year_refused");
    EXPECT_TRUE(textsOutOfBounds().isEmpty()) << textsOutOfBounds().join(QLatin1Char('\n')).toStdString();
    click("retryLoadButton");
    ASSERT_TRUE(shown("summaryIncomeTable"));
    EXPECT_FALSE(find("yearError")->isVisible());
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

TEST_F(CashbookScreensGui, ReceiptLogListsAYear)
{
    seed();
    start();
    router().pushRoute(routes::receiptLog);
    ASSERT_TRUE(shown("receiptLogScreen"));
    ASSERT_TRUE(shown("year_FY2024-25"));
    const QImage years = screenshot("receipt_log_years");
    // The folder glyph before each year is drawn by a colour font, not shown as an empty box.
    EXPECT_TRUE(firstGlyphDrawnInColour(years, textStartingWith(find("year_FY2024-25"), QStringLiteral("📁"))));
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
