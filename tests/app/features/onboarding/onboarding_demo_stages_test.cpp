// The set-up wizard's demo over the real provider graph: the user's Drive, Sheets and document
// store are the real clients talking to the fake cloud, whose journal shows any request the
// demo makes. The example itself is built on the in-memory services.
#include "features/onboarding/onboarding_controller.h"

#include "app/services/workspace_fixture.h"
#include "core/cashbook_view_tables.h"
#include "core/financial_year_service.h"
#include "features/cashbook/cashbook_view_controller.h"
#include "features/capture/camera_capture.h"
#include "screen_harness.h"

namespace pq::test {
namespace {

using namespace std::chrono_literals;

// A machine without a camera.
class NoCamera final : public PhotoSource
{
public:
    bool hasCamera() const override { return false; }
    QCoro::Task<std::optional<QByteArray>> takePhoto() override { co_return std::nullopt; }
};

class OnboardingDemo : public WorkspaceFixture
{
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        startApp();
    }
    // A fresh provider graph, as at a start of the app, signed in.
    void startApp()
    {
        wizard.reset();
        harness.reset();
        std::vector<Override> overrides = providerGraphOverrides(authChannel);
        std::shared_ptr<PhotoSource> camera = std::make_shared<NoCamera>();
        overrides.push_back(photoSourceProvider.overrideWithValue(camera));
        harness = std::make_unique<ScreenHarness>(std::move(overrides), clock);
        authChannel.publish(BackendUser{uid, QStringLiteral("ada@example.com"), QStringLiteral("Ada")});
    }
    void TearDown() override
    {
        wizard.reset();
        harness.reset();
    }

    OnboardingDemoStages &open(bool fromSettings = false)
    {
        auto sub = harness->container.listen(workspaceProvider, [](const auto &) {});
        EXPECT_TRUE(waitUntil([&] { return !harness->container.read(workspaceProvider).isLoading(); }));
        wizard = std::make_unique<OnboardingController>(harness->context(), fromSettings, false);
        return *wizard->demo();
    }
    DemoReceiptForm *readyForm(OnboardingDemoStages &demo)
    {
        clock.advance(DemoReceiptForm::minimumLoadTime);
        EXPECT_TRUE(waitUntil([&] { return demo.form() && !demo.form()->loading(); }));
        return demo.form();
    }
    // Saves what the form shows, completing what a sample leaves open. double press: Save is
    // pressed twice while the first save runs.
    void saveShownReceipt(OnboardingDemoStages &demo, bool doublePress = false)
    {
        DemoReceiptForm *form = readyForm(demo);
        ASSERT_TRUE(form);
        form->setItems(QStringLiteral("Something"));
        if (!form->isIncome())
            form->chooseCategory(QStringLiteral("Tools"));
        form->submit();
        if (doublePress)
            form->submit();
        clock.advance(4 * DemoReceiptForm::saveStepTime);
        form->continueAfterSaved();
    }
    QStringList requests()
    {
        QStringList out;
        for (const fake::FakeRequest &r : journal())
            out << QString::fromLatin1(r.method) + u' ' + r.path;
        return out;
    }

    // Replays the sign-in to the graph's first listener, which subscribes after the publish.
    EventChannel<AuthState> authChannel{true};
    std::unique_ptr<ScreenHarness> harness;
    std::unique_ptr<OnboardingController> wizard;
};

TEST_F(OnboardingDemo, OneExpenseShowsInTheExampleCashbookWithoutARequestThenTheWizardOpens)
{
    OnboardingDemoStages &demo = open();
    cloud.server().clearJournal();
    ASSERT_EQ(demo.stage(), OnboardingDemoStages::Stage::asking);

    demo.start();
    ASSERT_EQ(demo.stage(), OnboardingDemoStages::Stage::entering);
    EXPECT_FALSE(demo.hasCamera());
    EXPECT_FALSE(demo.canSeeDashboard()); // nothing saved yet
    DemoReceiptForm *form = readyForm(demo);
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->isIncome());
    const double amount = form->amount().toDouble();
    ASSERT_GT(amount, 0);
    saveShownReceipt(demo, true);
    ASSERT_EQ(demo.receiptCount(), 1); // the second press added nothing
    EXPECT_TRUE(demo.canSeeDashboard());
    EXPECT_TRUE(readyForm(demo)->isIncome()); // the next one offered is income

    demo.seeDashboard();
    EXPECT_TRUE(demo.buildingDemo());
    EXPECT_FALSE(demo.canSeeDashboard());
    ASSERT_TRUE(waitUntil([&] { return demo.stage() == OnboardingDemoStages::Stage::viewingCashbook; }));
    EXPECT_FALSE(demo.buildingDemo());
    EXPECT_EQ(demo.form(), nullptr);

