/*
 * Checks how an invoice or quote is written as a row of 27 spreadsheet cells and read back,
 * including rows that are short, older or damaged. Most tests start from one fully filled record,
 * turn it into a row, imitate what the spreadsheet displays and compare the result with the
 * record. Hand-written rows cover the fallbacks for single cells. The remaining tests cover
 * copying, the overdue rule, number proposals and dates in print.
 */
#include "core/invoice_record.h"
#include "money_rounding_cases.h"

#include <gtest/gtest.h>

namespace pq {

namespace {

// Stands for the current time and is handed in, so fallbacks to "now" can be compared exactly. It
// lies after midnight on purpose: the overdue test needs a moment later than the start of the due
// day.
const QDateTime readAt(QDate(2025, 6, 1), QTime(9, 30));

// The cells as the spreadsheet displays them: the apostrophe that protects a text is not part
// of its value.
QList<QVariant> displayed(const QList<QVariant> &row)
{
    QList<QVariant> out;
    for (const QVariant &cell : row) {
        QString text = cell.toString();
        // Only one apostrophe is taken off, so a text that itself begins with one would keep its
        // own.
        if (text.startsWith(u'\''))
            text.remove(0, 1);
        out << text;
    }
    return out;
}

// Makes a row from plain texts as they would be displayed, with no apostrophes to strip.
QList<QVariant> cells(const QStringList &texts)
{
    QList<QVariant> out;
    for (const QString &t : texts)
        out << t;
    return out;
}

InvoiceRecord fullRecord()
{
    // Values are chosen to be easily damaged by a spreadsheet: leading zeros in the number and
    // postcode, a client name that looks like a formula, a phone-like text starting with +, a line
    // break and a non-ASCII letter.
    InvoiceRecord r;
    r.id = QStringLiteral("9b2f6f3e-0c1d-4f4a-9a51-1d2c3b4a5f60");
    r.kind = InvoiceRecordKind::quote;
    r.number = QStringLiteral("0042");
    r.status = InvoiceRecordStatus::voided;
    r.clientName = QStringLiteral("=1+1");
    r.clientAddressLine1 = QStringLiteral("1 Main St");
    r.clientAddressLine2 = QStringLiteral("Unit 2");
    r.clientCity = QStringLiteral("Darwin");
    r.clientState = QStringLiteral("NT");
    r.clientPostcode = QStringLiteral("0800");
    r.clientEmail = QStringLiteral("ann@example.com");
    r.clientBusinessNumber = QStringLiteral("+61 2");
    // The date cells hold the day without a time, so these dates must be local midnight; another
    // time of day would not survive the round trip.
    r.issueDate = QDate(2024, 3, 5).startOfDay();
    r.dueDate = QDate(2024, 3, 19).startOfDay();
    r.subtotal = 36;
    r.discountAmount = 1.5;
    r.taxAmount = 3.85;
    r.total = 38.35;
    r.notes = QStringLiteral("Thanks!\nSee you");
    // The second item has an empty unit and fractions, so both forms of a unit pass through the
    // JSON.
    r.lineItems = {{QStringLiteral("Labour"), 2, QStringLiteral("hours"), 10, 2},
                   {QStringLiteral("Zoë's parts"), 1.5, QString(), 12, 0.25}};
    r.templateId = QStringLiteral("bold");
    r.processedFileId = QStringLiteral("file-1");
    // The odd 123 milliseconds show that the creation time is kept to the millisecond.
    r.createdAt = QDateTime::fromMSecsSinceEpoch(1709600000123);
    r.paymentDate = QDate(2024, 4, 1).startOfDay();
    r.linkedRowId = QStringLiteral("row-9");
    r.receiptFileId = QStringLiteral("file-2");
    return r;
}

TEST(InvoiceRecordTest, FullRecordRoundTripsThroughItsRow)
{
    const InvoiceRecord r = fullRecord();
    const QList<QVariant> row = r.toRow();
    // The fixed indexes below reach up to 26, so a shorter row must stop the test here.
    ASSERT_EQ(row.size(), 27);
    // Free text gets a leading apostrophe so that the spreadsheet keeps it as text; the kind,
    // status, dates and money below are written without one.
    EXPECT_EQ(row[0].toString(), u'\'' + r.id);
    EXPECT_EQ(row[1].toString(), QStringLiteral("quote"));
    EXPECT_EQ(row[3].toString(), QStringLiteral("voided"));
    // Column 5 holds the whole address joined into one text, in addition to the separate address
    // columns, of which the postcode in column 26 is checked below.
    EXPECT_EQ(row[5].toString(), QStringLiteral("'1 Main St\nUnit 2\nDarwin NT 0800"));
    EXPECT_EQ(row[8].toString(), QStringLiteral("2024-03-05"));
    EXPECT_EQ(row[9].toString(), QStringLiteral("2024-03-19"));
    EXPECT_EQ(row[10].toString(), QStringLiteral("36.00"));
    EXPECT_EQ(row[11].toString(), QStringLiteral("1.50"));
    // Whole numbers are written with a decimal part, as in 2.0, and an empty unit is written as an
    // empty string rather than left out.
    EXPECT_EQ(row[15].toString(),
              QStringLiteral("'[{\"description\":\"Labour\",\"quantity\":2.0,\"unit\":\"hours\",\"unitPrice\":10.0,"
                             "\"taxAmount\":2.0},{\"description\":\"Zoë's parts\",\"quantity\":1.5,\"unit\":\"\","
                             "\"unitPrice\":12.0,\"taxAmount\":0.25}]"));
    EXPECT_EQ(row[18].toString(), QStringLiteral("1709600000123"));
    EXPECT_EQ(row[26].toString(), QStringLiteral("'0800"));

    // The row goes through displayed() first because reading expects cells without their
    // protecting apostrophe.
    const auto back = InvoiceRecord::fromRow(displayed(row), readAt);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, r);
}

TEST(InvoiceRecordTest, TheTaxRateIsKeptInTheLineItemsCellWithoutANewColumn)
{
    InvoiceRecord r = fullRecord();
    r.taxRatePercent = 12.5;
    const QList<QVariant> row = r.toRow();
    ASSERT_EQ(row.size(), 27);
    const QString lineItems = displayed(row)[15].toString();
    // Code that reads only the lines must get the same list whether or not a rate is stored beside
    // them.
    EXPECT_EQ(lineItemsFromJson(lineItems), r.lineItems) << "line readers pass the rate over";
    const auto back = InvoiceRecord::fromRow(displayed(row), readAt);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->taxRatePercent, 12.5);
    EXPECT_EQ(*back, r);
    // A row written before the rate was kept has none.
    QList<QVariant> older = displayed(row);
    // Called without a rate, this gives the cell in its older form. Only this cell differs from
    // the row above, so the missing rate can come from nothing else.
    older[15] = lineItemsJson(r.lineItems);
    EXPECT_EQ(InvoiceRecord::fromRow(older, readAt)->taxRatePercent, std::nullopt);
}

