/*
 * Runs the invoice card's actions (convert a quote, mark as paid, void, delete, make a customer
 * receipt) against a fake cloud server and checks what each leaves behind. One action can touch an
 * invoice row, a PDF in Drive, the settings counter and a row in a year's receipts, and no
 * transaction spans them. Many tests therefore make one request fail, lose its answer or hold it
 * back, then run the action again and look at the stored state. A call passes the record as the
 * card opened it, so a row changed since then is refused with ConcurrentEditException. The
 * fixture's workspace, clock, drive and server are shared by everything inside one test, so looped
 * cases use their own ids.
 */
#include "features/invoices/invoice_record_actions.h"

#include "app/features/invoices/invoice_fixture.h"
#include "core/concurrent_edit.h"
#include "core/invoice_arithmetic.h"
#include "core/number_text.h"
#include "services/cashbook/receipts_repository.h"

namespace pq::test {
namespace {

using K = InvoiceRecordKind;
using S = InvoiceRecordStatus;

// Adds the actions under test to the shared invoice fixture, together with blocking helpers that
// let a test body read as straight-line code.
struct InvoiceRecordActionsTest : InvoiceFixture
{
    std::unique_ptr<InvoiceRecordActions> actions;

    void SetUp() override
    {
        // The order matters: the harness is built from the workspace and clock the base class
        // holds, and the actions take their services from the harness's container.
        InvoiceFixture::SetUp();
        harness = std::make_unique<ScreenHarness>(overrides(workspace), clock);
        actions = std::make_unique<InvoiceRecordActions>(InvoiceActionServices::from(harness->container));
    }
    // Returns every entry the repository lists for the year, whatever its type. A test that counts
    // rows relies on having written all of them itself.
    QList<ReceiptEntry> incomeRows(const QString &year)
    {
        std::shared_ptr<ReceiptsRepository> repository = harness->container.read(receiptsRepositoryProvider);
        return test::waitFor(repository->listAllReceipts(year, workspace.referenceListsSpreadsheetId, region,
                                                   workspace.spreadsheetId));
    }
    // Marks the invoice paid with freshly built business settings and returns the updated record.
    // The arguments are local copies because the action takes them by move, which leaves the
    // caller's record intact for a later try with the same opened state. A failure in the action
    // comes out of here as an exception.
    InvoiceRecord markPaid(const InvoiceRecord &r, QDate date, bool receipt)
    {
        std::optional<InvoiceSettings> settings = businessSettings();
        AppWorkspace ws = workspace;
        RegionConfig config = region;
        InvoiceRecord opened = r;
        return waitPausing(actions->markAsPaid(std::move(ws), std::move(config), std::move(settings), std::move(opened),
                                               date, receipt))
            .paid;
    }
};

TEST_F(InvoiceRecordActionsTest, ConvertingAQuoteNumbersItDrawsItAgainAndKeepsSettingsEditedMeanwhile)
{
    // The returned record is the one to keep: it carries the id of the stored PDF, which the test
    // later expects in the trash.
    const InvoiceRecord quote = store(record("q", K::quote, "Q-0003", {2025, 2, 1}), quotesFolder);
    const InvoiceSettings opened = businessSettings();
    // Edited elsewhere after the card's action read the settings.
    InvoiceSettings edited = opened;
    edited.defaultNotes = QStringLiteral("Thanks!");
    storeSettings(edited);

    // The action gets the settings as first read, while the stored ones already carry new notes.
    // Writing the opened copy back whole would lose "Thanks!", so the counter has to be advanced
    // on what is stored now.
    const InvoiceRecord converted = test::waitFor(actions->convertToInvoice(workspace, region, opened, quote)).converted;
    EXPECT_EQ(converted.kind, K::invoice);
    EXPECT_EQ(converted.number, "INV-0007");
    // The due date runs fourteen days from the day of conversion, while the issue date stays the
    // quote's 1 February.
    EXPECT_EQ(converted.dueDate, clock.now().addDays(14));
    EXPECT_EQ(converted.issueDate, quote.issueDate);
    EXPECT_EQ(converted.createdAt, quote.createdAt);
    // The row is found under the quote's id: converting rewrites that row and does not add a
    // second one.
    const InvoiceRecord reread = *storedById("q");
    EXPECT_EQ(reread.kind, K::invoice);
    EXPECT_EQ(reread.number, "INV-0007");
    EXPECT_EQ(reread.processedFileId, converted.processedFileId);
    EXPECT_EQ(namesIn(invoicesFolder), QStringList{"Invoice INV-0007 - Acme.pdf"});
    EXPECT_TRUE(drive->isTrashed(*quote.processedFileId));
    const std::optional<InvoiceSettings> after = storedSettings();
    ASSERT_TRUE(after);
    // The invoice took 7, so the counter moves to 8. The quote counter stays at 3, since no quote
    // number was used.
    EXPECT_EQ(after->nextInvoiceNumber, 8);
    EXPECT_EQ(after->nextQuoteNumber, 3);
    EXPECT_EQ(after->defaultNotes, "Thanks!");

    // Drawn again from the stored values: no payment details or link, whatever the settings hold.
    const QByteArray pdf = drive->file(*converted.processedFileId)->content;
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains("INV-0007")) << text.toStdString();
    EXPECT_TRUE(text.contains("Hay & Co"));
    EXPECT_FALSE(text.contains("BSB"));
    EXPECT_FALSE(pdfUrls(pdf).contains("http"));
}

TEST_F(InvoiceRecordActionsTest, ConvertingTakesTheCounterSkippingOnlyNumbersInUse)
{
    // A number typed far ahead, and the counter's own number issued while its write failed.
    store(record("typed", K::invoice, "INV-0100", {2025, 1, 5}), invoicesFolder);
    store(record("issued", K::invoice, "INV-0007", {2025, 1, 6}), invoicesFolder);
    const InvoiceRecord quote = store(record("q", K::quote, "Q-0003", {2025, 2, 1}), quotesFolder);
    const InvoiceSettings opened = businessSettings();
    const InvoiceRecord converted = test::waitFor(actions->convertToInvoice(workspace, region, opened, quote)).converted;
    // The counter stands at 7, INV-0007 is taken, and 8 is the next free number, so 9 is stored.
    // INV-0100 does not pull the counter up to 101.
    EXPECT_EQ(converted.number, "INV-0008");
    EXPECT_EQ(storedSettings()->nextInvoiceNumber, 9);
}

TEST_F(InvoiceRecordActionsTest, ConvertingWithoutANewPdfLeavesTheQuoteAndTheCounter)
{
    const InvoiceRecord quote = store(record("q", K::quote, "Q-0003", {2025, 2, 1}), quotesFolder);
    // A failed conversion must not write settings, so they are stored beforehand to give the
    // counter check below a 7 to read.
    storeSettings(businessSettings());
    // The fault covers five uploads, so repeated attempts within the one conversion fail as well.
    // What is left of it is cleared before the second half, which needs its upload to succeed.
    cloud.server().addFault("POST", "/upload/drive/v3/files", fake::Fault{fake::Fault::Kind::Status, 403}, 5);
    const InvoiceSettings opened = businessSettings();
    EXPECT_THROW(test::waitFor(actions->convertToInvoice(workspace, region, opened, quote)), StateError);
    EXPECT_EQ(storedById("q"), quote);
    EXPECT_FALSE(drive->isTrashed(*quote.processedFileId));
    EXPECT_EQ(storedSettings()->nextInvoiceNumber, 7);
    cloud.server().clearFaults();

    // A quote changed elsewhere: the row is not written and the new PDF does not linger.
    InvoiceRecord changed = quote;
    changed.clientName = QStringLiteral("Acme Pty");
    // Replaces the stored row, with the quote as the expected old state. The conversion below
    // still passes that old quote, so its own row check no longer matches.
    test::waitFor(tracking->updateRecord(workspace.spreadsheetId, changed, quote));
    EXPECT_THROW(test::waitFor(actions->convertToInvoice(workspace, region, opened, quote)),
                 ConcurrentEditException);
    EXPECT_TRUE(namesIn(invoicesFolder).isEmpty());
    EXPECT_EQ(storedSettings()->nextInvoiceNumber, 7);
}

TEST_F(InvoiceRecordActionsTest, MarkingPaidWritesOneIncomeRowHoweverOftenItRuns)
{
    InvoiceRecord invoice = record("i", K::invoice, "INV-0004", {2023, 5, 2}, S::sent);
    // A line with no price, tax or unit adds a name to the income row's items but leaves the
    // amount at 110 and the quantity at "2.0 hours".
    invoice.lineItems << InvoiceLineItem{QStringLiteral("Call-out"), 1, QString(), 0, 0};
    invoice = store(invoice, invoicesFolder);

    // The first try's update fails after the row was appended: the user tries again.
    cloud.server().addFault("PUT", "Invoices", fake::Fault{fake::Fault::Kind::Status, 500});
    EXPECT_ANY_THROW(markPaid(invoice, {2023, 6, 30}, false));
    EXPECT_EQ(storedById("i")->status, S::sent);
    // The income row is written before the invoice row, so this failure leaves the income recorded
    // and the invoice still sent. The retry has to find that row again and not append another.
    ASSERT_EQ(incomeRows("2023").size(), 1);

    // The record as first opened still matches the sheet, because the failed update changed
    // nothing there.
    const InvoiceRecord paid = markPaid(invoice, {2023, 6, 30}, true);
    EXPECT_EQ(paid.status, S::paid);
    EXPECT_EQ(paid.paymentDate, QDateTime(QDate(2023, 6, 30), QTime(0, 0)));
    // The row id is worked out from the invoice id alone, not from the date or the attempt, which
    // is what lets a later try recognise the row an earlier one wrote.
    EXPECT_EQ(paid.linkedRowId, paidIncomeRowId("i"));
    EXPECT_EQ(storedById("i"), paid);
    EXPECT_TRUE(inFolder(*invoice.processedFileId, processedInvoicesFolder));
    EXPECT_EQ(namesIn(customerReceiptsFolder), QStringList{"Receipt INV-0004 - Acme.pdf"});
    const QByteArray receipt = drive->file(*paid.receiptFileId)->content;
    EXPECT_FALSE(pdfText(receipt).contains("BSB"));
    EXPECT_FALSE(pdfUrls(receipt).contains("http"));

    // A second Mark Paid from the card as first read: refused by the row check, still one row.
    EXPECT_THROW(markPaid(invoice, {2023, 6, 30}, false), ConcurrentEditException);
    const QList<ReceiptEntry> rows = incomeRows("2023");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front().rowId, paidIncomeRowId("i"));
    EXPECT_EQ(rows.front().type, ReceiptType::income);
    EXPECT_EQ(rows.front().merchant, "Acme");
    EXPECT_DOUBLE_EQ(rows.front().amount, 110);
    EXPECT_EQ(rows.front().quantity, "2.0 hours");
    EXPECT_EQ(rows.front().items, (QList<QString>{"Fencing", "Call-out"}));
}

