/*
 * Lets a test seed a cashbook, run repository calls against it over HTTP and then read the sheet's
 * cells directly. makeCashbook comes first in a test, because list, append, deleteRow and rowIdsIn
 * work on the cashbookId it sets. The region exists twice, as the member handed to calls and as
 * properties of the Reference Lists file, and setRegion keeps the two equal. wait runs the event
 * loop only, so a call that pauses on the manual clock needs finishWithPauses or a test that
 * advances the clock itself.
 */
#pragma once
// The receipts repository over the loopback fake cloud: the real Sheets and Drive clients, a
// Reference Lists spreadsheet with the canonical column order and the region, the manual clock.
#include "services/cashbook/receipts_repository.h"

#include "core/cell_text.h"
#include "base/exceptions.h"
#include "core/region_config.h"
#include "core/sheet_columns.h"
#include "fakes/fake_cloud.h"
#include "fakes/fake_drive.h"
#include "fakes/fake_sheets.h"
#include "manual_clock.h"
#include "recording_log.h"
#include "services/google/authenticated_http_client.h"
#include "services/google/google_drive_service.h"
#include "services/google/google_sheets_service.h"
#include "wait_for.h"

#include <QNetworkAccessManager>
#include <QUuid>

#include <gtest/gtest.h>

namespace pq {

using fake::Fault;
using fake::FakeSheets;

namespace cashbook_test {

// Column positions used by tests follow from this order: Date is column 1, Merchant 2, Fuel 4,
// Tools 5, Income 6 and Notes 8, which puts the tax column at 9, letter I.
inline const QStringList canonicalOrder{"Merchant", "Items", "Fuel", "Tools", "Income", "Quantity", "Notes"};

inline QCoro::Task<QString> testToken()
{
    co_return QStringLiteral("test-access-token");
}

// What CategoryService::listCanonicalColumnOrder reads: column A of Categories from row 2.
inline QCoro::Task<QStringList> readCanonicalOrder(SheetsService *sheets, QString referenceListsSpreadsheetId)
{
    // Starting at A2 leaves out the title cell "Category Name" that SetUp writes to row 1.
    const SheetRows rows = co_await sheets->getRows(QStringLiteral("A2:A"), referenceListsSpreadsheetId,
                                                    QStringLiteral("Categories"));
    QStringList keys;
    for (const auto &row : rows) {
        // Blank cells are skipped, but a key that is kept is passed on as it stands, not trimmed.
        if (!row.isEmpty() && !row.front().toString().trimmed().isEmpty())
            keys << row.front().toString();
    }
    co_return keys;
}

// Tests vary the start month, which decides the year tab a date belongs to, and the tax name,
// where an empty one means no tax column.
inline RegionConfig regionWith(int startMonth, QString taxName)
{
    RegionConfig region;
    region.dateFormatPreference = DateFormatPreference::dayMonthYear;
    region.financialYearStartMonth = startMonth;
    region.taxName = std::move(taxName);
    region.defaultTaxRatePercent = 10;
    return region;
}

// Without a rowId each entry gets a random one, so two entries with otherwise equal fields remain
// distinct rows. Tests that look for a row by id pass their own.
inline ReceiptEntry entryOn(QDate day, double amount, QString merchant, QString rowId = {})
{
    ReceiptEntry e;
    e.rowId = rowId.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : rowId;
    e.date = QDateTime(day, QTime(0, 0));
    e.merchant = std::move(merchant);
    e.amount = amount;
    e.category = QStringLiteral("Fuel");
    // The time includes 120 milliseconds, so an entry read back compares equal only if those
    // survive too.
    e.createdAt = QDateTime(day, QTime(9, 30, 15, 120));
    return e;
}

// Builds the layout a new tab gets in the canonical order. Passing nullopt gives the header
// without a tax column.
inline LedgerLayoutConfig defaultLayout(std::optional<QString> tax)
{
    LedgerLayoutConfig layout;
    for (const auto &key : canonicalOrder)
        layout.visibleColumns << ReceiptRowMapper::columnForCanonicalEntry(key);
    layout.taxHeader = std::move(tax);
    return layout;
}

} // namespace cashbook_test

using namespace cashbook_test;

// The clients and the repository are declared after the cloud, network, clock and logs they are
// built from, so they are destroyed first. The HTTP client writes to transportLog, which keeps its
// lines out of the counts tests make on log.
class ReceiptsRepositoryTest : public ::testing::Test
{
protected:
    fake::FakeCloud cloud;
    fake::FakeDrive *drive = &cloud.drive();
    FakeSheets *sheets = &cloud.sheets();
    QNetworkAccessManager network;
    test::ManualClock clock;
    test::RecordingLog log;
    test::RecordingLog transportLog;
    std::unique_ptr<AuthenticatedHttpClient> http;
    std::unique_ptr<GoogleSheetsService> sheetsService;
    std::unique_ptr<GoogleDriveService> driveService;
    std::unique_ptr<ReceiptsRepository> repository;
    // Tests build expected headers and rows with this mapper, while the repository gets one of its
    // own in SetUp.
    ReceiptRowMapper mapper;
    RegionConfig region = regionWith(7, QStringLiteral("GST"));
    QString cashbookId;
    QString referenceListsId;

