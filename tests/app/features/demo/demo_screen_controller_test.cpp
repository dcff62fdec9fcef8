/*
 * Drives the demo screen's controller from the welcome text through saving and skipping sample
 * receipts to the results, with time supplied by a manual clock. The fixture builds a controller
 * on a harness whose environment and photo source are overridden, then moves the clock past the
 * form's load time. Each test must call open() first. Loading and saving advance just as far as
 * the clock is moved, so every step that brings up a new form is followed by another advance.
 */
#include "features/demo/demo_screen_controller.h"

#include "features/capture/camera_capture.h"
#include "manual_clock.h"
#include "recording_log.h"
#include "platform/photo_source.h"
#include "screen_harness.h"
#include "services/app_environment.h"

#include <gtest/gtest.h>

namespace pq {

namespace {

using namespace std::chrono_literals;

// A machine without a camera.
class NoCamera final : public PhotoSource
{
public:
    bool hasCamera() const override { return false; }
    QCoro::Task<std::optional<QByteArray>> takePhoto() override { co_return std::nullopt; }
};

// Declaration order matters: members are destroyed in reverse, so the controller goes before the
// harness it got its context from, and both go before the clock and log that the environment holds
// as raw pointers.
struct DemoScreenFixture : ::testing::Test
{
    test::ManualClock clock{QDateTime(QDate(2026, 5, 12), QTime(9, 0))};
    test::RecordingLog log;
    std::unique_ptr<test::ScreenHarness> harness;
    std::unique_ptr<DemoScreenController> screen;

    // Builds a fresh harness and controller on each call, so a reference from an earlier call is
    // dead after the next one. It returns with the first form already loaded.
    DemoScreenController &open(bool camera = true)
    {
        auto env = std::make_shared<AppEnvironment>();
        env->clock = &clock;
        env->log = &log;
        std::shared_ptr<PhotoSource> source;
        if (camera)
            source = std::make_shared<FilePhotoSource>(QString());
        else
            source = std::make_shared<NoCamera>();
        harness = std::make_unique<test::ScreenHarness>(
            std::vector<Override>{appEnvironmentProvider.overrideWithValue(AppEnvironmentPtr(env)),
                                  photoSourceProvider.overrideWithValue(source)},
            clock);
        screen = std::make_unique<DemoScreenController>(harness->context());
        // Without this step the first form would still be loading, and saveShownReceipt() would
        // stop at its assertion.
        clock.advance(DemoReceiptForm::minimumLoadTime);
        return *screen;
    }
    // Saves what the form shows, completing what a sample leaves open.
    void saveShownReceipt()
    {
        // Looked up on every call, because continuing after a save brings a new form or, at the
        // maximum, none.
        DemoReceiptForm *form = screen->form();
        ASSERT_TRUE(form);
        ASSERT_FALSE(form->loading());
        form->setItems(QStringLiteral("Something"));
        if (!form->isIncome())
            form->chooseCategory(QStringLiteral("Tools"));
        form->submit();
        // Runs the clock through the save steps, so that the form is in its saved state when
        // continueAfterSaved() is called.
        clock.advance(4 * DemoReceiptForm::saveStepTime);
        form->continueAfterSaved();
        clock.advance(DemoReceiptForm::minimumLoadTime);
    }
};

} // namespace

TEST_F(DemoScreenFixture, WelcomeMentionsTheCameraOnlyWhenThereIsOne)
{
    for (const bool camera : {true, false}) {
        DemoScreenController &demo = open(camera);
        EXPECT_TRUE(demo.welcomeShown());
        EXPECT_EQ(demo.hasCamera(), camera);
        // Comparing with the flag checks both directions: the sentence is present with a camera
        // and absent without one.
        EXPECT_EQ(demo.welcomeText().contains(QStringLiteral("Scan a receipt with your camera")), camera);
        EXPECT_TRUE(demo.welcomeText().endsWith(QStringLiteral("nothing you enter here is saved.")));
        demo.closeWelcome();
        EXPECT_FALSE(demo.welcomeShown());
    }
}

TEST_F(DemoScreenFixture, FourReceiptsAlternateTypesThenTheFormMakesWayForTheCard)
{
    DemoScreenController &demo = open();
    // The turn follows the number of saved receipts: 0 and 2 give an expense, 1 and 3 an income.
    const DemoReceiptType expected[] = {DemoReceiptType::expense, DemoReceiptType::income, DemoReceiptType::expense,
                                        DemoReceiptType::income};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(demo.form());
        // The visitor may switch the type; the next turn still follows the count.
        EXPECT_EQ(demo.form()->type(), expected[i]) << i;
        if (i == 0)
            demo.form()->setIncome(true);
        saveShownReceipt();
    }
    EXPECT_EQ(demo.receiptCount(), 4);
    EXPECT_TRUE(demo.atMaximum());
    EXPECT_EQ(demo.form(), nullptr);
    EXPECT_EQ(demo.receipts()[1].type, DemoReceiptType::income);

