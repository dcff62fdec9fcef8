// The Invoices tab of the cashbook over the fake Sheets: records listed, added, updated under
// the unchanged-row guard and deleted, each located by its id when the operation runs.
#include "app/services/workspace_fixture.h"

#include "base/exceptions.h"
#include "services/cashbook/invoice_tracking_service.h"

#include <algorithm>

namespace pq::test {
namespace {

// Runs the service against one seeded book. Tests write through the service and then look at the
// cells with row(), or edit cells directly through the fake to play another device.
class InvoiceTrackingServiceTest : public WorkspaceFixture
{
protected:
    std::unique_ptr<InvoiceTrackingService> service;
    QString book;

    void SetUp() override
    {
        // The base SetUp has to run first, since the service is built from the base's
        // sheetsService, clock and log.
        WorkspaceFixture::SetUp();
        service = std::make_unique<InvoiceTrackingService>(sheetsService, clock, log);
        // The book starts with a year tab and no Invoices tab, so the first service call of a test
        // also has to cope with the missing tab.
        book = sheets->addSpreadsheet(QStringLiteral("Plumquill"), {{QStringLiteral("FY 2024-25"), {{"Date"}}}});
    }

    // Two calls with the same id and number give equal records, which lets tests compare a listing
    // with a freshly built record. The status stays at its default, which the sheet shows as
    // "sent". The one line item, 1 at 12.5, agrees with subtotal and total.
    static InvoiceRecord record(const QString &id, const QString &number)
    {
        InvoiceRecord r;
        r.id = id;
        r.number = number;
        r.clientName = QStringLiteral("Acme");
        r.issueDate = QDate(2025, 3, 1).startOfDay();
        r.dueDate = QDate(2025, 3, 15).startOfDay();
        r.subtotal = 12.5;
        r.total = 12.5;
        r.lineItems = {{QStringLiteral("Widget"), 1, QString(), 12.5, 0}};
        r.templateId = QStringLiteral("classic");
        // A fixed instant instead of the current time keeps records built at different moments
        // equal.
        r.createdAt = QDateTime::fromMSecsSinceEpoch(1740000000000);
        return r;
    }
    InvoiceTrackingService &invoices() { return *service; }
    QList<InvoiceRecord> list() { return test::waitFor(invoices().listRecords(book)); }
    // Takes the sheet's own row number, counted from 1 with the header as row 1. A row beyond the
    // last one comes back as an empty list.
    QStringList row(int sheetRow) { return sheets->displayedRows(book, QStringLiteral("Invoices")).value(sheetRow - 1); }
};

TEST_F(InvoiceTrackingServiceTest, EnsureTabAddsTheHeaderOnceAndLeavesAnExistingTabAlone)
{
    test::waitFor(invoices().ensureTab(book));
    // The new tab goes after the existing year tab, which stays where it is.
    EXPECT_EQ(sheets->tabTitles(book), (QStringList{QStringLiteral("FY 2024-25"), QStringLiteral("Invoices")}));
    const QStringList header = row(1);
    EXPECT_EQ(header.size(), 27);
    EXPECT_EQ(header.first(), QStringLiteral("InvoiceId"));
    // Index 22 is the 23rd column, W, so the address columns close the header after the older
    // fields.
    EXPECT_EQ(header.at(22), QStringLiteral("ClientAddressLine1"));
    EXPECT_EQ(header.last(), QStringLiteral("ClientPostcode"));

    // A header with a title renamed by hand is still the header: nothing is written.
    const QString other =
        sheets->addSpreadsheet(QStringLiteral("Old"), {{QStringLiteral("Invoices"), {{"InvoiceId", "Custom"}}}});
    // Creating the second book and the first ensureTab are in the journal already; clearing it
    // makes writes() speak for the next call alone.
    cloud.server().clearJournal();
    test::waitFor(invoices().ensureTab(other));
    EXPECT_EQ(sheets->displayedRows(other, QStringLiteral("Invoices")), (QList<QStringList>{{"InvoiceId", "Custom"}}));
    EXPECT_TRUE(writes().isEmpty());
}

TEST_F(InvoiceTrackingServiceTest, FirstListCreatesTheTabAndRecordsReadBackAsWritten)
{
    // Listing a book without the tab is not an error: it gives no records and leaves the tab
    // behind.
    EXPECT_TRUE(list().isEmpty());
    EXPECT_TRUE(sheets->tabTitles(book).contains(QStringLiteral("Invoices")));

    // Texts the spreadsheet would otherwise turn into numbers or formulas.
    InvoiceRecord tricky = record(QStringLiteral("id-1"), QStringLiteral("0042"));
    tricky.clientName = QStringLiteral("=1+1");
    tricky.clientPostcode = QStringLiteral("0800"); // with no first line: not an old-style row
    tricky.clientBusinessNumber = QStringLiteral("-12");
    tricky.notes = QStringLiteral("'quoted");
    test::waitFor(invoices().addRecord(book, tricky));
    test::waitFor(invoices().addRecord(book, record(QStringLiteral("id-2"), QStringLiteral("INV-0002"))));
    // The id cell of this row holds blanks only. It goes in below the first record, and the
    // listing has to skip it and still reach the second.
    sheets->insertRows(book, QStringLiteral("Invoices"), 3, {{"   ", "invoice"}});

    EXPECT_EQ(list(), (QList<InvoiceRecord>{tricky, record(QStringLiteral("id-2"), QStringLiteral("INV-0002"))}));
    EXPECT_EQ(row(2).at(10), QStringLiteral("12.5")) << "money is a number in the sheet";

    // The same texts typed as they are would not survive.
    sheets->setCells(book, QStringLiteral("Invoices"), QStringLiteral("A9"), {{"x", "", "0042", "", "=1+1"}});
    // Typed plainly, "0042" loses its zeros and "=1+1" is calculated, which is why the records
    // above must be stored as text to read back equal.
    EXPECT_EQ(row(9).at(2), QStringLiteral("42"));
    EXPECT_EQ(row(9).at(4), QStringLiteral("2"));
}

TEST_F(InvoiceTrackingServiceTest, UpdateOverwritesTheUpperRowOfItsIdWhenUnchanged)
{
    // Both rows carry the id "dup", so the number is what tells afterwards which of them was
    // overwritten.
    const InvoiceRecord first = record(QStringLiteral("dup"), QStringLiteral("INV-0001"));
    test::waitFor(invoices().addRecord(book, first));
    test::waitFor(invoices().addRecord(book, record(QStringLiteral("dup"), QStringLiteral("INV-0009"))));
    // Another device rewrote a money cell with one decimal: the same amount, not a change.
    sheets->setCells(book, QStringLiteral("Invoices"), QStringLiteral("K2"), {{"12.5"}});

    const InvoiceRecord paid = first.copyWith({.status = InvoiceRecordStatus::paid});
    // The last argument is the record as it was when opened. The row in the sheet is compared with
    // it by value before the new one is written, so 12.5 in K2 still counts as unchanged.
    test::waitFor(invoices().updateRecord(book, paid, first));
    EXPECT_EQ(row(2).at(3), QStringLiteral("paid"));
    // The lower row of the same id keeps its place and content, and the count below shows the
    // update added no row: header plus two.
    EXPECT_EQ(row(3).at(2), QStringLiteral("INV-0009"));
    EXPECT_EQ(sheets->displayedRows(book, QStringLiteral("Invoices")).size(), 3);
}

TEST_F(InvoiceTrackingServiceTest, UpdateRefusesAChangedOrMissingRowAndWritesNothing)
{
    const InvoiceRecord opened = record(QStringLiteral("id-1"), QStringLiteral("INV-0001"));
    test::waitFor(invoices().addRecord(book, opened));
    // Changes one cell behind the service's back, so the row no longer equals the record the
    // caller opened.
    sheets->setCells(book, QStringLiteral("Invoices"), QStringLiteral("N2"), {{"99"}});
    cloud.server().clearJournal();
    const InvoiceRecord voided = opened.copyWith({.status = InvoiceRecordStatus::voided});
    try {
        test::waitFor(invoices().updateRecord(book, voided, opened));
        ADD_FAILURE() << "no refusal";
    } catch (const ConcurrentEditException &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("This invoice was changed elsewhere since it was opened. Close this without saving, "
                                 "reload it, and try your change again."));
    }
    // The guard has to refuse before sending anything; a write followed by an error would show up
    // here.
    EXPECT_TRUE(writes().isEmpty());
    EXPECT_EQ(row(2).at(3), QStringLiteral("sent"));

