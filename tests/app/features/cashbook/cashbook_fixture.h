/*
 * Prepares cashbook tests in steps: set-up stores the region's tax name and currency, a harness is
 * built from the cashbook overrides, and rows are then written and read through that harness's own
 * repository. A harness must therefore exist before rows are appended or listed or a pending
 * dialog is looked up. The scripted exporter and the browser belong to the fixture and are lent to
 * the provider graph, so a test sets their answers and reads their records directly. Tests may
 * change the workspace before building the harness, as the row helpers take their spreadsheet ids
 * from it.
 */
#pragma once
// The cashbook views over the real provider graph, the real repository and the real Drive and
// Sheets clients against the fake cloud: year tabs written by the repository itself, a
// recording browser, and a scripted export (the export service is composed in elsewhere).
#include "app/features/processing/processing_fixture.h"
#include "following_browser.h"
#include "services/cashbook/cashbook_export.h"
#include "services/cashbook/cashbook_providers.h"

namespace pq::test {

// Answers an export from its fields: a set failure wins over answerId, and an empty answerId
// stands for a year with nothing to export.
class ScriptedExporter final : public CashbookExporter
{
public:
    QList<CashbookExportRequest> requests;
    std::optional<QString> answerId = QStringLiteral("1CashbookExportSheetId0123456789");
    std::optional<QString> failure;

    QCoro::Task<CashbookExportResult> convert(CashbookExportRequest request) override
    {
        // Recorded before the failure is thrown, so a failed export counts as a request too.
        requests << request;
        if (failure)
            throw StateError(UserWords(u"%1").arg(*failure));
        CashbookExportResult result;
        result.spreadsheetId = answerId;
        co_return result;
    }
};

struct CashbookFixture : ProcessingFixture
{
    ScriptedExporter exporter;
    FollowingBrowser browser;

    void SetUp() override
    {
        ProcessingFixture::SetUp();
        browser.follow = false;
        // Set before the write below, which stores the region as it is at that moment.
        region.taxName = QStringLiteral("GST");
        region.currencySymbol = QStringLiteral("$");
        // Stored where set-up keeps it: the repository takes the tax column from it.
        test::waitFor(driveService->writeRegionConfig(workspace.referenceListsSpreadsheetId, region));
    }

    std::vector<Override> cashbookOverrides(std::optional<AppWorkspace> ws)
    {
        std::vector<Override> list = overrides(std::move(ws));
        // The same environment with a browser the test reads.
        auto env = std::make_shared<AppEnvironment>();
        // Filled field by field rather than copied, so a field not assigned here keeps its
        // default.
        env->config = cloud.config();
        env->network = &network;
        env->clock = &clock;
        env->log = &log;
        env->browser = &browser;
        // Relies on overrides() putting the environment first; if that order changed, this would
        // replace another override and leave two environments.
        list[0] = appEnvironmentProvider.overrideWithValue(AppEnvironmentPtr(env));
        list.push_back(cashbookExporterProvider.overrideWithValue(std::shared_ptr<CashbookExporter>(unowned(exporter))));
        return list;
    }

    void makeHarness(std::optional<AppWorkspace> ws)
    {
        harness = std::make_unique<ScreenHarness>(cashbookOverrides(std::move(ws)), clock);
    }

    // Writes rows through the repository, as a save does.
    void appendRows(const QList<ReceiptEntry> &entries)
    {
        std::shared_ptr<ReceiptsRepository> repository = harness->container.read(receiptsRepositoryProvider);
        // Each append is awaited before the next, so rows land in the order given. The arguments
        // are copies because the call moves them, and the workspace and region are needed again
        // for the next row.
        for (const ReceiptEntry &e : entries) {
            ReceiptEntry entry = e;
            QString referenceLists = workspace.referenceListsSpreadsheetId;
            RegionConfig config = region;
            QString cashbook = workspace.spreadsheetId;
            test::waitFor(repository->append(std::move(entry), std::move(referenceLists), std::move(config),
                                       std::move(cashbook)));
        }
    }
    // Reads back the year tab named by the label, such as "FY2024-25"; a test uses it to seed a
    // year just once.
    QList<ReceiptEntry> rowsOf(const QString &label)
    {
        std::shared_ptr<ReceiptsRepository> repository = harness->container.read(receiptsRepositoryProvider);
        QString year = label;
        QString referenceLists = workspace.referenceListsSpreadsheetId;
        RegionConfig config = region;
        QString cashbook = workspace.spreadsheetId;
        return test::waitFor(repository->listAllReceipts(std::move(year), std::move(referenceLists), std::move(config),
                                                   std::move(cashbook)));
    }

    // An entry dated at midnight, an expense unless told otherwise. The tax amount is left for the
    // test to set.
    static ReceiptEntry row(QString rowId, QDate date, QString merchant, double amount, QString category,
                            ReceiptType type = ReceiptType::expense)
    {
        ReceiptEntry e;
        e.rowId = std::move(rowId);
        e.date = QDateTime(date, QTime(0, 0));
        e.merchant = std::move(merchant);
        e.amount = amount;
        e.category = std::move(category);
        e.type = type;
        // The same for each row, so rows do not differ by when the test ran.
        e.createdAt = QDateTime(QDate(2025, 1, 1), QTime(10, 0));
        return e;
    }

    // Looks once and does not wait. A test that expects a second dialog polls this and compares
    // ids, since the first may still be pending.
    std::optional<MessagePresenter::DialogRequest> pendingDialog() const
    {
        const auto pending = harness->messages.pendingDialogs();
        if (pending.empty())
            return std::nullopt;
        return pending.front();
    }
};

} // namespace pq::test
