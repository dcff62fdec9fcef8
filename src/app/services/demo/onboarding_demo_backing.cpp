/*
 * Builds an example workspace in memory and offers it to the cashbook view as provider overrides.
 * The build creates the Sheets and Drive services, runs the workspace set-up over them, then turns
 * each receipt into an entry and awaits its append. The scope function takes a finished backing
 * and puts new services over the same Sheets and Drive objects, so they work on the rows the build
 * stored. Those services refer to Sheets and Drive by reference, and shared pointers captured in
 * deleters keep the referenced objects alive.
 */
#include "services/demo/onboarding_demo_backing.h"

#include "base/clock.h"
#include "core/financial_year_service.h"
#include "core/receipt_row_mapper.h"
#include "services/cashbook/cashbook_providers.h"
#include "services/cashbook/receipts_repository.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/reference_lists/category_business_percent_service.h"
#include "services/reference_lists/category_service.h"
#include "services/reference_lists/reference_lists_providers.h"
#include "services/workspace/app_bootstrap_service.h"
#include "services/workspace/region_config_store.h"
#include "services/workspace/workspace_providers.h"

#include <QUuid>

namespace pq {

namespace {

// Stores that keep nothing: the example project is never recorded as the user's.
class NoActiveWorkspaceStore final : public ActiveWorkspaceStore
{
public:
    // Answers that no workspace is active, whatever was written or recorded before.
    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    QCoro::Task<> write(QString, QString) override { co_return; }
    QCoro::Task<> record(QString, QString) override { co_return; }
    QCoro::Task<> clear(QString) override { co_return; }
};

// An added folder is dropped and the list stays empty, so a later read never finds a folder marked
// as used.
class NoUsedWorkspaceFoldersStore final : public UsedWorkspaceFoldersStore
{
public:
    QCoro::Task<QStringList> read(QString) override { co_return QStringList(); }
    QCoro::Task<> add(QString, QString) override { co_return; }
};

// A free coroutine taking the service by value: the shared pointer lives in the coroutine frame,
// so the service outlasts every suspension. Captures of a lambda that was itself a coroutine would
// die with the lambda object.
QCoro::Task<QStringList> demoColumnOrder(std::shared_ptr<CategoryService> categories, QString referenceListsId)
{
    co_return co_await categories->listCanonicalColumnOrder(std::move(referenceListsId));
}

std::shared_ptr<ReceiptsRepository> demoRepository(std::shared_ptr<DemoSheetsService> sheets,
                                                   std::shared_ptr<DemoDriveService> drive, Clock &clock,
                                                   DiagnosticLog &log)
{
    auto categories = std::make_shared<CategoryService>(*sheets);
    // The repository refers to the services; its deleter keeps them alive with it.
    auto *repository = new ReceiptsRepository(
        *sheets, [categories](QString id) { return demoColumnOrder(categories, std::move(id)); }, *drive,
        FinancialYearService{}, ReceiptRowMapper{}, clock, log);
    // The deleter deletes the repository first, and its captures are released only afterwards. The
    // clock and the log are not captured, so the caller has to keep both alive for as long as the
    // repository is used.
    return std::shared_ptr<ReceiptsRepository>(repository, [sheets, drive, categories](ReceiptsRepository *r) { delete r; });
}

ReceiptEntry demoEntryFor(const DemoReceipt &receipt, const QDateTime &yearStart, const QDateTime &now)
{
    ReceiptEntry entry;
    entry.rowId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QDateTime date = receipt.date.startOfDay();
    // With a year start of 1 July, a receipt of 28 June is entered on 1 July, while one of 3 July
    // keeps its date.
    entry.date = date < yearStart ? yearStart : date;
    entry.merchant = receipt.merchant;
    entry.amount = receipt.amount;
    entry.notes = receipt.notes;
    entry.taxAmount = receipt.taxAmount;
    const bool expense = receipt.type == DemoReceiptType::expense;
    entry.type = expense ? ReceiptType::expense : ReceiptType::income;
    // An expense without a category falls back to "Other", which is one of the demo categories; an
    // income always gets an empty category.
    entry.category = expense ? receipt.category.value_or(QStringLiteral("Other")) : QString();
    // "Petrol, Soft Drink 600mL" gives two trimmed items. Blank pieces are skipped, so an empty
    // text gives no items; a comma inside an item's name would split it.
    for (const QString &piece : receipt.itemsText.split(u',')) {
        if (!piece.trimmed().isEmpty())
            entry.items.append(piece.trimmed());
    }
    entry.createdAt = now;
    return entry;
}

} // namespace

RegionConfig onboardingDemoRegion()
{
    RegionConfig region;
    region.dateFormatPreference = DateFormatPreference::dayMonthYear;
    region.financialYearStartMonth = 7;
    region.currencySymbol = QStringLiteral("$");
    region.taxName = QStringLiteral("Tax");
    region.taxInclusive = true;
    region.defaultTaxRatePercent = 10.0;
    return region;
}

// The clock and the log are held by reference across every suspension, so both must outlive the
// task.
QCoro::Task<OnboardingDemoBacking> buildOnboardingDemoBacking(QList<DemoReceipt> receipts, Clock &clock,
                                                              DiagnosticLog &log)
{
    OnboardingDemoBacking backing;
    backing.sheets = std::make_shared<DemoSheetsService>();
    // The empty deleter makes a shared pointer that does not own the clock. The clock must
    // therefore outlive the Drive service and every copy of the backing.
    backing.drive = std::make_shared<DemoDriveService>(std::shared_ptr<Clock>(&clock, [](Clock *) {}));
    backing.regionConfig = onboardingDemoRegion();

    auto bootstrap = std::make_shared<AppBootstrapService>(
        backing.drive, backing.sheets, std::make_shared<NoActiveWorkspaceStore>(),
        std::make_shared<NoUsedWorkspaceFoldersStore>(),
        [](QString, QMap<QString, double>) -> QCoro::Task<> { co_return; }, log);
    // Named copies give the call below something to move from; the folder id itself is a shared
    // constant and must stay unchanged.
    QString folder = onboardingDemoFolderId;
    QMap<QString, double> noPercentages;
    QStringList categories = demoCategories();
    RegionConfig region = backing.regionConfig;
    backing.workspace = co_await bootstrap->setUpNewRoot(std::move(folder), std::move(noPercentages),
                                                         std::move(categories), std::move(region));

    // Taken once, so every receipt is measured against the same year start even if the clock moves
    // on during the appends.
    const QDateTime yearStart = FinancialYearService{}.startOf(clock.now());
    std::shared_ptr<ReceiptsRepository> repository = demoRepository(backing.sheets, backing.drive, clock, log);
    for (const DemoReceipt &receipt : receipts) {
        ReceiptEntry entry = demoEntryFor(receipt, yearStart, clock.now());
        // Fresh copies in each round, because the append consumes them while the backing must stay
        // intact for the next receipt and for the return.
        QString lists = backing.workspace.referenceListsSpreadsheetId;
        RegionConfig entryRegion = backing.regionConfig;
        QString cashbook = backing.workspace.spreadsheetId;
        co_await repository->append(std::move(entry), std::move(lists), std::move(entryRegion), std::move(cashbook));
    }
    co_return backing;
}

std::vector<Override> onboardingDemoScope(const OnboardingDemoBacking &backing)
{
    std::shared_ptr<DriveService> drive = backing.drive;
    std::shared_ptr<SheetsService> sheets = backing.sheets;
    auto categories = std::make_shared<CategoryService>(*backing.sheets);
    auto percentages = std::make_shared<CategoryBusinessPercentService>(*backing.sheets);
    // Own copies for the lambdas below, which may run after the backing passed by reference is
    // gone.
    const std::shared_ptr<DemoSheetsService> demoSheets = backing.sheets;
    const std::shared_ptr<DemoDriveService> demoDrive = backing.drive;
    return {
        sheetsServiceProvider.overrideWithValue(sheets),
        driveServiceProvider.overrideWithValue(drive),
        workspaceProvider.overrideWithValue(AsyncValue<std::optional<AppWorkspace>>::data(backing.workspace)),
        regionConfigProvider.overrideWithValue(AsyncValue<std::optional<RegionConfig>>::data(backing.regionConfig)),
        categoryServiceProvider.overrideWithValue(std::shared_ptr<CategoryService>(
            categories.get(), [categories, demoSheets](CategoryService *) {})),
        categoryBusinessPercentServiceProvider.overrideWithValue(std::shared_ptr<CategoryBusinessPercentService>(
            percentages.get(), [percentages, demoSheets](CategoryBusinessPercentService *) {})),
        receiptsRepositoryProvider.overrideWith([demoSheets, demoDrive](Ref &ref) {
            // The backing has no field for a clock or a log, so both come from the app environment
            // when the provider makes its repository.
            const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
            return demoRepository(demoSheets, demoDrive, *env->clock, *env->log);
        }),
    };
}

} // namespace pq
