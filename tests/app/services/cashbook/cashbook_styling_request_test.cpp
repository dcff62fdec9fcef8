// applyCashbookStyling over real HTTP against the fake Sheets service.
#include "services/google/authenticated_http_client.h"
#include "services/google/google_sheets_service.h"

#include "fakes/fake_cloud.h"
#include "fakes/fake_sheets.h"
#include "recording_log.h"
#include "wait_for.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace pq {

namespace {
// The token's text has no meaning here, because SetUp tells the fake cloud to accept whatever
// Google token it is sent.
QCoro::Task<QString> anyToken()
{
    co_return QStringLiteral("test-token");
}

// Members run from the cloud down to the Sheets client, so the objects a client is built from are
// destroyed after it.
struct StylingFixture : ::testing::Test
{
    fake::FakeCloud cloud;
    QNetworkAccessManager network;
    test::RecordingLog transportLog;
    std::unique_ptr<AuthenticatedHttpClient> http;
    std::unique_ptr<GoogleSheetsService> sheets;
    QString spreadsheetId;

    void SetUp() override
    {
        // A start() that returns 0 ends SetUp here, before a client is given the base URL.
        ASSERT_NE(cloud.start(), 0);
        cloud.setAcceptAnyGoogleToken(true);
        http = std::make_unique<AuthenticatedHttpClient>([] { return anyToken(); }, network, systemClock(),
                                                         QList<QUrl>{QUrl(cloud.baseUrl())}, transportLog);
        sheets = std::make_unique<GoogleSheetsService>(*http, QUrl(cloud.baseUrl()));
        spreadsheetId = cloud.sheets().addSpreadsheet("Export", {{"July", {}}, {"Summary", {}}});
    }
    // The title has to name a seeded tab, "July" or "Summary", because the lookup result is
    // dereferenced without a check.
    int sheetId(const char *title) { return *cloud.sheets().sheetId(spreadsheetId, title); }
    int batchCalls() { return int(cloud.server().requestsTo(":batchUpdate", "POST").size()); }
};
} // namespace

TEST_F(StylingFixture, InterleavedTabsSendOneBatchEachInListOrder)
{
    const int july = sheetId("July"), summary = sheetId("Summary");
    // July gets the first and third op and Summary the other three, so five interleaved ops have
    // to come down to two calls.
    std::vector<CashbookStyleOp> ops = {HideGridlinesOp{july}, StyleHeaderRowOp{summary, 10, 4},
                                        BorderBottomOp{july, 10, 5}, StyleBannerTitleOp{summary, 1, 7, 3, 2},
                                        SetColumnWidthOp{summary, 1, 90}};
    test::waitFor(sheets->applyCashbookStyling(QColor(0x1E, 0xA7, 0xFD), ops, spreadsheetId));
    ASSERT_EQ(batchCalls(), 2);
    for (const auto &request : cloud.server().requestsTo(":batchUpdate", "POST")) {
        const auto body = nlohmann::json::parse(request.body.toStdString());
        const auto &requests = body["requests"];
        // A batch is recognised by its first request, so the check does not depend on which tab's
        // call arrives first. For July the gridlines op becomes updateSheetProperties and the
        // border a repeatCell; for Summary the header style comes first, then the column width.
        if (requests[0].contains("updateSheetProperties")) {
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_TRUE(requests[1].contains("repeatCell"));
        } else {
            ASSERT_EQ(requests.size(), 2u) << "the empty banner op adds nothing";
            EXPECT_TRUE(requests[0].contains("repeatCell"));
            EXPECT_TRUE(requests[1].contains("updateDimensionProperties"));
        }
    }
    EXPECT_EQ(cloud.sheets().formattingRequests(spreadsheetId).size(), 2u) << "the two repeatCell requests landed";
}

TEST_F(StylingFixture, NothingToStyleSendsNothing)
{
    test::waitFor(sheets->applyCashbookStyling(QColor(Qt::blue), {}, spreadsheetId));
    // This op names a tab but its range runs from 5 to 4, so it yields no request, and a batch
    // without requests is not sent.
    test::waitFor(sheets->applyCashbookStyling(QColor(Qt::blue), {AutoFitRowsOp{sheetId("July"), 5, 4}}, spreadsheetId));
    EXPECT_EQ(batchCalls(), 0);
}

TEST_F(StylingFixture, AFailedBatchFailsTheCallAfterAllAnswered)
{
    // The final 1 limits the fault to one request: one tab's batch gets the 400 and the other is
    // answered normally.
    cloud.server().addFault("POST", ":batchUpdate", fake::Fault{fake::Fault::Kind::Status, 400}, 1);
    std::vector<CashbookStyleOp> ops = {HideGridlinesOp{sheetId("July")}, HideGridlinesOp{sheetId("Summary")}};
    EXPECT_THROW(test::waitFor(sheets->applyCashbookStyling(QColor(Qt::blue), ops, spreadsheetId)), std::exception);
    EXPECT_EQ(batchCalls(), 2) << "the other tab's batch was still sent";
}

} // namespace pq