TEST(InvoiceRecordTest, ShortAndOddRowsReadTolerantly)
{
    // A blank id means there is no record, even if later cells are filled, and a row without cells
    // is treated the same way.
    EXPECT_FALSE(InvoiceRecord::fromRow(cells({"   ", "invoice"}), readAt));
    EXPECT_FALSE(InvoiceRecord::fromRow({}, readAt));

    const auto spaced = InvoiceRecord::fromRow(cells({" id-1"}), readAt);
    ASSERT_TRUE(spaced);
    // The id is tested for blankness but kept with its space, so it still equals the text in the
    // sheet.
    EXPECT_EQ(spaced->id, QStringLiteral(" id-1"));

    // Names are matched by exact case: "Quote" and "Paid" are not known, so the kind falls back to
    // invoice and the status to sent. The row ends after four cells, and every later field takes
    // its default.
    const auto shortRow = InvoiceRecord::fromRow(cells({"id-2", "Quote", "INV-0001", "Paid"}), readAt);
    ASSERT_TRUE(shortRow);
    EXPECT_EQ(shortRow->kind, InvoiceRecordKind::invoice);
    EXPECT_EQ(shortRow->status, InvoiceRecordStatus::sent);
    EXPECT_EQ(shortRow->clientName, QString());
    EXPECT_EQ(shortRow->clientAddress(), QString());
    // Issue and creation dates must have a value, so they fall back to the time of reading, while
    // the due date can simply be absent.
    EXPECT_EQ(shortRow->issueDate, readAt);
    EXPECT_EQ(shortRow->createdAt, readAt);
    EXPECT_FALSE(shortRow->dueDate);
    EXPECT_EQ(shortRow->total, 0.0);
    EXPECT_TRUE(shortRow->lineItems.isEmpty());
    EXPECT_FALSE(shortRow->processedFileId);
}

