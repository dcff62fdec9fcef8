/*
 * Builds the onboarding demo's backing from a list of receipts and reads the outcome back through
 * the sheets and drive services that the backing carries. The fixture holds the clock and log that
 * a build needs and waits for the asynchronous calls, so the tests read as plain sequences. One
 * test covers a build without receipts and a second, independent build. The other follows three
 * receipts into a financial year tab and out again through a repository made in nested provider
 * containers.
 */
#include "services/demo/onboarding_demo_backing.h"

#include "manual_clock.h"
#include "recording_log.h"
#include "services/app_environment.h"
#include "services/cashbook/cashbook_providers.h"
#include "services/workspace/active_workspace_store.h"
#include "wait_for.h"

#include <gtest/gtest.h>

namespace pq {

namespace {

struct BackingFixture : ::testing::Test
{
    // 2 July: the financial year FY2026-27 has just begun.
    test::ManualClock clock{QDateTime(QDate(2026, 7, 2), QTime(9, 30))};
    test::RecordingLog log;

    OnboardingDemoBacking build(QList<DemoReceipt> receipts)
    {
        return test::waitFor(buildOnboardingDemoBacking(std::move(receipts), clock, log));
    }
    // Reads the reference lists spreadsheet, not the cashbook that tabsOf looks at. The header
    // cell comes back as the first element, so expected lists must start with it.
    QStringList columnA(const OnboardingDemoBacking &b, const QString &tab)
    {
        QStringList out;
        // The arguments are named locals so that they outlive the awaited call, however it takes
        // them.
        QString range = QStringLiteral("A:A");
        QString lists = b.workspace.referenceListsSpreadsheetId;
        QString title = tab;
        for (const SheetRow &row : test::waitFor(b.sheets->getRows(range, lists, title)))
            out.append(row.value(0).toString());
        return out;
    }
    QStringList tabsOf(const OnboardingDemoBacking &b)
    {
        QStringList out;
        QString id = b.workspace.spreadsheetId;
        for (const SheetTab &t : test::waitFor(b.sheets->getTabOrder(id)))
            out.append(t.title);
        return out;
    }
};

// The merchant's name is made from the amount, so 12.5 gives "Merchant 12.5". Receipts with
// different amounts can then be told apart.
DemoReceipt receipt(DemoReceiptType type, QDate date, double amount, std::optional<QString> category, QString items)
{
    return DemoReceipt{type, QStringLiteral("Merchant %1").arg(amount), date, amount, category, items, {}, 0};
}

} // namespace

TEST_F(BackingFixture, WithoutReceiptsTheExampleHoldsANewProject)
{
    const OnboardingDemoBacking backing = build({});
    EXPECT_EQ(backing.workspace.rootFolderId, onboardingDemoFolderId);
    // No year tab is made when there is nothing to record in it.
    EXPECT_EQ(tabsOf(backing), QStringList{"Invoices"});
    EXPECT_EQ(columnA(backing, QStringLiteral("Categories")),
              QStringList{"Category Name"} + demoCategories());
    EXPECT_EQ(backing.workspace.subfolderIds.size(), 8);
    QString cashbook = backing.workspace.spreadsheetId;
    std::optional<QString> lists = backing.workspace.referenceListsSpreadsheetId;
    EXPECT_EQ(test::waitFor(backing.drive->findRegionConfig(cashbook, lists)), onboardingDemoRegion());

    // A second build shares nothing and numbers from 0 again.
    const OnboardingDemoBacking again = build({});
    // Equal workspaces mean that the ids repeat from build to build, while the differing sheets
    // pointers show that the data behind them is separate.
    EXPECT_EQ(again.workspace, backing.workspace);
    EXPECT_NE(again.sheets, backing.sheets);
}

TEST_F(BackingFixture, ReceiptsLandInTheCurrentYearTabAndReadBackThroughTheScope)
{
    // 30 June 2026 is the last day of the year before the clock's, so that receipt has to move. 3
    // May 2027 lies after the clock's date but before the year ends on 30 June 2027, so it stays.
    // The first item list has stray spaces and a blank entry, which must not survive.
    const QList<DemoReceipt> receipts{
        receipt(DemoReceiptType::expense, QDate(2026, 6, 30), 40, std::nullopt, QStringLiteral(" Hay , ,Dog Food ")),
        receipt(DemoReceiptType::income, QDate(2026, 7, 1), 65, std::nullopt, QStringLiteral("Lawn Mowing")),
        receipt(DemoReceiptType::expense, QDate(2027, 5, 3), 12.5, QStringLiteral("Fuel"), QStringLiteral("Petrol")),
    };
    const OnboardingDemoBacking backing = build(receipts);
    EXPECT_EQ(tabsOf(backing), (QStringList{"FY2026-27", "Invoices"}));
    EXPECT_EQ(columnA(backing, QStringLiteral("Categories")),
              QStringList({"Category Name", "Merchant", "Items"}) + demoCategories()
                  + QStringList({"Income", "Quantity", "Notes"}));

    // The cashbook view's repository, made inside the demo scope.
    auto env = std::make_shared<AppEnvironment>();
    env->clock = &clock;
    env->log = &log;
    ProviderContainer root(ProviderContainer::RetryRule{}, clock,
                           {appEnvironmentProvider.overrideWithValue(AppEnvironmentPtr(env))});
    // The scope sits on top of the root: the demo overrides apply here, and the environment comes
    // from the root. It is declared after the root and so is destroyed before it.
    ProviderContainer scope(root, onboardingDemoScope(backing));
    std::shared_ptr<ReceiptsRepository> repository = scope.read(receiptsRepositoryProvider);
    QString year = QStringLiteral("FY2026-27");
    QString lists = backing.workspace.referenceListsSpreadsheetId;
    RegionConfig region = backing.regionConfig;
    QString cashbook = backing.workspace.spreadsheetId;
    const QList<ReceiptEntry> stored = test::waitFor(repository->listAllReceipts(year, lists, region, cashbook));
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[0].date.date(), QDate(2026, 7, 1)); // moved into the current year
    // An expense without a category is stored as "Other", whereas the income below keeps an empty
    // one.
    EXPECT_EQ(stored[0].category, QStringLiteral("Other"));
    EXPECT_EQ(stored[0].items, (QList<QString>{"Hay", "Dog Food"}));
    EXPECT_EQ(stored[1].type, ReceiptType::income);
    EXPECT_EQ(stored[1].category, QString());
    EXPECT_EQ(stored[1].amount, 65.0);
    EXPECT_EQ(stored[2].date.date(), QDate(2027, 5, 3)); // later in the year: kept
    EXPECT_EQ(stored[2].category, QStringLiteral("Fuel"));
    QString scopeCashbook = backing.workspace.spreadsheetId;
    EXPECT_EQ(test::waitFor(scope.read(receiptsRepositoryProvider)->listFinancialYearLabels(scopeCashbook)),
              QStringList{"FY2026-27"});
}

} // namespace pq