TEST_F(InvoiceRecordActionsTest, ARetryFindsWhatTheFailedAttemptWrote)
{
    // One failed attempt and its retry. The dates choose the year the income row belongs to, so a
    // retry dated in another year must also move the row.
    struct Case
    {
        const char *name;
        QByteArray faultMethod;
        QString faultPath; // the request that fails in the first attempt
        QDate firstDate;
        bool firstReceipt;
        QDate retryDate;
    };
    // In the first case the failed try records income on 30 December 2022 and the retry is dated 3
    // January 2023: the row must end up in 2023 only. In the last, the first try has no receipt to
    // link, so the retry must point the existing row at the new one.
    const Case cases[] = {
        {"record update fails, retried in the next year", "PUT", "Invoices", {2022, 12, 30}, true, {2023, 1, 3}},
        {"record update fails, retried in the year before", "PUT", "Invoices", {2023, 1, 3}, true, {2022, 12, 30}},
        {"row append fails after the receipt", "POST", ":append", {2023, 2, 1}, true, {2023, 2, 1}},
        {"skipped the receipt first, asked for it on the retry", "PUT", "Invoices", {2023, 2, 1}, false, {2023, 2, 4}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one spreadsheet and one drive, so each has its own id and number, and
        // the counts below pick out only its own receipt and income row.
        const QString id = QStringLiteral("r%1").arg(++n);
        const QString number = QStringLiteral("INV-010%1").arg(n);
        const InvoiceRecord invoice = store(record(id, K::invoice, number, {2022, 12, 1}), invoicesFolder);
        const QString receiptName = "Receipt " + number + " - Acme.pdf";

        cloud.server().addFault(c.faultMethod, c.faultPath, fake::Fault{fake::Fault::Kind::Status, 403});
        EXPECT_ANY_THROW(markPaid(invoice, c.firstDate, c.firstReceipt));
        cloud.server().clearFaults();
        EXPECT_EQ(storedById(id)->status, S::sent);

        // The retry reuses the record from before the failure and asks for a receipt in every
        // case, also where the first try skipped it.
        const InvoiceRecord paid = markPaid(invoice, c.retryDate, true);
        EXPECT_EQ(storedById(id), paid);
        EXPECT_EQ(namesIn(customerReceiptsFolder).count(receiptName), 1);
        // Without this, a record and an income row that both lack a file id would compare equal
        // below and the link check would prove nothing.
        ASSERT_TRUE(paid.receiptFileId);
        QList<std::pair<QString, ReceiptEntry>> rows;
        // Both years are searched whichever one the retry used, so a row left behind in the first
        // attempt's year shows up as a second match. The row id filters out the rows of earlier
        // cases.
        for (const QString year : {"2022", "2023"}) {
            for (const ReceiptEntry &row : incomeRows(year))
                if (row.rowId == paidIncomeRowId(id))
                    rows.append({year, row});
        }
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.front().first, QString::number(c.retryDate.year()));
        EXPECT_EQ(rows.front().second.date.date(), c.retryDate);
        EXPECT_EQ(rows.front().second.processedFileId, paid.receiptFileId) << "the row links the record's receipt";
        EXPECT_EQ(paid.linkedRowId, rows.front().second.rowId);
    }
}

