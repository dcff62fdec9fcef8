// The demo without an account, in the real app over the real provider graph: started with
// --demo, signed out, with the fake cloud behind the real Drive, Sheets and backend clients,
// whose journal must stay empty through the whole run.
#include "cloud_shell_fixture.h"
#include "screen_checks.h"

#include "core/number_text.h"
#include "features/demo/demo_screen_controller.h"
#include "services/demo/demo_receipt_assets.h"
#include "ui/app_theme.h"

#include <QTemporaryDir>

namespace pq::test {
namespace {

using namespace std::chrono_literals;

class DemoScreenGui : public CloudShellFixture
{
protected:
    DemoScreenController *demo() { return current<DemoScreenController>(); }
    DemoReceiptForm *form() { return demo() ? demo()->form() : nullptr; }
    bool savedChecked = false;
    bool formReady()
    {
        return waitUntil([&] { return form() && !form()->loading(); }, 60s);
    }
    // Completes what a sample leaves open, then saves through the form's own button and dialogs.
    void saveThroughTheForm()
    {
        ASSERT_TRUE(formReady());
        if (form()->merchant().isEmpty())
            form()->setMerchant(QStringLiteral("Corner Nursery"));
        form()->setItems(form()->itemChips().value(0, QStringLiteral("Seedlings")));
        if (!form()->isIncome())
            form()->chooseCategory(QStringLiteral("Garden Supplies"));
        clickInForm(QStringLiteral("demoSaveButton"));
        ASSERT_EQ(form()->saveStep(), 0) << form()->missingFieldsShown() << " "
                                         << QStringList(form()->errors().keys()).join(u',').toStdString();
        QPointer<DemoReceiptForm> saving = form(); // gone after the fourth receipt
        ASSERT_TRUE(shown(QStringLiteral("demoSaveSteps")));
        clock.advance(4 * DemoReceiptForm::saveStepTime);
        ASSERT_TRUE(waitForGone(QStringLiteral("demoSaveSteps")));
        ASSERT_TRUE(shown(QStringLiteral("demoSavedContinue")));
        if (!savedChecked) {
            expectWholeAtBothWidths(QStringLiteral("demo-saved"));
            savedChecked = true;
        }
        click(QStringLiteral("demoSavedContinue"));
        ASSERT_TRUE(waitUntil([&] { return !saving || !saving->savedShown(); }));
        ASSERT_TRUE(waitForGone(QStringLiteral("demoSavedText")));
        clock.advance(DemoReceiptForm::minimumLoadTime);
    }