    void SetUp() override
    {
        // Sign-in is not what these tests are about: any bearer reaches Drive and Sheets.
        cloud.setAcceptAnyGoogleToken(true);
        // The server has to run before the config and base URL are read for the clients below.
        ASSERT_NE(cloud.start(), 0);
        const AppConfig config = cloud.config();
        http = std::make_unique<AuthenticatedHttpClient>([] { return testToken(); }, network, clock,
                                                         QList<QUrl>{QUrl(cloud.baseUrl())}, transportLog);
        sheetsService = std::make_unique<GoogleSheetsService>(*http, config.sheetsApiBase);
        driveService = std::make_unique<GoogleDriveService>(*http, config.googleApiBase, log);
        // The lambda below keeps this raw pointer. It stays valid because sheetsService is
        // declared before the repository and so outlives it.
        SheetsService *sheetsPtr = sheetsService.get();
        repository = std::make_unique<ReceiptsRepository>(
            *sheetsService, [sheetsPtr](QString id) { return readCanonicalOrder(sheetsPtr, std::move(id)); },
            *driveService, FinancialYearService{}, ReceiptRowMapper{}, clock, log);

        // Row 1 is the column title and the keys start in row 2, where readCanonicalOrder begins
        // to read.
        QList<QStringList> categories{{"Category Name"}};
        for (const auto &key : canonicalOrder)
            categories << QStringList{key};
        referenceListsId = sheets->addSpreadsheet("Reference Lists", {{"Categories", categories}});
        // Needs referenceListsId, which was set just above.
        setRegion(region);
    }

    // Calls such as append receive the region as an argument, while deleteReceipt gets just the id
    // of the Reference Lists file. Setting one without the other would let the two disagree about
    // the region.
    void setRegion(const RegionConfig &config)
    {
        region = config;
        drive->setAppProperty(referenceListsId, "pqrpReferenceLists", QStringLiteral("true"));
        drive->setAppProperty(referenceListsId, "pqrpDateFormat", dateFormatPreferenceName(config.dateFormatPreference));
        drive->setAppProperty(referenceListsId, "pqrpFyStartMonth", QString::number(config.financialYearStartMonth));
        drive->setAppProperty(referenceListsId, "pqrpTaxName", config.taxName);
    }

    // A cashbook whose tabs hold the given rows, typed as the app writes them.
    void makeCashbook(const QList<FakeSheets::SeedTab> &tabs) { cashbookId = sheets->addSpreadsheet("Cashbook", tabs); }

    QStringList headerOf(const LedgerLayoutConfig &layout) const { return mapper.headersFor(layout); }

    QStringList rowOf(const ReceiptEntry &entry, const LedgerLayoutConfig &layout) const
    {
        return mapper.toRow(entry, region, layout);
    }

    // Suits calls that finish without the clock moving. The manual clock stands still here, so a
    // pause inside the task would not end.
    template<typename T>
    T wait(QCoro::Task<T> task)
    {
        return test::waitFor(std::move(task));
    }
    void wait(QCoro::Task<> task) { test::waitFor(std::move(task)); }

    void deleteRow(QString rowId, QString tabTitle)
    {
        wait(repository->deleteReceipt(referenceListsId, std::move(rowId), cashbookId, std::move(tabTitle)));
    }

    QList<ReceiptEntry> list(QString label)
    {
        return wait(repository->listAllReceipts(std::move(label), referenceListsId, region, cashbookId));
    }

    void append(ReceiptEntry entry)
    {
        wait(repository->append(std::move(entry), referenceListsId, region, cashbookId));
    }

    // Runs the event loop until the clock holds a call due after exactly that delay.
    bool waitForPendingDelay(milliseconds delay)
    {
        return test::waitUntil([&] {
            const auto pending = clock.pendingDelays();
            return std::find(pending.begin(), pending.end(), delay) != pending.end();
        });
    }

    // Waits until `reads` values reads have reached the server and the last one's body idle
    // timer runs. A pending idle timer alone proves nothing: it may belong to an earlier read
    // (the tab metadata) whose body is still arriving.
    bool waitForStalledValuesRead(int reads)
    {
        return test::waitUntil([&] {
            const auto pending = clock.pendingDelays();
            // The count covers the whole journal, so callers pass the number from before the call
            // plus the reads they expect. Equality, not "at least", keeps the wait from succeeding
            // once there are too many.
            return requestCount("/values/", "GET") == reads
                   && std::find(pending.begin(), pending.end(), HttpResponse::defaultIdleLimit) != pending.end();
        });
    }