TEST(InvoiceRecordTest, CellsFallBackOneByOne)
{
    // Each case puts one text into one column of an otherwise empty row, and holds decides whether
    // the record read from it is right.
    struct Case
    {
        int column;
        QString text;
        std::function<bool(const InvoiceRecord &)> holds;
        const char *what;
    };
    // The lambda below refers to this variable, so it has to outlive the table.
    const QDateTime midnight = QDate(2024, 3, 5).startOfDay();
    // The same bad text has different results by column: a bad issue date becomes the time of
    // reading, a bad due date becomes none, and bad money becomes 0. A creation time of -1 is a
    // valid moment before the epoch and is kept, whereas 1.5 is not a whole number and falls back.
    const std::vector<Case> table{
        {8, "2024-03-05", [&](const InvoiceRecord &r) { return r.issueDate == midnight; }, "date reads as local midnight"},
        {8, "2024-03-05T10:15:00", [](const InvoiceRecord &r) { return r.issueDate.time() == QTime(10, 15); }, "date-time"},
        {8, "05/03/2024", [](const InvoiceRecord &r) { return r.issueDate == readAt; }, "unparsable issue date is now"},
        {9, "  ", [](const InvoiceRecord &r) { return !r.dueDate; }, "blank due date is none"},
        {9, " 2024-03-05", [](const InvoiceRecord &r) { return !r.dueDate; }, "untrimmed due date is parsed as is"},
        {9, "soon", [](const InvoiceRecord &r) { return !r.dueDate; }, "unparsable due date is none"},
        {19, "2024-04-01", [](const InvoiceRecord &r) { return r.paymentDate == QDate(2024, 4, 1).startOfDay(); }, "payment date"},
        {10, "12.5", [](const InvoiceRecord &r) { return r.subtotal == 12.5; }, "one-decimal money"},
        {13, "$5", [](const InvoiceRecord &r) { return r.total == 0; }, "unparsable money is 0"},
        {18, "-1", [](const InvoiceRecord &r) { return r.createdAt.toMSecsSinceEpoch() == -1; }, "created before the epoch"},
        {18, "1.5", [](const InvoiceRecord &r) { return r.createdAt == readAt; }, "created time not whole is now"},
        {15, "[]", [](const InvoiceRecord &r) { return r.lineItems.isEmpty(); }, "empty list"},
        {15, R"({"description":"A"})", [](const InvoiceRecord &r) { return r.lineItems.isEmpty(); }, "object, not a list"},
        {15, R"([1,{"description":"A"}])",
         [](const InvoiceRecord &r) {
             // The number 1 is skipped, and the object with only a description gives quantity,
             // price and tax of 0. This is milder than a key of the wrong kind, which empties the
             // whole list.
             return r.lineItems == QList<InvoiceLineItem>{{QStringLiteral("A"), 0, QString(), 0, 0}};
         },
         "non-objects skipped, missing keys default"},
        {15, R"([{"description":"A","quantity":"2"}])", [](const InvoiceRecord &r) { return r.lineItems.isEmpty(); },
         "a key of the wrong kind drops every line"},
        {15, R"([{"description":"A","quantity":3}])", [](const InvoiceRecord &r) { return r.lineItems.value(0).quantity == 3; },
         "integer taken as real"},
        {15, "not json", [](const InvoiceRecord &r) { return r.lineItems.isEmpty(); }, "not JSON"},
        {17, "", [](const InvoiceRecord &r) { return !r.processedFileId; }, "empty id is none"},
    };
    for (const Case &c : table) {
        QStringList row(27, QString());
        // Without an id the row would give no record at all and the case would test nothing.
        row[0] = QStringLiteral("id");
        row[c.column] = c.text;
        const auto r = InvoiceRecord::fromRow(cells(row), readAt);
        ASSERT_TRUE(r) << c.what;
        EXPECT_TRUE(c.holds(*r)) << c.what;
    }
}

TEST(InvoiceRecordTest, JoinedAddressFallsBackWhenTheSplitColumnsAreEmpty)
{
    // 22 cells end at index 21, just before the separate address columns, which start at 22.
    QStringList row(22, QString());
    row[0] = QStringLiteral("id");
    row[5] = QStringLiteral("1 Main St\nDarwin");
    const auto old = InvoiceRecord::fromRow(cells(row), readAt);
    ASSERT_TRUE(old);
    // The old joined text goes into the first line whole, with its line break; it is not taken
    // apart into a city.
    EXPECT_EQ(old->clientAddressLine1, QStringLiteral("1 Main St\nDarwin"));
    EXPECT_EQ(old->clientCity, QString());

    // This appends column 22. Once it holds text, it wins over the joined address still present in
    // column 5.
    row << QStringLiteral("2 New Rd");
    EXPECT_EQ(InvoiceRecord::fromRow(cells(row), readAt)->clientAddressLine1, QStringLiteral("2 New Rd"));

    // A newer row whose first line is empty keeps it empty.
    row[22] = QString();
    row << QString() << QStringLiteral("Darwin");
    EXPECT_EQ(InvoiceRecord::fromRow(cells(row), readAt)->clientAddressLine1, QString());
}

TEST(InvoiceRecordTest, AddressKeepsOnlyPartsThatAreNotBlank)
{
    // Blank parts vanish, but the others are not trimmed. City, state and postcode share a line
    // joined by single spaces, so "Darwin" and " 0800" end up with two spaces between them.
    EXPECT_EQ(joinAddress(" 1 Main St", "  ", "Darwin", "", " 0800"), QStringLiteral(" 1 Main St\nDarwin  0800"));
    EXPECT_EQ(joinAddress("", "", " ", "", ""), QString());
    EXPECT_EQ(joinAddress("", "Unit 2", "", "", ""), QStringLiteral("Unit 2"));
}

