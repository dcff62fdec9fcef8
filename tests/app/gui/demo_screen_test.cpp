// The demo without an account, in the real app over the real provider graph: started with
// --demo, signed out, with the fake cloud behind the real Drive, Sheets and backend clients,
// whose journal must stay empty through the whole run.
#include "cloud_shell_fixture.h"
#include "screen_checks.h"

#include "core/number_text.h"
#include "features/demo/demo_screen_controller.h"
#include "features/onboarding/onboarding_controller.h"
#include "features/onboarding/onboarding_demo_stages.h"
#include "services/demo/demo_receipt_assets.h"
#include "ui/app_theme.h"

#include <QPainter>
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
        ASSERT_TRUE(shown(QStringLiteral("saveProgressDialog")));
        clock.advance(4 * DemoReceiptForm::saveStepTime);
        ASSERT_TRUE(waitForGone(QStringLiteral("saveProgressDialog")));
        ASSERT_TRUE(shown(QStringLiteral("continueButton")));
        if (!savedChecked) {
            expectWholeAtBothWidths(QStringLiteral("demo-saved"));
            savedChecked = true;
        }
        click(QStringLiteral("continueButton"));
        ASSERT_TRUE(waitUntil([&] { return !saving || !saving->savedShown(); }));
        ASSERT_TRUE(waitForGone(QStringLiteral("saveConfirmationDialog")));
        clock.advance(DemoReceiptForm::minimumLoadTime);
    }

    // A photo of a printed receipt lying on a dark table, written as a JPEG file; where the
    // receipt lies in it.
    static QRect photographOnATable(const QImage &receipt, const QString &file)
    {
        const QRect onTable(200, 150, receipt.width(), receipt.height());
        QImage table(receipt.width() + 400, receipt.height() + 300, QImage::Format_RGB32);
        table.fill(qRgb(40, 36, 30));
        QPainter painter(&table);
        painter.drawImage(onTable.topLeft(), receipt);
        painter.end();
        EXPECT_TRUE(table.save(file, "JPEG", 90));
        return onTable;
    }
    // The crop page of an own photo, once "Preparing photo…" has closed: Done, back to the form.
    void cropWithDone()
    {
        ASSERT_TRUE(shown(QStringLiteral("cropScreen"), 60s));
        QObject *preparing = popup(QStringLiteral("demoPreparingDialog"));
        ASSERT_NE(preparing, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !preparing->property("visible").toBool(); }));
        click(QStringLiteral("cropDoneButton"));
        ASSERT_TRUE(waitForGone(QStringLiteral("cropScreen")));
    }

    // The screen as it is, then at the narrowest window the app allows, keeps every text whole
    // and inside the window; the window is then put back as it was.
    void expectWholeAtBothWidths(const QString &name)
    {
        const QSize normal = window->size();
        ASSERT_TRUE(atRest());
        screenshot(name);
        // One look, reported as it was seen: a second look could find a fault gone.
        const QStringList wide = textsOutOfBounds();
        EXPECT_TRUE(wide.isEmpty()) << name.toStdString() << ":\n" << wide.join(QLatin1Char('\n')).toStdString();
        ASSERT_GE(window->minimumWidth(), 300);
        resize(window->minimumWidth(), 640);
        ASSERT_TRUE(atRest());
        screenshot(QStringLiteral("narrow_") + name);
        const QStringList narrow = textsOutOfBounds();
        EXPECT_TRUE(narrow.isEmpty()) << "narrow " << name.toStdString() << ":\n"
                                      << narrow.join(QLatin1Char('\n')).toStdString();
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
    // The form's coloured labels read on its light cards.
    EXPECT_TRUE(unreadableTexts(window->contentItem()).isEmpty()) << unreadableTexts(window->contentItem()).join("\n").toStdString();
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
    const QString photo = dir.filePath(QStringLiteral("my-receipt.jpg"));
    photographOnATable(QImage::fromData(paper.read(printed.assetPath)), photo);
    demo()->importPhoto(QUrl::fromLocalFile(photo));
    cropWithDone();
    ASSERT_TRUE(formReady());
    ASSERT_TRUE(shown(QStringLiteral("demoPhotoContinue")));
    expectWholeAtBothWidths(QStringLiteral("demo-own-photo"));
    EXPECT_EQ(form()->amount(), QStringLiteral("210.00"));
    EXPECT_EQ(form()->date(), DemoReceiptAssets::dateText(paper.dateOf(printed)));
    // A photo of one's own is taken as an expense, whatever sample it stands in for.
    EXPECT_FALSE(form()->isIncome());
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
    // The hint over the tables and their headings read on the page and on the headings' band.
    EXPECT_TRUE(unreadableTexts(window->contentItem()).isEmpty()) << unreadableTexts(window->contentItem()).join("\n").toStdString();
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

// The entry stage's import and scan buttons glow (not under reduced motion); side by side the
// image reaches down to 16 px above the window's bottom, also after the window grows or
// narrows; after "Missing or invalid fields" the first bad card scrolls to 8 % of the visible
// height; and the loading and loaded views cross-fade (not under reduced motion).
class DemoEntryLayoutGui : public DemoScreenGui, public ::testing::WithParamInterface<bool>
{
};

TEST_P(DemoEntryLayoutGui, GlowPaneHeightAndScrollToTheFirstBadCard)
{
    const bool reducedMotion = GetParam();
    signOut();
    shellArguments = {QStringLiteral("Plumquill"), QStringLiteral("--demo")};
    startShell({}, reducedMotion);
    ASSERT_TRUE(shown(QStringLiteral("welcomeGo")));
    click(QStringLiteral("welcomeGo"));
    ASSERT_TRUE(waitForGone(QStringLiteral("welcomeText")));
    clock.advance(DemoReceiptForm::minimumLoadTime);
    ASSERT_TRUE(formReady());
    ASSERT_TRUE(shown(QStringLiteral("demoOverlay")));

    // The glow.
    // (The scan button shows only where there is a camera.)
    for (const char *name : {"importGlow", "scanGlow"}) {
        if (QLatin1String(name) == QLatin1String("scanGlow") && !demo()->hasCamera())
            continue;
        QQuickItem *button = find(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        QQuickItem *halo = find(QStringLiteral("glowHalo"), button);
        ASSERT_NE(halo, nullptr) << name;
        EXPECT_EQ(halo->isVisible(), !reducedMotion) << name;
        if (!reducedMotion) {
            const double first = button->property("glow").toDouble();
            EXPECT_TRUE(waitUntil([&] { return std::abs(button->property("glow").toDouble() - first) > 0.05; })) << name;
        }
    }
    EXPECT_EQ(find(QStringLiteral("importButton"))->property("iconName").toString(), QStringLiteral("upload"));

    // The pane's height.
    ASSERT_TRUE(demo()->sideBySide());
    const auto paneFits = [&] {
        QQuickItem *row = find(QStringLiteral("demoLoaded"));
        QQuickItem *panel = find(QStringLiteral("demoImagePanel"));
        const double wanted = std::clamp(window->height() - sceneRect(row).top() - 16, 300.0, 2000.0) - 32;
        return std::abs(panel->height() - wanted) <= 1.5;
    };
    EXPECT_TRUE(waitUntil(paneFits));
    resize(window->width(), window->height() + 200);
    EXPECT_TRUE(waitUntil(paneFits));
    // Narrower, still side by side: the texts above the form rewrap and move the row.
    const double rowTop = sceneRect(find(QStringLiteral("demoLoaded"))).top();
    resize(int(DemoScreenController::sideBySideWidth) + 20, window->height());
    ASSERT_TRUE(demo()->sideBySide());
    EXPECT_TRUE(waitUntil([&] { return sceneRect(find(QStringLiteral("demoLoaded"))).top() != rowTop; }));
    EXPECT_TRUE(waitUntil(paneFits));
    ASSERT_TRUE(nextFrameDrawn());
    screenshot(reducedMotion ? QStringLiteral("demo-entry-tall-reduced") : QStringLiteral("demo-entry-tall"));

    // The first bad card comes into view.
    QQuickItem *body = find(QStringLiteral("demoBody"));
    form()->setMerchant(QString());
    clickInForm(QStringLiteral("demoSaveButton"));
    ASSERT_TRUE(waitUntil([&] { return form()->missingFieldsShown(); }));
    ASSERT_TRUE(shown(QStringLiteral("demoMissingOk")));
    body->setProperty("contentY", body->property("contentHeight").toDouble() - body->height());
    click(QStringLiteral("demoMissingOk"));
    QQuickItem *card = find(QStringLiteral("section:merchant"), find(QStringLiteral("demoForm")));
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(waitUntil([&] {
        return std::abs(sceneRect(card).top() - sceneRect(body).top() - 0.08 * body->height()) <= 1.5;
    })) << sceneRect(card).top() << " in " << sceneRect(body).top() << "+" << body->height();

    // Skip: the form and "Reading receipt…" cross-fade, one fading out over the other fading in,
    // and back once the next sample is read; at once under reduced motion.
    QQuickItem *loadingView = find(QStringLiteral("demoFormLoading"));
    QQuickItem *loadedView = find(QStringLiteral("demoFormLoaded"));
    ASSERT_TRUE(loadingView && loadedView);
    const auto crossFading = [&](QQuickItem *leaving, QQuickItem *coming) {
        return leaving->isVisible() && coming->isVisible() && leaving->opacity() < 1 && coming->opacity() > 0
               && coming->opacity() < 1;
    };
    const auto settled = [&](QQuickItem *gone, QQuickItem *shownView) {
        return !gone->isVisible() && shownView->isVisible() && shownView->opacity() == 1;
    };
    ASSERT_TRUE(waitForGone(QStringLiteral("demoMissingOk")));
    click(QStringLiteral("skipReceiptButton"));
    ASSERT_TRUE(form()->loading());
    if (reducedMotion) {
        EXPECT_TRUE(settled(loadedView, loadingView));
    } else {
        EXPECT_TRUE(waitUntil([&] { return crossFading(loadedView, loadingView); }));
        EXPECT_TRUE(waitUntil([&] { return settled(loadedView, loadingView); }));
    }
    clock.advance(DemoReceiptForm::minimumLoadTime);
    ASSERT_TRUE(formReady());
    if (reducedMotion) {
        EXPECT_TRUE(settled(loadingView, loadedView));
    } else {
        EXPECT_TRUE(waitUntil([&] { return crossFading(loadingView, loadedView); }));
        EXPECT_TRUE(waitUntil([&] { return settled(loadingView, loadedView); }));
    }
    EXPECT_TRUE(shown(QStringLiteral("demoOverlay")));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

INSTANTIATE_TEST_SUITE_P(Motion, DemoEntryLayoutGui, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Reduced" : "Animated"; });

// Both ways a new user reaches the demo form, by clicking, in a window of the app's usual size
// with animations on: one example receipt saved through the form, then its results.
struct WayIn
{
    const char *name;
    bool signedIn;               // the wizard's demo needs an account; the sign-in screen's none
    const char *firstLocation;   // where the app lands
    const char *entryButton;     // what the user presses there
    const char *finishButton;    // what leads from the receipt to its results
    const char *results;         // the results shown then
};

class DemoWayInGui : public DemoScreenGui, public ::testing::WithParamInterface<WayIn>
{
protected:
    DemoReceiptForm *entryForm()
    {
        if (GetParam().signedIn) {
            QQuickItem *screen = find(QStringLiteral("onboardingScreen"));
            auto *wizard = screen ? screen->property("controller").value<OnboardingController *>() : nullptr;
            return wizard && wizard->demo() ? wizard->demo()->form() : nullptr;
        }
        return form();
    }
};

TEST_P(DemoWayInGui, OneReceiptReachesItsResults)
{
    const WayIn way = GetParam();
    if (way.signedIn) {
        signIn();
        startShell({backendFunctionsOverride()}, false);
    } else {
        signOut();
        startShell({}, false);
    }
    ASSERT_TRUE(runUntil(QString::fromLatin1(way.firstLocation), milliseconds(10000))) << router().location().toStdString();
    click(QString::fromLatin1(way.entryButton));
    if (!way.signedIn) {
        ASSERT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/demo"); }));
        ASSERT_TRUE(shown(QStringLiteral("welcomeGo")));
        click(QStringLiteral("welcomeGo"));
        ASSERT_TRUE(waitForGone(QStringLiteral("welcomeText")));
    }
    clock.advance(DemoReceiptForm::minimumLoadTime);
    ASSERT_TRUE(waitUntil([&] { return entryForm() && !entryForm()->loading(); }, 60s));
    ASSERT_TRUE(shown(QStringLiteral("demoOverlay")));
    ASSERT_TRUE(waitForGone(QStringLiteral("demoFormLoading"))); // the cross-fade is over
    ASSERT_TRUE(nextFrameDrawn());
    screenshot(QStringLiteral("demo-way-in-") + QString::fromLatin1(way.name));

    DemoReceiptForm *entered = entryForm();
    if (entered->merchant().isEmpty())
        entered->setMerchant(QStringLiteral("Corner Nursery"));
    entered->setItems(entered->itemChips().value(0, QStringLiteral("Seedlings")));
    if (!entered->isIncome())
        entered->chooseCategory(QStringLiteral("Garden Supplies"));
    clickInForm(QStringLiteral("demoSaveButton"));
    ASSERT_TRUE(shown(QStringLiteral("saveProgressDialog")));
    clock.advance(4 * DemoReceiptForm::saveStepTime);
    ASSERT_TRUE(shown(QStringLiteral("continueButton")));
    click(QStringLiteral("continueButton"));
    ASSERT_TRUE(waitForGone(QStringLiteral("continueButton")));
    clock.advance(DemoReceiptForm::minimumLoadTime);
    ASSERT_TRUE(waitUntil([&] { return entryForm() && !entryForm()->loading(); }, 60s));
    ASSERT_TRUE(nextFrameDrawn());

    QQuickItem *finish = find(QString::fromLatin1(way.finishButton));
    ASSERT_NE(finish, nullptr);
    ASSERT_TRUE(waitUntil([&] { return finish->isEnabled(); }));
    // The button sits at the end of the page, which grows as the next sample comes in.
    ASSERT_TRUE(scrolledToEndShows(find(way.signedIn ? QStringLiteral("demoEntryBody") : QStringLiteral("demoBody")), finish));
    click(finish);
    ASSERT_TRUE(shown(QString::fromLatin1(way.results), 60s));
    ASSERT_TRUE(nextFrameDrawn());
    screenshot(QStringLiteral("demo-way-in-") + QString::fromLatin1(way.name) + QStringLiteral("-results"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DemoWayInGui,
    ::testing::Values(WayIn{"signIn", false, "/sign-in", "tryDemoButton", "finishButton", "resultsStage"},
                      WayIn{"wizard", true, "/onboarding", "demoStartButton", "seeDashboardButton", "demoCashbookView"}),
    [](const ::testing::TestParamInfo<WayIn> &info) { return std::string(info.param.name); });

// From the sign-in screen as a new visitor: a picture of a receipt lying on a table, chosen in
// the import dialog, is cropped on the crop page (which starts from the receipt's own edges)
// before it is read; after Done the form shows the cropped receipt and what it reads.
TEST_F(DemoScreenGui, AnImportedPhotoIsCroppedOnTheCropPageThenRead)
{
    signOut();
    startShell({}, false);
    ASSERT_TRUE(runUntil(QStringLiteral("/sign-in"), milliseconds(10000))) << router().location().toStdString();
    click(QStringLiteral("tryDemoButton"));
    ASSERT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/demo"); }));
    ASSERT_TRUE(shown(QStringLiteral("welcomeGo")));
    click(QStringLiteral("welcomeGo"));
    ASSERT_TRUE(waitForGone(QStringLiteral("welcomeText")));
    clock.advance(DemoReceiptForm::minimumLoadTime);
    ASSERT_TRUE(formReady());
    QPointer<DemoReceiptForm> entry = form();

    // The picture: a printed receipt on a dark table, written where the visitor keeps it.
    QTemporaryDir dir;
    const SampleReceipt &printed = sampleReceipts().at(12); // an invoice of 210.00
    const QDate today = clock.now().date();
    DemoReceiptAssets paper(today);
    const QImage receipt = QImage::fromData(paper.read(printed.assetPath));
    ASSERT_FALSE(receipt.isNull());
    const QString file = dir.filePath(QStringLiteral("on-the-table.jpg"));
    const QRect onTable = photographOnATable(receipt, file);
    const QSize table = onTable.size() + QSize(400, 300);

    // "Preparing photo…" shows while the crop is proposed, and closes before the crop page.
    QObject *preparingDialog = popup(QStringLiteral("demoPreparingDialog"));
    ASSERT_NE(preparingDialog, nullptr);
    QList<bool> preparing;
    bool preparingDialogOpened = false;
    QObject::connect(entry, &DemoReceiptForm::preparingPhotoChanged, entry, [&] {
        preparing << entry->preparingPhoto();
        preparingDialogOpened = preparingDialogOpened || preparingDialog->property("visible").toBool();
    });
    // The import dialog opens in the visitor's Pictures folder; the photo kept there, clicked,
    // is taken with Return.
    const UserFolderSetting pictures("XDG_PICTURES_DIR", dir.path());
    QObject *dialog = find(QStringLiteral("demoScreen"))->findChild<QObject *>(QStringLiteral("photoDialog"));
    openFileDialog(QStringLiteral("importButton"), dialog, dir.path());
    screenshot(QStringLiteral("demo-import-dialog"));
    takeTheOnlyFile(dialog, file, true);

    ASSERT_TRUE(shown(QStringLiteral("cropScreen"), 60s));
    EXPECT_EQ(preparing, (QList<bool>{true, false}));
    EXPECT_TRUE(preparingDialogOpened);
    ASSERT_TRUE(waitUntil([&] { return !preparingDialog->property("visible").toBool(); }));
    EXPECT_EQ(router().location(), QStringLiteral("/demo"));
    ASSERT_TRUE(nextFrameDrawn());
    screenshot(QStringLiteral("demo-own-photo-crop-page"));
    {
        QQuickItem *frame = find(QStringLiteral("cropFrame"));
        QQuickItem *shownPhoto = find(QStringLiteral("cropPhoto"));
        ASSERT_TRUE(frame && shownPhoto);
        EXPECT_NEAR((frame->x() - shownPhoto->x()) / shownPhoto->width(), double(onTable.left()) / table.width(), 0.02);
        EXPECT_NEAR(frame->width() / shownPhoto->width(), double(onTable.width()) / table.width(), 0.02);
        EXPECT_NEAR(frame->height() / shownPhoto->height(), double(onTable.height()) / table.height(), 0.02);
    }
    EXPECT_FALSE(entry->loading()); // nothing is read before the crop

    click(QStringLiteral("cropDoneButton"));
    ASSERT_TRUE(waitForGone(QStringLiteral("cropScreen")));
    ASSERT_TRUE(shown(QStringLiteral("demoPhotoContinue"), 60s));
    ASSERT_TRUE(entry);
    // What the form shows is the receipt as cropped, not the table around it.
    EXPECT_NEAR(entry->imageWidth(), onTable.width(), 0.02 * table.width());
    EXPECT_NEAR(entry->imageHeight(), onTable.height(), 0.02 * table.height());
    EXPECT_EQ(entry->amount(), QStringLiteral("210.00"));
    EXPECT_EQ(entry->date(), DemoReceiptAssets::dateText(paper.dateOf(printed)));
    EXPECT_FALSE(entry->isIncome()); // the first receipt is an expense, whatever the picture
    ASSERT_TRUE(nextFrameDrawn());
    screenshot(QStringLiteral("demo-own-photo-cropped-notice"));
    click(QStringLiteral("demoPhotoContinue"));
    ASSERT_TRUE(waitForGone(QStringLiteral("demoPhotoContinue")));
    ASSERT_TRUE(shown(QStringLiteral("demoOverlay")));
    QQuickItem *overlay = find(QStringLiteral("demoOverlay"));
    EXPECT_EQ(overlay->property("pageWidth").toInt(), entry->imageWidth());
    ASSERT_TRUE(nextFrameDrawn());
    screenshot(QStringLiteral("demo-own-photo-cropped"));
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