TEST_F(InvoiceRecordActionsTest, AnAppendWhoseAnswerIsLostIsNotWrittenTwice)
{
    const InvoiceRecord invoice = store(record("j", K::invoice, "INV-0005", {2023, 5, 2}), invoicesFolder);
    // The year tab exists before, so the append is looked up rather than trusted.
    ReceiptEntry earlier = paidIncomeEntry(record("x", K::invoice, "INV-0001", {2023, 1, 1}), {2023, 1, 1}, {}, clock.now());
    test::waitFor(harness->container.read(receiptsRepositoryProvider)
                ->append(std::move(earlier), workspace.referenceListsSpreadsheetId, region, workspace.spreadsheetId));
    // The server carries out the append and then drops the answer. The action sees a failed
    // request although the row exists, and a blind repeat would write it twice.
    cloud.server().addFault("POST", ":append", fake::Fault{fake::Fault::Kind::DropAfterApply});
    const InvoiceRecord paid = markPaid(invoice, {2023, 7, 1}, false);
    EXPECT_EQ(paid.status, S::paid);
    // Skipping the receipt links the row to the invoice's own PDF.
    const QList<ReceiptEntry> rows = incomeRows("2023");
    // One row is the earlier entry and one is this payment; a repeated append would make three.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(1).processedFileId, invoice.processedFileId);
    EXPECT_TRUE(namesIn(customerReceiptsFolder).isEmpty());
}