TEST(InvoiceRecordTest, NoDueDateWritesAnEmptyCell)
{
    InvoiceRecord r = fullRecord();
    r.dueDate.reset();
    r.paymentDate.reset();
    r.processedFileId.reset();
    const QList<QVariant> row = r.toRow();
    EXPECT_EQ(row[9].toString(), QString());
    EXPECT_EQ(row[19].toString(), QString());
    EXPECT_EQ(row[17].toString(), QString());
    // Comparing whole records shows that the empty cells come back as no value and not as an empty
    // text or a substitute date.
    EXPECT_EQ(*InvoiceRecord::fromRow(displayed(row), readAt), r);
}

TEST(InvoiceRecordTest, MoneyCellsRoundLikeEveryOtherMoneyText)
{
    for (const test::MoneyRoundingCase &c : test::moneyRoundingCases()) {
        InvoiceRecord r = fullRecord();
        // All four money fields get the same amount so that one row checks columns 10 to 13. The
        // figures need not add up, as only the cell texts are compared.
        r.subtotal = c.amount;
        r.discountAmount = c.amount;
        r.taxAmount = c.amount;
        r.total = c.amount;
        const QList<QVariant> row = r.toRow();
        for (const int column : {10, 11, 12, 13})
            EXPECT_EQ(row[column].toString(), QString::fromLatin1(c.text)) << c.what << " in column " << column;
    }
}

TEST(InvoiceRecordTest, CopyWithReplacesOnlyWhatItIsGiven)
{
    const InvoiceRecord r = fullRecord();
    // Fields left out keep the value of the original. Designated initialisers must follow the
    // order in which the fields are declared, so paymentDate has to come before status.
    const InvoiceRecord paid =
        r.copyWith({.paymentDate = readAt, .status = InvoiceRecordStatus::paid});
    EXPECT_EQ(paid.status, InvoiceRecordStatus::paid);
    EXPECT_EQ(paid.paymentDate, readAt);
    EXPECT_EQ(paid.id, r.id);
    EXPECT_EQ(paid.createdAt, r.createdAt);
    EXPECT_EQ(paid.dueDate, r.dueDate);
    // The first copy must also have left r unchanged for this to hold against the fields checked
    // above.
    EXPECT_EQ(r.copyWith({}), r);
}

TEST(InvoiceRecordTest, OverdueOnlyWhenSentAndPastItsDueDate)
{
    // The status is not set here: a new record counts as sent, otherwise the first expectation
    // would fail.
    InvoiceRecord r;
    r.dueDate = QDate(2025, 6, 1).startOfDay();
    EXPECT_TRUE(r.isOverdue(readAt)) << "due today is overdue during the day";
    // The comparison is strict, so at the exact moment of the due date the invoice is not yet
    // overdue.
    EXPECT_FALSE(r.isOverdue(QDate(2025, 6, 1).startOfDay()));
    r.status = InvoiceRecordStatus::paid;
    EXPECT_FALSE(r.isOverdue(readAt));
    r.status = InvoiceRecordStatus::voided;
    EXPECT_FALSE(r.isOverdue(readAt));
    // The status goes back to sent so that only the missing due date can explain the result.
    r.status = InvoiceRecordStatus::sent;
    r.dueDate.reset();
    EXPECT_FALSE(r.isOverdue(readAt));
}

TEST(InvoiceRecordTest, NumberProposalsPadToFourDigits)
{
    // Four digits are a minimum width: 7 becomes 0007, while 12345 is kept whole and never cut.
    EXPECT_EQ(proposedDocumentNumber(InvoiceRecordKind::invoice, 0), QStringLiteral("INV-0000"));
    EXPECT_EQ(proposedDocumentNumber(InvoiceRecordKind::invoice, 7), QStringLiteral("INV-0007"));
    EXPECT_EQ(proposedDocumentNumber(InvoiceRecordKind::quote, 12), QStringLiteral("Q-0012"));
    EXPECT_EQ(proposedDocumentNumber(InvoiceRecordKind::invoice, 12345), QStringLiteral("INV-12345"));
    EXPECT_EQ(proposedDocumentNumber(InvoiceRecordKind::quote, 10000), QStringLiteral("Q-10000"));
    // The date on a document is day/month/year, unlike the year-first form in the row. Reading
    // such text from a date cell does not work.
    EXPECT_EQ(formatDocumentDate(QDate(2024, 3, 5).startOfDay()), QStringLiteral("05/03/2024"));
}

} // namespace

} // namespace pq
