/*
 * Clears whole years from a spreadsheet against the fake Drive and Sheets and checks what is left.
 * A test seeds files with yearFiles or records with store, builds a ClearRequest from the
 * fixture's workspace and hands it to run, which waits for the service and collects its progress
 * reports. The summary, the message made from it, the tabs, folders and records, and the order of
 * the reports are then compared. Where a run must stop, the test catches the StateError and checks
 * how far the run had come.
 */
#include "services/housekeeping/clear_spreadsheet_service.h"

#include "app/features/invoices/invoice_fixture.h"

namespace pq::test {
namespace {

using R = InvoiceRecordKind;
using S = InvoiceRecordStatus;

struct ClearSpreadsheetTest : InvoiceFixture
{
    std::unique_ptr<ClearSpreadsheetService> service;
    // Grows with each run of a test and is not emptied between runs, so a check of its size or
    // first entry needs a test with a single run.
    QList<ClearProgress> progress;

    void SetUp() override
    {
        // The service is built from members of the base fixture, so the base has to be set up
        // first.
        InvoiceFixture::SetUp();
        service = std::make_unique<ClearSpreadsheetService>(driveService, sheetsService, tracking, clock, log);
    }
    ClearRequest request(QStringList years, bool receipts, bool invoices)
    {
        // The destination keeps its default, which the tests expect to be Rubbish; a test that
        // wants the inbox sets it afterwards.
        ClearRequest r;
        r.years = std::move(years);
        r.includeReceipts = receipts;
        r.includeInvoices = invoices;
        r.workspace = workspace;
        r.region = region;
        return r;
    }
    // The reports go to a member and not into the result, so they can still be checked when the
    // run ends with a StateError.
    ClearSummary run(ClearRequest r)
    {
        ClearSpreadsheetService::ProgressSink sink = [this](const ClearProgress &p) { progress << p; };
        return waitPausing(service->clear(std::move(r), std::move(sink)));
    }
    // Adds a folder for the year under the processed receipts and fills it with receipt-1.jpg
    // onward. The ids come back in that order, so a test can pick one file to make fail.
    QStringList yearFiles(const QString &year, int count)
    {
        const QString folder = drive->addFolder(year, processedFolder);
        QStringList ids;
        for (int i = 1; i <= count; ++i)
            ids << drive->addFile(QStringLiteral("receipt-%1.jpg").arg(i), folder, "image/jpeg", "jpeg");
        return ids;
    }
};

TEST_F(ClearSpreadsheetTest, MovesAYearsFilesReportingEachThenDeletesItsTab)
{
    const QStringList files = yearFiles("2024", 5);
    const ClearRequest r = request({"2024"}, true, false);
    const ClearSummary summary = run(r);
    EXPECT_EQ(ClearSpreadsheetService::finishedMessage(r.years, r.destination, summary),
              "Cleared 2024 \u2014 moved 5 receipt files to Rubbish.");
    EXPECT_EQ(namesIn(rubbishFolder).size(), 5);
    EXPECT_EQ(sheets->tabTitles(workspace.spreadsheetId), (QStringList{"2025", "Invoices"}));
    // One report for listing, six for moving (0 to 5 of 5) and one for the spreadsheet make eight.
    // The report at index 2 therefore says 1 of 5 and the one at index 6 says 5 of 5.
    ASSERT_EQ(progress.size(), 8);
    EXPECT_EQ(progress.front(), (ClearProgress{"2024", 1, 1, ClearPhase::listingFiles, 0, 0}));
    EXPECT_EQ(progress.at(1), (ClearProgress{"2024", 1, 1, ClearPhase::movingFiles, 0, 5}));
    EXPECT_EQ(progress.at(2), (ClearProgress{"2024", 1, 1, ClearPhase::movingFiles, 1, 5}));
    EXPECT_EQ(progress.at(6), (ClearProgress{"2024", 1, 1, ClearPhase::movingFiles, 5, 5}));
    EXPECT_EQ(progress.back(), (ClearProgress{"2024", 1, 1, ClearPhase::updatingSpreadsheet, 5, 5}));
    EXPECT_EQ(clearPhaseLabel(progress.back().phase), "Updating the spreadsheet");
    (void)files;
}

TEST_F(ClearSpreadsheetTest, AFileFailingThreeTimesStopsTheRunBeforeTheTabAndLaterYears)
{
    const QStringList newer = yearFiles("2025", 3);
    const QStringList older = yearFiles("2024", 2);
    // The failure message quotes the file's name, so the file gets one that stands out from its
    // neighbours.
    drive->setName(newer.at(1), "stuck.jpg");
    // Three faults use up the attempts for this one file: the first two are logged as failed
    // attempts, the third as the failure of the file.
    cloud.server().addFault("PATCH", "/drive/v3/files/" + newer.at(1), fake::Fault{fake::Fault::Kind::Status, 500}, 3);
    // The years are taken in the order given, so the failure in 2025 comes before anything is done
    // for 2024.
    ClearRequest r = request({"2025", "2024"}, true, false);
    r.destination = ClearDestination::inbox;
    try {
        run(r);
        FAIL() << "the run went on";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), "1 of 3 files couldn't be moved for \"2025\" (\"stuck.jpg\") \u2014 it was left in "
                               "place, and nothing after it was touched, so nothing is lost. Try again.");
    }
    EXPECT_EQ(log.count("Clear spreadsheet: move attempt 1 failed"), 1);
    EXPECT_EQ(log.count("Clear spreadsheet: move attempt 2 failed"), 1);
    EXPECT_EQ(log.count("Clear spreadsheet: moving file=" + newer.at(1) + " for 2025 failed"), 1);
    // The other two moved into the inbox; the stuck one and the older year stayed.
    EXPECT_EQ(drive->childIds(inboxFolder).size(), 2);
    EXPECT_TRUE(inFolder(newer.at(1), child(processedFolder, "2025")));
    for (const QString &id : older)
        EXPECT_TRUE(inFolder(id, child(processedFolder, "2024")));
    EXPECT_EQ(sheets->tabTitles(workspace.spreadsheetId), (QStringList{"2025", "2024", "Invoices"}));
    // The count is of files dealt with, not of files moved: it reaches 3 of 3 although one stayed
    // behind. Year 1 of 2 shows that the second year was never begun.
    EXPECT_EQ(progress.back(), (ClearProgress{"2025", 1, 2, ClearPhase::movingFiles, 3, 3}));
}