    // The real cashbook view, in the example's scope, on this July-start financial year.
    CashbookViewController *view = demo.cashbook();
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitUntil([&] { return view->pageState() == QLatin1String("ready") && view->yearState() == QLatin1String("loaded"); }));
    EXPECT_EQ(view->effectiveYear(), FinancialYearService().sheetLabelFor(clock.now(), onboardingDemoRegion()));
    EXPECT_EQ(view->effectiveYear(), QStringLiteral("FY2024-25"));
    ASSERT_EQ(view->yearData()->entries.size(), 1);
    EXPECT_EQ(view->yearData()->entries[0].amount, amount);
    EXPECT_EQ(view->summary().value("netProfit").toString(), cashbookMoney(-amount, onboardingDemoRegion()));
    view->selectTab(QStringLiteral("March"));
    EXPECT_TRUE(view->month().value("hasExpenses").toBool());
    EXPECT_FALSE(view->month().value("hasIncome").toBool());
    EXPECT_EQ(view->month().value("expenses").toMap().value("tappableColumn").toInt(), -1);

    // Nothing in the example reaches beyond it: no export, no re-edit page.
    EXPECT_TRUE(view->exampleOnly());
    EXPECT_FALSE(view->canShare());
    view->share();
    view->openMonthRow(false, 0);
    EXPECT_TRUE(harness->messages.pendingDialogs().empty());
    EXPECT_FALSE(view->generating());

    demo.continueToSetup();
    EXPECT_EQ(demo.stage(), OnboardingDemoStages::Stage::done);
    EXPECT_EQ(demo.cashbook(), nullptr);
    EXPECT_TRUE(demo.backing().has_value()); // held, no longer shown, until the wizard closes
    EXPECT_EQ(wizard->title(), QStringLiteral("Choose your Drive folder"));
    EXPECT_FALSE(wizard->canGoBack());
    EXPECT_FALSE(wizard->canGoNext());
    demo.start(); // not offered again
    EXPECT_EQ(demo.stage(), OnboardingDemoStages::Stage::done);

    EXPECT_TRUE(requests().isEmpty()) << requests().join(u'\n').toStdString();
    EXPECT_TRUE(drive->childIds(QStringLiteral("root")).isEmpty());
}

TEST_F(OnboardingDemo, FourReceiptsAlternateTypesThenTheCardReplacesTheForm)
{
    OnboardingDemoStages &demo = open();
    demo.start();
    QList<bool> income;
    for (int i = 0; i < 4; ++i) {
        income << readyForm(demo)->isIncome();
        saveShownReceipt(demo);
    }
    EXPECT_EQ(income, (QList<bool>{false, true, false, true}));
    EXPECT_EQ(demo.receiptCount(), 4);
    EXPECT_TRUE(demo.atMaximum());
    EXPECT_TRUE(waitUntil([&] { return demo.form() == nullptr; }));
    EXPECT_EQ(demo.remainingSampleCount(), 17 - 4);
    EXPECT_TRUE(demo.canSeeDashboard()); // the finish button stays
    demo.skipReceipt(); // no form: nothing happens
    EXPECT_EQ(demo.form(), nullptr);
}

TEST_F(OnboardingDemo, SkipPressedWhileTheExampleIsBuiltWins)
{
    OnboardingDemoStages &demo = open();
    demo.start();
    saveShownReceipt(demo);
    demo.seeDashboard();
    ASSERT_EQ(demo.buildsRunning(), 1);
    demo.skip();
    EXPECT_EQ(demo.stage(), OnboardingDemoStages::Stage::done);
    EXPECT_FALSE(demo.buildingDemo());
    ASSERT_TRUE(waitUntil([&] { return demo.buildsRunning() == 0; }));
    EXPECT_EQ(demo.stage(), OnboardingDemoStages::Stage::done);
    EXPECT_EQ(demo.cashbook(), nullptr);
    EXPECT_FALSE(demo.backing().has_value());
}

TEST_F(OnboardingDemo, TheLayoutToggleShowsFullScrollUntilAModeIsChosen)
{
    OnboardingDemoStages &demo = open();
    demo.start();
    const int full = int(ReceiptLayoutMode::fullScroll);
    const int side = int(ReceiptLayoutMode::sideBySide);
    struct Case
    {
        std::optional<int> choose;
        double formWidth;
        int toggle;
        bool sideBySide;
    };
    const Case cases[] = {
        {std::nullopt, 900, full, true}, // the form's own width rule
        {std::nullopt, 599, full, false},
        {std::nullopt, 600, full, true},
        {full, 900, full, false}, // a chosen mode holds at any width
        {side, 300, side, true},
    };
    for (const Case &c : cases) {
        if (c.choose)
            demo.chooseLayout(*c.choose);
        demo.setFormWidth(c.formWidth);
        EXPECT_EQ(demo.toggleMode(), c.toggle) << c.formWidth;
        EXPECT_EQ(demo.sideBySide(), c.sideBySide) << c.formWidth;
    }
}

TEST_F(OnboardingDemo, NotOfferedFromTheSettingsHub)
{
    OnboardingDemoStages &demo = open(true);
    EXPECT_EQ(demo.stage(), OnboardingDemoStages::Stage::done);
    demo.start();
    EXPECT_EQ(demo.stage(), OnboardingDemoStages::Stage::done);
}

TEST_F(OnboardingDemo, NotOfferedOverAKnownWorkspace)
{
    const QString root = drive->addFolder(QStringLiteral("Books"));
    QMap<QString, double> none;
    pq::test::waitFor(bootstrap->setUpNewRoot(root, none, QStringList{QStringLiteral("Fuel")}, onboardingDemoRegion()));
    // Recorded through the store, as a finished set-up does (it remembers what it read).
    pq::test::waitFor(activeStore->write(uid, root));
    startApp();
    // The wizard reads the workspace as it opens: wait until the sign-in has led to it.
    auto watching = harness->container.listen(workspaceProvider, [](const auto &) {});
    ASSERT_TRUE(waitUntil([&] {
        const auto state = harness->container.read(workspaceProvider);
        return !state.isLoading() && state.hasValue() && state.value()->has_value();
    })) << [&] {
        const auto state = harness->container.read(workspaceProvider);
        return state.hasError() ? state.error()->rawText.toStdString()
                                : std::string(state.hasValue() ? "no workspace" : "loading");
    }();
    OnboardingDemoStages &demo = open();
    ASSERT_TRUE(wizard->resuming());
    EXPECT_EQ(demo.stage(), OnboardingDemoStages::Stage::done);
    demo.start();
    EXPECT_EQ(demo.stage(), OnboardingDemoStages::Stage::done);
}

} // namespace
} // namespace pq::test
