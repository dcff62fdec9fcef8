// Reading a year tab of 5,000 rows through the fake cloud over loopback HTTP (the real Sheets
// client and transport) and mapping every row to a ReceiptEntry.
#include "core/receipt_row_mapper.h"
#include "fakes/fake_cloud.h"
#include "fakes/fake_drive.h"
#include "fakes/fake_sheets.h"
#include "manual_clock.h"
#include "recording_log.h"
#include "services/google/authenticated_http_client.h"
#include "services/google/google_drive_service.h"
#include "services/google/google_sheets_service.h"
#include "services/cashbook/receipts_repository.h"
#include "test_environment.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <benchmark/benchmark.h>

namespace pq {
namespace {

constexpr int rowCount = 5000;

// The two benchmarks that resend requests by hand write this same token into their Authorization
// header. The fake cloud accepts it because the Ledger switches on the acceptance of any Google
// token.
QCoro::Task<QString> benchToken()
{
    co_return QStringLiteral("bench-token");
}

// Answers the column order without a request, whatever id is asked for. The keys and their order
// are those of the layout the Ledger writes its rows with, so change both lists together.
QCoro::Task<QStringList> fixedOrder(QString)
{
    co_return QStringList{"Merchant", "Items", "Fuel", "Tools", "Phone", "Income", "Quantity", "Notes"};
}

// The fake cloud with one filled year tab, and the app's own client, services and repository over
// it. The services hold on to objects declared above them, and members are destroyed from the
// bottom up, so the repository goes before the services, and these before the client, the network
// manager and the cloud. Keep that order when adding a member.
struct Ledger
{
    fake::FakeCloud cloud;
    fake::FakeDrive *drive = &cloud.drive();
    fake::FakeSheets *sheets = &cloud.sheets();
    QNetworkAccessManager network;
    test::ManualClock clock;
    test::RecordingLog log;
    test::RecordingLog transportLog;
    std::unique_ptr<AuthenticatedHttpClient> http;
    std::unique_ptr<GoogleSheetsService> sheetsService;
    std::unique_ptr<GoogleDriveService> driveService;
    std::unique_ptr<ReceiptsRepository> repository;
    RegionConfig region;
    QString cashbookId;
    QString referenceListsId;