    // With row 2 gone the id is in no row. That is a different refusal from a changed row, with
    // its own exception type and message.
    sheets->deleteRows(book, QStringLiteral("Invoices"), 2);
    try {
        test::waitFor(invoices().updateRecord(book, voided, opened));
        ADD_FAILURE() << "no refusal";
    } catch (const StateError &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("No invoice record with id \"id-1\" found."));
    }
    EXPECT_EQ(sheets->displayedRows(book, QStringLiteral("Invoices")).size(), 1);
}

TEST_F(InvoiceTrackingServiceTest, DeleteRemovesTheFirstRowOfTheExactId)
{
    // This id ends in a space on purpose: ids are matched exactly, so "a" must not find "a ".
    test::waitFor(invoices().addRecord(book, record(QStringLiteral("a "), QStringLiteral("INV-0001"))));
    test::waitFor(invoices().addRecord(book, record(QStringLiteral("b"), QStringLiteral("INV-0002"))));
    test::waitFor(invoices().addRecord(book, record(QStringLiteral("b"), QStringLiteral("INV-0003"))));

    EXPECT_THROW(test::waitFor(invoices().deleteRecord(book, QStringLiteral("a"))), StateError);
    test::waitFor(invoices().deleteRecord(book, QStringLiteral("a ")));
    // The header has to survive a delete of the row right below it.
    EXPECT_EQ(row(1).first(), QStringLiteral("InvoiceId"));
    // Two rows have the id "b" and one call takes out the upper one, INV-0002, which leaves
    // INV-0003.
    test::waitFor(invoices().deleteRecord(book, QStringLiteral("b")));
    const QList<InvoiceRecord> left = list();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().number, QStringLiteral("INV-0003"));
}