TEST_F(ClearSpreadsheetTest, QuotesAndInvoicesOfTheYearGoButUnpaidInvoicesStay)
{
    // Paid in 2025 though issued in 2024: belongs to 2025.
    InvoiceRecord paidLater = record("a", R::invoice, "INV-0001", {2024, 12, 20}, S::paid);
    paidLater.paymentDate = QDateTime(QDate(2025, 1, 3), QTime(0, 0));
    store(paidLater, invoicesFolder);
    InvoiceRecord paid = record("b", R::invoice, "INV-0002", {2024, 5, 1}, S::paid);
    // The customer's receipt belongs to the paid invoice and has to go to the rubbish with the
    // invoice's own PDF.
    paid.receiptFileId = drive->addFile("Receipt INV-0002.pdf", customerReceiptsFolder, "application/pdf", "r");
    store(paid, processedInvoicesFolder);
    store(record("c", R::quote, "Q-0001", {2024, 6, 1}), quotesFolder);
    // Stored without a folder: this record counts among the deleted ones but adds no file to the
    // rubbish.
    store(record("d", R::invoice, "INV-0003", {2024, 7, 1}, S::voided));
    store(record("e", R::invoice, "INV-0004", {2024, 8, 1}), invoicesFolder);
    yearFiles("2024", 1);

    const ClearRequest r = request({"2024"}, false, true);
    const ClearSummary summary = run(r);
    // No receipt files moved, three records deleted (b, c and d) and one kept (e, still unpaid).
    // Record a falls in 2025 and is in none of the counts.
    EXPECT_EQ(summary, (ClearSummary{0, 3, 1}));
    EXPECT_EQ(ClearSpreadsheetService::finishedMessage(r.years, r.destination, summary),
              "Cleared 2024 \u2014 deleted 3 quote/invoices, kept 1 outstanding invoice still awaiting payment.");
    QStringList left;
    for (const InvoiceRecord &rec : stored())
        left << rec.id;
    EXPECT_EQ(left, (QStringList{"a", "e"}));
    // Three files for three deleted records: b brings its invoice and its receipt, c its quote, d
    // nothing.
    EXPECT_EQ(namesIn(rubbishFolder), (QStringList{"INV-0002.pdf", "Q-0001.pdf", "Receipt INV-0002.pdf"}));
    // Receipts were not included: no tab deleted, no file moved.
    EXPECT_EQ(sheets->tabTitles(workspace.spreadsheetId), (QStringList{"2025", "2024", "Invoices"}));
    EXPECT_EQ(drive->childIds(child(processedFolder, "2024")).size(), 1);
    // Without receipts the run ends in the invoice phase; there is no spreadsheet phase, because
    // no tab is deleted. The 3 of 3 counts records, not files.
    EXPECT_EQ(progress.back(), (ClearProgress{"2024", 1, 1, ClearPhase::clearingInvoices, 3, 3}));
}