    // The screen as it is, then at the narrowest window the app allows, keeps every text whole
    // and inside the window; the window is then put back as it was.
    void expectWholeAtBothWidths(const QString &name)
    {
        const QSize normal = window->size();
        ASSERT_TRUE(waitUntil([&] { return popupsStill(window->contentItem()); }));
        ASSERT_TRUE(nextFrameDrawn());
        screenshot(name);
        EXPECT_TRUE(textsOutOfBounds().isEmpty()) << name.toStdString() << ":\n"
                                                  << textsOutOfBounds().join(QLatin1Char('\n')).toStdString();
        ASSERT_GE(window->minimumWidth(), 300);
        resize(window->minimumWidth(), 640);
        ASSERT_TRUE(nextFrameDrawn());
        screenshot(QStringLiteral("narrow_") + name);
        EXPECT_TRUE(textsOutOfBounds().isEmpty()) << "narrow " << name.toStdString() << ":\n"
                                                  << textsOutOfBounds().join(QLatin1Char('\n')).toStdString();
        resize(normal.width(), normal.height());
        ASSERT_TRUE(nextFrameDrawn());
    }
};

TEST_F(DemoScreenGui, FourReceiptsOneByOwnPhotoThenResultsAndStartOverWithoutARequest)
{
    signOut();
    shellArguments = {QStringLiteral("Plumquill"), QStringLiteral("--demo")};
    startShell();
    cloud.server().clearJournal();
    EXPECT_EQ(router().location(), QStringLiteral("/demo"));
    ASSERT_TRUE(shown(QStringLiteral("welcomeText")));
    EXPECT_TRUE(text(QStringLiteral("welcomeText")).endsWith(QStringLiteral("nothing you enter here is saved.")));
    expectWholeAtBothWidths(QStringLiteral("demo-welcome"));
    click(QStringLiteral("welcomeGo"));
    ASSERT_TRUE(waitForGone(QStringLiteral("welcomeText")));

    clock.advance(DemoReceiptForm::minimumLoadTime);
    ASSERT_TRUE(formReady());
    EXPECT_TRUE(shown(QStringLiteral("demoOverlay")));
    expectWholeAtBothWidths(QStringLiteral("demo-entry"));
    // Side by side, the photo's frame is taller than most receipts: what shows of it is light
    // as the page, not the app bar's navy. No text sits on it, so its pixels are what is checked,
    // with the photo taken off for the look (how much of the frame a sample leaves bare varies).
    {
        QQuickItem *overlay = find(QStringLiteral("demoOverlay"));
        overlay->setVisible(false);
        ASSERT_TRUE(nextFrameDrawn());
        const QImage shown = window->grabWindow();
        overlay->setVisible(true);
        const double ratio = shown.devicePixelRatio();
        const QRectF inside = sceneRect(overlay->parentItem()).adjusted(2, 2, -2, -2);
        const QRect frame = QRectF(inside.topLeft() * ratio, inside.size() * ratio).toAlignedRect().intersected(shown.rect());
        ASSERT_GT(frame.height(), 100);
        const QColor navy = AppTheme::blue().appBarBackground;
        int navyPixels = 0;
        for (int y = frame.top(); y <= frame.bottom(); ++y)
            for (int x = frame.left(); x <= frame.right(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                navyPixels += std::abs(c.red() - navy.red()) <= 8 && std::abs(c.green() - navy.green()) <= 8
                              && std::abs(c.blue() - navy.blue()) <= 8;
            }
        EXPECT_EQ(navyPixels, 0) << "of " << frame.width() * frame.height();
    }

    // Three samples: expense, income, expense.
    for (int i = 0; i < 3; ++i)
        saveThroughTheForm();
    ASSERT_EQ(demo()->receiptCount(), 3);

    // The fourth from a picture of the visitor's own, read by the local tesseract.
    QTemporaryDir dir;
    const SampleReceipt &printed = sampleReceipts().at(12); // an invoice of 210.00
    const QDate today = clock.now().date();
    DemoReceiptAssets paper(today);
    const QString photo = dir.filePath(QStringLiteral("my-receipt.png"));
    {
        QFile out(photo);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(paper.read(printed.assetPath));
    }
    demo()->importPhoto(QUrl::fromLocalFile(photo));
    ASSERT_TRUE(formReady());
    ASSERT_TRUE(shown(QStringLiteral("demoPhotoContinue")));
    expectWholeAtBothWidths(QStringLiteral("demo-own-photo"));
    EXPECT_EQ(form()->amount(), QStringLiteral("210.00"));
    EXPECT_EQ(form()->date(), DemoReceiptAssets::dateText(paper.dateOf(printed)));
    EXPECT_TRUE(form()->isIncome());
    click(QStringLiteral("demoPhotoContinue"));
    ASSERT_TRUE(waitForGone(QStringLiteral("demoPhotoContinue")));
    form()->setMerchant(QStringLiteral("L. & P. Haddon"));
    saveThroughTheForm();

    ASSERT_EQ(demo()->receiptCount(), 4);
    ASSERT_TRUE(shown(QStringLiteral("maximumCard")));
    EXPECT_FALSE(find(QStringLiteral("skipReceiptButton"))->isVisible());
    expectWholeAtBothWidths(QStringLiteral("demo-maximum"));

    clickInForm(QStringLiteral("finishButton"));
    ASSERT_TRUE(shown(QStringLiteral("resultsStage")));
    double net = 0;
    for (const DemoReceipt &r : demo()->receipts()) {
        EXPECT_EQ(r.date.month(), today.month());
        net += r.type == DemoReceiptType::income ? r.amount : -r.amount;
    }
    EXPECT_EQ(demo()->summary().value("netProfit").toString(), formatMoney(net));
    expectWholeAtBothWidths(QStringLiteral("demo-results-summary"));
    demo()->selectTab(QLocale::c().standaloneMonthName(today.month()));
    EXPECT_EQ(demo()->month().value("netProfit").toString(), formatMoney(net));
    reveal(find(QStringLiteral("demoMonthContent")));
    expectWholeAtBothWidths(QStringLiteral("demo-results-month"));

    clickInForm(QStringLiteral("startOverButton"));
    EXPECT_EQ(demo()->receiptCount(), 0);
    EXPECT_EQ(demo()->remainingSampleCount(), 17);
    EXPECT_FALSE(demo()->showingResults());
    clock.advance(DemoReceiptForm::minimumLoadTime);
    EXPECT_TRUE(formReady());

    // Not one request reached Drive, Sheets, the backend or anything else behind them.
    QStringList requests;
    for (const fake::FakeRequest &r : cloud.server().journal())
        requests << QString::fromLatin1(r.method) + u' ' + r.path;
    EXPECT_TRUE(requests.isEmpty()) << requests.join(u'\n').toStdString();
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

TEST_F(DemoScreenGui, SignInOffersTheDemo)
{
    signOut();
    startShell();
    ASSERT_TRUE(runUntil(QStringLiteral("/sign-in"), milliseconds(5000)));
    click(QStringLiteral("tryDemoButton"));
    ASSERT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/demo"); }));
    ASSERT_TRUE(shown(QStringLiteral("demoScreen")));
    click(QStringLiteral("welcomeGo"));
    ASSERT_TRUE(waitForGone(QStringLiteral("welcomeText")));
    click(QStringLiteral("signUpButton"));
    ASSERT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/sign-in"); }));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

} // namespace
} // namespace pq::test