TEST_F(InvoiceRecordActionsTest, ReceiptsConversionsAndTheIncomeRowKeepTheIssuedTotal)
{
    // 1.5 × 3.33 at 10 % on top, less 1, as documents were stored before figures were rounded
    // line by line: 5.00, 1.00, 0.40 and a total of 4.39, while the rounded cells add up to 4.40.
    const auto issued = [](InvoiceRecord r) {
        r.lineItems = {InvoiceLineItem{QStringLiteral("Fencing"), 1.5, QStringLiteral("hours"), 3.33, 0.5}};
        r.subtotal = 1.5 * 3.33;
        r.discountAmount = 1;
        // The tax shrinks with the discount: 0.5 × 3.995 / 4.995 is about 0.3999. The total is
        // then 3.995 + 0.3999, about 4.3949, which shows as 4.39, while 5.00 - 1.00 + 0.40 gives
        // 4.40.
        r.taxAmount = 0.5 * (r.subtotal - 1) / r.subtotal;
        r.total = r.subtotal - 1 + r.taxAmount;
        return r;
    };
    const InvoiceRecord invoice = store(issued(record("i", K::invoice, "INV-0004", {2023, 5, 2})), invoicesFolder);
    // Checked on the stored row first: if storing already changed the total, the checks that
    // follow would say nothing about the actions.
    ASSERT_EQ(formatMoney(storedById("i")->total), "4.39");

    // Starts from the record as read back from the sheet, so the total has been through storage
    // before it reaches the income row and the receipt.
    const InvoiceRecord paid = markPaid(*storedById("i"), {2023, 6, 30}, true);
    const QList<ReceiptEntry> rows = incomeRows("2023");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(formatMoney(rows.front().amount), "4.39");
    const auto customerReceipt =
        test::waitFor(actions->generateCustomerReceipt(workspace, region, businessSettings(), *storedById("i")));

    const InvoiceRecord quote = store(issued(record("q", K::quote, "Q-0003", {2023, 5, 2})), quotesFolder);
    storeSettings(businessSettings());
    const InvoiceRecord converted = test::waitFor(actions->convertToInvoice(workspace, region, businessSettings(), quote)).converted;

    // By now the second customer receipt has replaced the one made when marking paid, yet the
    // trashed file's content can still be read by its id.
    const std::pair<const char *, QByteArray> drawn[] = {
        {"receipt made when marking paid", drive->file(*paid.receiptFileId)->content},
        {"customer receipt", customerReceipt.bytes},
        {"converted quote", drive->file(*converted.processedFileId)->content},
    };
    for (const auto &[what, bytes] : drawn) {
        const QString text = pdfText(bytes);
        EXPECT_TRUE(text.contains("$4.39")) << what << "\n" << text.toStdString();
        // The second check catches a document that adds up its rounded cells again in place of
        // printing the stored total.
        EXPECT_FALSE(text.contains("$4.40")) << what;
    }
}