// A write whose answer is lost after it landed counts as written, and is never sent twice; one
// lost before it landed still fails.
TEST_F(InvoiceTrackingServiceTest, ALostAnswerIsSettledByReadingTheRowBack)
{
    // The fault says whether the request took effect before the connection dropped, and stored
    // says what the sheet, and so the caller, should end up with.
    const struct
    {
        const char *name;
        bool update;
        fake::Fault::Kind fault;
        bool stored;
    } cases[] = {
        {"add, landed", false, fake::Fault::Kind::DropAfterApply, true},
        {"add, not landed", false, fake::Fault::Kind::DropBeforeApply, false},
        {"update, landed", true, fake::Fault::Kind::DropAfterApply, true},
        {"update, not landed", true, fake::Fault::Kind::DropBeforeApply, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one book, so each works on its own id: "id-1" to "id-4".
        const QString id = QStringLiteral("id-%1").arg(++n);
        const InvoiceRecord opened = record(id, QStringLiteral("INV-0001"));
        const InvoiceRecord paid = opened.copyWith({.status = InvoiceRecordStatus::paid});
        if (c.update)
            test::waitFor(invoices().addRecord(book, opened));
        // Armed after the record to be updated has been added, so the setup write is not the one
        // that is hit. Adds go out as POST and updates as PUT.
        cloud.server().addFault(c.update ? "PUT" : "POST", QStringLiteral("Invoices"), fake::Fault{c.fault});
        bool failed = false;
        try {
            if (c.update)
                test::waitFor(invoices().updateRecord(book, paid, opened));
            else
                test::waitFor(invoices().addRecord(book, paid));
        } catch (const std::exception &) {
            failed = true;
        }
        // Cleared before the listing below, so that a leftover fault cannot disturb the check.
        cloud.server().clearFaults();
        // The caller must see a failure exactly when the write did not land: no false alarm for a
        // stored row and no silent loss.
        EXPECT_EQ(failed, !c.stored);
        const QList<InvoiceRecord> records = list();
        const auto rows = std::count_if(records.begin(), records.end(), [&](const InvoiceRecord &r) { return r.id == id; });
        // An update leaves its one row either way. An add leaves one row if it landed, where a
        // repeated send would make it two, and none if it did not.
        EXPECT_EQ(rows, c.stored || c.update ? 1 : 0);
        const auto found = std::find_if(records.begin(), records.end(), [&](const InvoiceRecord &r) { return r.id == id; });
        if (found != records.end())
            EXPECT_EQ(found->status, c.stored ? InvoiceRecordStatus::paid : InvoiceRecordStatus::sent);
    }
}

} // namespace
} // namespace pq::test