    Ledger()
    {
        cloud.setAcceptAnyGoogleToken(true);
        cloud.start();
        const AppConfig config = cloud.config();
        http = std::make_unique<AuthenticatedHttpClient>([] { return benchToken(); }, network, clock,
                                                         QList<QUrl>{QUrl(cloud.baseUrl())}, transportLog);
        sheetsService = std::make_unique<GoogleSheetsService>(*http, config.sheetsApiBase);
        driveService = std::make_unique<GoogleDriveService>(*http, config.googleApiBase, log);
        repository = std::make_unique<ReceiptsRepository>(*sheetsService, [](QString id) { return fixedOrder(id); },
                                                          *driveService, FinancialYearService{}, ReceiptRowMapper{},
                                                          clock, log);

        region.financialYearStartMonth = 7;
        region.taxName = QStringLiteral("GST");
        referenceListsId = sheets->addSpreadsheet("Reference Lists", {{"Categories", {{"Category Name"}}}});
        // The properties on the spreadsheet repeat the region set above: start month 7 and tax
        // name GST. Change the two together, or the stored settings and the region passed to the
        // repository disagree.
        drive->setAppProperty(referenceListsId, "pqrpReferenceLists", QStringLiteral("true"));
        drive->setAppProperty(referenceListsId, "pqrpDateFormat", QStringLiteral("dayMonthYear"));
        drive->setAppProperty(referenceListsId, "pqrpFyStartMonth", QStringLiteral("7"));
        drive->setAppProperty(referenceListsId, "pqrpTaxName", QStringLiteral("GST"));

        ReceiptRowMapper mapper;
        LedgerLayoutConfig layout;
        for (const auto &key : QStringList{"Merchant", "Items", "Fuel", "Tools", "Phone", "Income", "Quantity", "Notes"})
            layout.visibleColumns << ReceiptRowMapper::columnForCanonicalEntry(key);
        layout.taxHeader = QStringLiteral("GST");
        // The header row and the data rows come from the app's own mapper and one layout, so the
        // tab has the form the mapper writes. With the header it holds 5,001 rows.
        QList<QStringList> rows{mapper.headersFor(layout)};
        for (int i = 0; i < rowCount; ++i) {
            ReceiptEntry e;
            // The number is padded to twelve digits, so row 42 ends in 000000000042 and each row
            // has an id of its own.
            e.rowId = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
            // Offsets run from 0 to 364, that is from 1 July 2024 to 30 June 2025, so every date
            // lies in the year of the FY2024-25 tab. After 365 rows the dates start again.
            e.date = QDateTime(QDate(2024, 7, 1).addDays(i % 365), QTime(0, 0));
            e.merchant = QStringLiteral("Merchant %1").arg(i % 97);
            e.amount = (i % 10000) / 100.0 + 1;
            e.category = i % 3 == 0 ? QStringLiteral("Fuel") : QStringLiteral("Tools");
            e.items = {QStringLiteral("Item A"), QStringLiteral("Item B %1").arg(i)};
            // Deductions on every fifth row and splits on every seventh give a mix: row 5 has a
            // deduction, row 7 has splits, row 35 has both, and most rows have neither.
            if (i % 5 == 0)
                e.deductions = {DeductionLine{QStringLiteral("Private use"), 2.5}};
            if (i % 7 == 0)
                e.categorySplits = {CategorySplit{QStringLiteral("Fuel"), 1.0}, CategorySplit{QStringLiteral("Phone"), 2.0}};
            e.sourceFileId = QStringLiteral("file%1").arg(i);
            e.processedFileId = e.sourceFileId;
            e.notes = QStringLiteral("Note %1").arg(i);
            e.quantity = QStringLiteral("%1 L").arg(i % 60);
            e.createdAt = QDateTime::fromMSecsSinceEpoch(1719800000000 + qint64(i) * 60000);
            // One eleventh is the share of a 10% tax in an amount that includes it: 11.00 contains
            // 1.00.
            e.taxAmount = e.amount / 11.0;
            rows << mapper.toRow(e, region, layout);
        }
        cashbookId = sheets->addSpreadsheet("Cashbook", {{"FY2024-25", rows, rowCount + 10, 30}});
    }
};

void BM_ListAllReceipts5000Rows(benchmark::State &state)
{
    Ledger ledger;
    for (auto _ : state) {
        const auto entries = test::waitFor(ledger.repository->listAllReceipts(
            QStringLiteral("FY2024-25"), ledger.referenceListsId, ledger.region, ledger.cashbookId));
        // A short or empty answer would be mapped quickly and give a flattering time, so a wrong
        // count fails the benchmark. SkipWithError does not leave the loop by itself, hence the
        // break.
        if (entries.size() != rowCount) {
            state.SkipWithError("wrong number of entries");
            break;
        }
        benchmark::DoNotOptimize(entries);
    }
    state.counters["rows"] = rowCount;
}
BENCHMARK(BM_ListAllReceipts5000Rows)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The yardstick of the read above: parsing the very answer body its rows came in, and nothing
// else. The read and map of the tab should stay within three times this.
void BM_ParseYearTabAnswer5000Rows(benchmark::State &state)
{
    Ledger ledger;
    // Run once, untimed, just to put the repository's requests into the server's journal.
    test::waitFor(ledger.repository->listAllReceipts(QStringLiteral("FY2024-25"), ledger.referenceListsId,
                                                     ledger.region, ledger.cashbookId));
    // The rows' read is the last request; fetch its answer again, as sent.
    const fake::FakeRequest read = ledger.cloud.server().journal().last();
    // The recorded path is joined to the query in its encoded form, so spaces and reserved
    // characters in a range or filter reach the server as part of the value.
    QNetworkRequest request(QUrl(ledger.cloud.baseUrl() + QString::fromLatin1(read.rawPath) + u'?'
                                 + read.query.toString(QUrl::FullyEncoded)));
    request.setRawHeader("Authorization", "Bearer bench-token");
    QNetworkReply *reply = ledger.network.get(request);
    test::waitUntil([reply] { return reply->isFinished(); }, std::chrono::seconds(30));
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    // Asks for at least ten bytes a row, 50,000 in all. An error answer or one without the rows
    // falls below that, and the yardstick would then time the parsing of next to nothing.
    if (body.size() < rowCount * 10) {
        state.SkipWithError("no rows in the answer");
        return;
    }
    for (auto _ : state) {
        // The parsed value is destroyed at the end of each iteration, so the time covers freeing
        // the tree as well as building it.
        nlohmann::json parsed = nlohmann::json::parse(body.constData(), body.constData() + body.size());
        benchmark::DoNotOptimize(parsed);
    }
    state.counters["bytes"] = double(body.size());
}
BENCHMARK(BM_ParseYearTabAnswer5000Rows)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The fake's share of the read above: the same requests sent and their answers received,
// nothing parsed. The app's own cost of the read and map is the read's time less this.
void BM_FakeAnswersYearTab5000Rows(benchmark::State &state)
{
    Ledger ledger;
    // From here the journal holds just what the one read below sends, which is the list to be
    // replayed.
    ledger.cloud.server().clearJournal();
    test::waitFor(ledger.repository->listAllReceipts(QStringLiteral("FY2024-25"), ledger.referenceListsId,
                                                     ledger.region, ledger.cashbookId));
    // Kept as a copy, because the replayed requests are journalled too and would otherwise
    // lengthen the list while it is being walked.
    const QList<fake::FakeRequest> reads = ledger.cloud.server().journal();
    for (auto _ : state) {
        qint64 bytes = 0;
        for (const fake::FakeRequest &read : reads) {
            QNetworkRequest request(QUrl(ledger.cloud.baseUrl() + QString::fromLatin1(read.rawPath) + u'?'
                                         + read.query.toString(QUrl::FullyEncoded)));
            request.setRawHeader("Authorization", "Bearer bench-token");
            // The requests go out one at a time, each waiting for the answer before it.
            QNetworkReply *reply = ledger.network.get(request);
            test::waitUntil([reply] { return reply->isFinished(); }, std::chrono::seconds(30));
            bytes += reply->readAll().size();
            reply->deleteLater();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["requests"] = double(reads.size());
}
BENCHMARK(BM_FakeAnswersYearTab5000Rows)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The mapping alone, without the fake and HTTP: 5,000 displayed rows to entries.
void BM_MapRows5000(benchmark::State &state)
{
    ReceiptRowMapper mapper;
    RegionConfig region;
    LedgerLayoutConfig layout;
    for (const auto &key : QStringList{"Merchant", "Items", "Fuel", "Tools", "Income", "Quantity", "Notes"})
        layout.visibleColumns << ReceiptRowMapper::columnForCanonicalEntry(key);
    QList<QStringList> rows;
    for (int i = 0; i < rowCount; ++i) {
        ReceiptEntry e;
        e.rowId = QStringLiteral("row-%1").arg(i);
        // 2024 is a leap year, so offsets 0 to 365 cover it from 1 January to 31 December.
        e.date = QDateTime(QDate(2024, 1, 1).addDays(i % 366), QTime(0, 0));
        e.merchant = QStringLiteral("Merchant");
        e.amount = 12.5;
        e.items = {QStringLiteral("A"), QStringLiteral("B")};
        e.deductions = {DeductionLine{QStringLiteral("Private"), 1.0}};
        e.createdAt = QDateTime::fromMSecsSinceEpoch(1719800000000);
        QStringList row = mapper.toRow(e, region, layout);
        // A leading apostrophe tells Sheets to keep a cell as text and is not part of the
        // displayed value. The mapper is to be timed on displayed rows, so one apostrophe is taken
        // off: 'abc becomes abc.
        for (auto &cell : row) {
            if (cell.startsWith(u'\''))
                cell.remove(0, 1);
        }
        rows << row;
    }
    for (auto _ : state) {
        int mapped = 0;
        // Rows the mapper turns down add 0. The sum gives every result a use, so the calls cannot
        // be dropped as dead code.
        for (const auto &row : rows)
            mapped += mapper.fromRow(row, region, layout) ? 1 : 0;
        benchmark::DoNotOptimize(mapped);
    }
}
BENCHMARK(BM_MapRows5000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pq

int main(int argc, char **argv)
{
    // Comes before the application object, so that the environment is ready when Qt starts. The
    // application must in turn exist before the benchmarks, whose network replies need an event
    // loop.
    pq::test::prepareTestEnvironment();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