TEST_F(InvoiceRecordActionsTest, VoidAndDeleteMoveThePdfsAsTheirKindSays)
{
    // The folder is given as a label because the fixture's folder ids are members, turned into the
    // real id inside the loop. A voided quote stays with the quotes, a voided invoice goes to the
    // processed folder, and deleting sends either kind to the rubbish folder.
    struct Case
    {
        K kind;
        bool remove;
        QString expectedFolderName;
    };
    const Case cases[] = {
        {K::quote, false, "quotes"},
        {K::invoice, false, "processed"},
        {K::quote, true, "rubbish"},
        {K::invoice, true, "rubbish"},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString id = QString::number(++n);
        const InvoiceRecord r = store(record(id, c.kind, "DOC-" + id, {2025, 1, 1}),
                                      c.kind == K::quote ? quotesFolder : invoicesFolder);
        if (c.remove)
            test::waitFor(actions->deleteRecord(workspace, r));
        else
            test::waitFor(actions->voidRecord(workspace, r));
        const QString expected = c.expectedFolderName == "quotes"      ? quotesFolder
                                 : c.expectedFolderName == "processed" ? processedInvoicesFolder
                                                                       : rubbishFolder;
        EXPECT_TRUE(inFolder(*r.processedFileId, expected)) << id.toStdString();
        // Deleting removes the row, while voiding keeps it with a changed status.
        if (c.remove)
            EXPECT_FALSE(storedById(id)) << id.toStdString();
        else
            EXPECT_EQ(storedById(id)->status, S::voided) << id.toStdString();
    }
}