    int requestCount(const QString &pathContains, const QByteArray &method = {})
    {
        return int(cloud.server().requestsTo(pathContains, method).size());
    }

    // Runs the task to its end, moving the clock over the repository's own pauses (those
    // shorter than any time limit of the transport); a request in flight is never timed out.
    template<typename T>
    T finishWithPauses(QCoro::Task<T> task)
    {
        // The state is shared between the running coroutine and this loop, which polls done.
        auto state = std::make_shared<test::detail::WaitState<T>>();
        auto runner = test::detail::runInto(std::move(task), state);
        const auto pausePending = [&] {
            const auto pending = clock.pendingDelays();
            // A delay as long as the idle limit or longer is taken for a transport timer and left
            // alone. Looking at the first pending delay relies on the list being in due order.
            return !pending.empty() && pending.front() < HttpResponse::defaultIdleLimit;
        };
        while (!state->done) {
            // Either the task ends or it reaches its next pause. Neither happening in time is
            // reported as a timeout instead of looping on.
            if (!test::waitUntil([&] { return state->done || pausePending(); }))
                throw test::WaitTimeout();
            // The task may have ended during the wait, and then the clock must stay where it is,
            // since tests measure the time a call took.
            if (!state->done)
                clock.advanceToNext();
        }
        // Rethrown here so that callers can use EXPECT_ANY_THROW or a catch as with a plain call.
        if (state->error)
            std::rethrow_exception(state->error);
        return std::move(*state->value);
    }
    void finishWithPauses(QCoro::Task<> task) { finishWithPauses(test::detail::toUnit(std::move(task))); }

    // Runs action once, when the first request whose path contains pathContains arrives.
    void onFirstRequest(const QString &pathContains, std::function<void()> action)
    {
        // The connection outlives this call, so the flag cannot be a local variable.
        auto done = std::make_shared<bool>(false);
        QObject::connect(&cloud.server(), &fake::LoopbackHttpServer::requestReceived, &cloud.server(),
                         [done, pathContains, action = std::move(action)](const fake::FakeRequest &request) {
                             // The flag is set before the action runs, so requests arriving later
                             // do not repeat it. Tests count on the action taking effect before
                             // the server applies the request that set it off. Every call adds a
                             // connection with a flag of its own.
                             if (!*done && request.path.contains(pathContains)) {
                                 *done = true;
                                 action();
                             }
                         });
    }

    // Another computer of the same user: its own network, clients and repository over the
    // same cloud (and the same clock).
    struct OtherDevice
    {
        // Same order as in the fixture: what the clients and the repository are built from comes
        // first and is destroyed last.
        QNetworkAccessManager network;
        test::RecordingLog log;
        test::RecordingLog transportLog;
        std::unique_ptr<AuthenticatedHttpClient> http;
        std::unique_ptr<GoogleSheetsService> sheets;
        std::unique_ptr<GoogleDriveService> drive;
        std::unique_ptr<ReceiptsRepository> repository;
    };
    std::unique_ptr<OtherDevice> otherDevice()
    {
        auto device = std::make_unique<OtherDevice>();
        const AppConfig config = cloud.config();
        device->http = std::make_unique<AuthenticatedHttpClient>([] { return testToken(); }, device->network, clock,
                                                                 QList<QUrl>{QUrl(cloud.baseUrl())},
                                                                 device->transportLog);
        device->sheets = std::make_unique<GoogleSheetsService>(*device->http, config.sheetsApiBase);
        device->drive = std::make_unique<GoogleDriveService>(*device->http, config.googleApiBase, device->log);
        SheetsService *sheetsPtr = device->sheets.get();
        device->repository = std::make_unique<ReceiptsRepository>(
            *device->sheets, [sheetsPtr](QString id) { return readCanonicalOrder(sheetsPtr, std::move(id)); },
            *device->drive, FinancialYearService{}, ReceiptRowMapper{}, clock, device->log);
        return device;
    }

    QStringList rowIdsIn(const QString &tab, const LedgerLayoutConfig &layout) const
    {
        QStringList ids;
        const auto rows = sheets->displayedRows(cashbookId, tab);
        // The mapper counts columns from 1 and the row lists from 0.
        const int column = ReceiptRowMapper::rowIdColumnIndex(layout) - 1;
        // headerRow counts from 1, so used as an index it is already the first row below the
        // header: with the header in row 1, reading starts at rows.at(1). A row too short to reach
        // the id column adds an empty string.
        for (qsizetype i = layout.headerRow; i < rows.size(); ++i)
            ids << rows.at(i).value(column);
        return ids;
    }
};

} // namespace pq