    demo.finish();
    EXPECT_TRUE(demo.showingResults());
    EXPECT_EQ(demo.selectedTab(), QStringLiteral("Summary"));
    // The samples are dated in May of this year: all four sit in May.
    demo.selectTab(QStringLiteral("May"));
    // Works because the fixture's clock stands at 12 May 2026.
    const QVariantMap may = demo.month();
    EXPECT_FALSE(may.value("empty").toBool());

    demo.startOver();
    EXPECT_FALSE(demo.showingResults());
    EXPECT_EQ(demo.receiptCount(), 0);
    clock.advance(DemoReceiptForm::minimumLoadTime);
    EXPECT_EQ(demo.remainingSampleCount(), 16); // 17 back, one shown by the new form
    ASSERT_TRUE(demo.form());
    EXPECT_FALSE(demo.form()->loading());
}

TEST_F(DemoScreenFixture, SkippingUsesUpSamplesAndFinishWorksWithNone)
{
    DemoScreenController &demo = open();
    // Nine expense samples; the first was shown on opening.
    for (int i = 1; i < 9; ++i) {
        // Skipping saves nothing, so the count stays at 0 and every turn remains an expense turn.
        demo.skipReceipt();
        clock.advance(DemoReceiptForm::minimumLoadTime);
    }
    // Nine of the 17 samples have been shown, all of them expenses, so the 8 left are all income.
    EXPECT_EQ(demo.remainingSampleCount(), 8);
    EXPECT_FALSE(demo.form()->isIncome());
    demo.skipReceipt(); // an expense turn with no expense left: an income sample
    clock.advance(DemoReceiptForm::minimumLoadTime);
    EXPECT_TRUE(demo.form()->isIncome());
    // Seven samples are left at this point, so the first seven skips use them up and the last
    // three run on an empty supply.
    for (int i = 0; i < 10; ++i) {
        demo.skipReceipt();
        clock.advance(DemoReceiptForm::minimumLoadTime);
    }
    EXPECT_EQ(demo.remainingSampleCount(), 0);
    const QString shown = demo.form()->merchant();
    // With nothing left to show, a skip keeps the current sample instead of clearing the form.
    demo.skipReceipt();
    clock.advance(DemoReceiptForm::minimumLoadTime);
    EXPECT_EQ(demo.form()->merchant(), shown);

    demo.finish(); // no receipts: results over an empty list
    EXPECT_TRUE(demo.showingResults());
    EXPECT_EQ(demo.ledgerPreview().value("rows").toList().size(), 0);
    EXPECT_EQ(demo.summary().value("netProfit"), QStringLiteral("0.00"));
}

TEST_F(DemoScreenFixture, LayoutFollowsTheWidthUntilChosen)
{
    DemoScreenController &demo = open();
    // 664 is the narrowest width that gives two columns; one pixel less stacks them.
    demo.setWindowWidth(664);
    EXPECT_TRUE(demo.sideBySide());
    demo.setWindowWidth(663);
    EXPECT_FALSE(demo.sideBySide());
    demo.toggleLayout();
    EXPECT_TRUE(demo.sideBySide());
    // By width alone 400 would stack the columns. The toggle's choice now outranks the width.
    demo.setWindowWidth(400);
    EXPECT_TRUE(demo.sideBySide());
}

} // namespace pq