TEST_F(ClearSpreadsheetTest, MissingPiecesStopTheRunWithTheirMessages)
{
    struct Case
    {
        const char *name;
        std::function<void(ClearRequest &)> change;
        QString message;
    };
    // Each case spoils one thing in a request. The year without a tab is noticed only after the
    // folder step, as the folder checked after the loop shows.
    const Case cases[] = {
        {"no Processed Receipts", [](ClearRequest &r) { r.workspace.subfolderIds = WorkspaceFolderIds(); },
         "Processed Receipts folder not found."},
        {"no region", [](ClearRequest &r) { r.includeInvoices = true; r.region.reset(); },
         "Region settings not loaded yet \u2014 try again."},
        {"no tab", [](ClearRequest &r) { r.years = {"2019"}; }, "Could not find the \"2019\" tab to delete."},
    };
    for (const Case &c : cases) {
        // Built anew for each case, so that one case's change does not carry over to the next.
        ClearRequest r = request({"2024"}, true, false);
        c.change(r);
        try {
            run(r);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << c.name;
        } catch (const StateError &e) {
            EXPECT_EQ(e.message(), c.message) << c.name;
        }
    }
    // The year without a folder got one made, found empty.
    EXPECT_TRUE(drive->childIds(child(processedFolder, "2019")).isEmpty());
}

TEST(ClearSpreadsheetMessages, FinishedAndFailureTexts)
{
    struct Case
    {
        QStringList years;
        ClearDestination destination;
        ClearSummary summary;
        QString text;
    };
    // A summary of zeros leaves just the opening words. The second case shows that several years
    // are given as a count, that 1 takes the singular and 2 the plural, and how the inbox is
    // named.
    const Case cases[] = {
        {{"2024"}, ClearDestination::rubbish, {}, "Cleared 2024."},
        {{"2025", "2023"}, ClearDestination::inbox, {1, 1, 2},
         "Cleared 2 financial years \u2014 moved 1 receipt file to \"Receipts To Be Processed\", deleted 1 "
         "quote/invoice, kept 2 outstanding invoices still awaiting payment."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClearSpreadsheetService::finishedMessage(c.years, c.destination, c.summary), c.text);
    // At most three names are quoted and the rest are counted: five names give "a", "b", "c" and 2
    // more.
    EXPECT_EQ(ClearSpreadsheetService::filesFailedMessage(5, 12, "FY2024-25", {"a", "b", "c", "d", "e"}).text(),
              "5 of 12 files couldn't be moved for \"FY2024-25\" (\"a\", \"b\", \"c\", and 2 more) \u2014 it was "
              "left in place, and nothing after it was touched, so nothing is lost. Try again.");
    EXPECT_EQ(ClearSpreadsheetService::recordsFailedMessage(1, 4, "2024").text(),
              "1 of 4 quote/invoice record(s) for \"2024\" couldn't be fully cleared \u2014 anything already cleared "
              "stays cleared. Try again.");
}

} // namespace
} // namespace pq::test