TEST_F(InvoiceRecordActionsTest, ASecondCustomerReceiptTrashesTheFirst)
{
    InvoiceRecord paid = record("p", K::invoice, "INV-0009", {2025, 1, 1}, S::paid);
    paid.paymentDate = QDateTime(QDate(2025, 1, 5), QTime(0, 0));
    paid = store(paid, processedInvoicesFolder);
    const std::optional<InvoiceSettings> settings = businessSettings();
    const auto first = test::waitFor(actions->generateCustomerReceipt(workspace, region, settings, paid));
    EXPECT_EQ(first.fileName, "Receipt INV-0009 - Acme.pdf");
    // Read again because the first receipt changed the row. The second call must open with the
    // first receipt's id in the record, not with the older copy.
    const InvoiceRecord afterFirst = *storedById("p");
    EXPECT_EQ(afterFirst.receiptFileId, first.fileId);
    const auto second = test::waitFor(actions->generateCustomerReceipt(workspace, region, settings, afterFirst));
    EXPECT_TRUE(drive->isTrashed(first.fileId));
    // Both receipts have the same file name, so a single entry here means the trashed one is no
    // longer listed.
    EXPECT_EQ(namesIn(customerReceiptsFolder), QStringList{"Receipt INV-0009 - Acme.pdf"});
    EXPECT_EQ(storedById("p")->receiptFileId, second.fileId);
    EXPECT_TRUE(pdfText(second.bytes).contains("Tax Invoice"));
}

// Two devices make a receipt of one invoice at once: this one's row update lands, then the other
// device makes its receipt before this answer comes back. This device's sweep leaves the receipt
// the row now holds; a sweep that cannot read the row trashes nothing.
TEST_F(InvoiceRecordActionsTest, ASweepLeavesTheReceiptAnotherDeviceMadeMeanwhile)
{
    const std::optional<InvoiceSettings> settings = businessSettings();
    const fake::FaultMatch readBack{"GET", "Invoices'!A2", {}, std::pair{QByteArray("PUT"), QString("Invoices'!A")}};
    for (const bool rowUnread : {false, true}) {
        SCOPED_TRACE(rowUnread ? "the row cannot be read again" : "the row is read again");
        const QString id = rowUnread ? QStringLiteral("u") : QStringLiteral("r");
        const QString number = rowUnread ? QStringLiteral("INV-0031") : QStringLiteral("INV-0030");
        InvoiceRecord paid = record(id, K::invoice, number, {2025, 1, 1}, S::paid);
        paid.paymentDate = QDateTime(QDate(2025, 1, 5), QTime(0, 0));
        paid = store(paid, processedInvoicesFolder);

        // A held request is applied at once but its answer waits for releaseHeld, which opens a
        // gap between this device's row update and the steps that follow it.
        cloud.server().addFault("PUT", "Invoices'!A", fake::Fault{fake::Fault::Kind::Held});
        // Started but not awaited, so the test can act as the other device while this task is
        // stuck on its held answer.
        QCoro::Task<InvoiceRecordActions::CustomerReceipt> mine =
            actions->generateCustomerReceipt(workspace, region, settings, paid);
        ASSERT_TRUE(waitUntil([&] { return cloud.server().heldCount() == 1; }, std::chrono::seconds(60)));
        // The row already names this device's receipt, which shows that the update landed while
        // its sender is still waiting.
        const InvoiceRecord seenThere = *storedById(id);
        ASSERT_TRUE(seenThere.receiptFileId);
        const QString mineFile = *seenThere.receiptFileId;

        // A second instance over the same container plays the other device. It opens the row with
        // the first receipt in it, so its sweep trashes that file.
        InvoiceRecordActions otherDevice(InvoiceActionServices::from(harness->container));
        const auto theirs = test::waitFor(otherDevice.generateCustomerReceipt(workspace, region, settings, seenThere));
        EXPECT_TRUE(drive->isTrashed(mineFile)) << "the other device's sweep";
        // Set only after the other device has finished, so that its own reads are unaffected, and
        // before the release, so that this device's read-back meets it. The count of -1 keeps it
        // active until clearFaults.
        if (rowUnread)
            cloud.server().addFault(readBack, fake::Fault{fake::Fault::Kind::Status, 503}, -1);
        cloud.server().releaseHeld();
        const auto made = test::waitFor(std::move(mine));
        cloud.server().clearFaults();
        // The call still reports the file it made, although that file is in the trash by now and
        // the row names the other device's receipt.
        EXPECT_EQ(made.fileId, mineFile);

        EXPECT_EQ(storedById(id)->receiptFileId, theirs.fileId);
        EXPECT_FALSE(drive->isTrashed(theirs.fileId)) << "the receipt the row holds";
        EXPECT_EQ(namesIn(customerReceiptsFolder).count("Receipt " + number + " - Acme.pdf"), 1);
    }
}

// A customer receipt whose row update fails, then made again: the invoice ends with one
// receipt, the one its row holds, whatever the first try left.
TEST_F(InvoiceRecordActionsTest, AReceiptTheRowDoesNotHoldIsLeftByNoTry)
{
    const fake::FaultMatch rowUpdate{"PUT", "Invoices'!A", {}, std::nullopt};
    // Matching on the body as well limits this to requests that trash a file and lets other
    // changes to files through.
    const fake::FaultMatch trash{"PATCH", "/drive/v3/files/", "\"trashed\"", std::nullopt};
    const fake::FaultMatch readBack{"GET", "Invoices'!A2", {}, std::pair{QByteArray("PUT"), QString("Invoices'!A")}};
    // Each case combines faults so that the first try ends in a different state: its receipt
    // cleaned up, its receipt left with no row naming it, or a row that names the receipt although
    // the action could not confirm it.
    const struct
    {
        const char *name;
        // Each entry holds the request to match, what happens to it and how many times, with -1
        // for as long as the faults are set.
        std::vector<std::tuple<fake::FaultMatch, fake::Fault, int>> faults;
        bool firstLeavesNone; // the failed try already leaves no receipt
    } cases[] = {
        {"row update fails", {{rowUpdate, fake::Fault{fake::Fault::Kind::Status, 503}, 1}}, true},
        {"row update fails and so does trashing its receipt",
         {{rowUpdate, fake::Fault{fake::Fault::Kind::Status, 503}, 1}, {trash, fake::Fault{fake::Fault::Kind::Status, 500}, -1}},
         false},
        {"row update lands unseen, its read-back refused",
         {{rowUpdate, fake::Fault{fake::Fault::Kind::DropAfterApply}, 1}, {readBack, fake::Fault{fake::Fault::Kind::Status, 403}, -1}},
         false},
    };
    const std::optional<InvoiceSettings> settings = businessSettings();
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("p%1").arg(++n);
        const QString number = QStringLiteral("INV-002%1").arg(n);
        const QString receiptName = "Receipt " + number + " - Acme.pdf";
        InvoiceRecord paid = record(id, K::invoice, number, {2025, 1, 1}, S::paid);
        paid.paymentDate = QDateTime(QDate(2025, 1, 5), QTime(0, 0));
        paid = store(paid, processedInvoicesFolder);

        for (const auto &[match, fault, times] : c.faults)
            cloud.server().addFault(match, fault, times);
        EXPECT_ANY_THROW(test::waitFor(actions->generateCustomerReceipt(workspace, region, settings, paid)));
        // Faults with a count of -1 would otherwise hit the second try too, which has to run
        // undisturbed.
        cloud.server().clearFaults();
        // Only the first case promises an empty folder here. For the others nothing is checked
        // until the second try has run.
        if (c.firstLeavesNone)
            EXPECT_EQ(namesIn(customerReceiptsFolder).count(receiptName), 0);

        // Made again from the row as the list reads it now.
        const auto receipt = test::waitFor(actions->generateCustomerReceipt(workspace, region, settings, *storedById(id)));
        EXPECT_EQ(storedById(id)->receiptFileId, receipt.fileId);
        // In the second case the leftover receipt is named by no row, so the second try cannot
        // rely on the record's receipt id alone to get down to one file.
        EXPECT_EQ(namesIn(customerReceiptsFolder).count(receiptName), 1);
        EXPECT_FALSE(drive->isTrashed(receipt.fileId));
    }
}

} // namespace
} // namespace pq::test
