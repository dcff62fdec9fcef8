// A stored document reopened in the editor over the fake cloud: saved unchanged, its lines are
// written back as they were stored, whatever their numbers look like; changed, a tax the rate
// gave follows the change and a typed one stays.
#include "app/features/invoices/invoice_editor_fixture.h"

#include "core/invoice_arithmetic.h"
#include "core/number_text.h"

#include <functional>

namespace pq::test {
namespace {

using InvoiceReopenSave = InvoiceEditorFixture;

// Each case stores a record straight through the tracking service, keeps the text of its line
// items cell, then opens it in the editor and saves without touching a field. Comparing cell text
// with cell text catches a number that was rendered anew on the way, such as 1e-7 turned into 0,
// even where the money amounts still agree.
TEST_F(InvoiceReopenSave, StoredLinesAreWrittenBackAsTheyWereStored)
{
    // 0.1 + 0.2 is 0.30000000000000004 as a double, so a text cut to fewer than 17 significant
    // digits would read back as another number. The 1e-7 values would vanish under two decimals,
    // and 123456789012.5 has 13 digits to keep.
    const struct
    {
        const char *name;
        double quantity;
        double unitPrice;
    } cases[] = {
        {"a quantity of a ten-millionth", 1e-7, 50},
        {"a quantity with a long fraction", 0.1 + 0.2, 50},
        {"a large quantity", 123456789012.5, 1},
        {"a price below a cent", 3, 1e-7},
    };
    int made = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        InvoiceRecord stored;
        // The spreadsheet lives on through the loop, so each case needs an id of its own:
        // lineItemsCell() and the search after the save pick the row by it.
        stored.id = QStringLiteral("rec-%1").arg(++made);
        stored.number = QStringLiteral("INV-%1").arg(made, 4, 10, QLatin1Char('0'));
        stored.clientName = QStringLiteral("Acme");
        stored.issueDate = QDateTime(QDate(2025, 1, 10), QTime(0, 0));
        stored.dueDate = QDateTime(QDate(2025, 1, 24), QTime(0, 0));
        // The tax is what the 10 % rate gives, a tenth of the amount, rounded: 12345678901.25 for
        // the large quantity and 0 for 1e-7 × 50.
        stored.lineItems = {{QStringLiteral("Hay bales"), c.quantity, QStringLiteral("Bales"), c.unitPrice,
                             roundMoney(c.quantity * c.unitPrice / 10)}};
        stored.taxRatePercent = 10;
        const DocumentTotals totals = documentTotals(stored.lineItems, true, false, 0);
        stored.subtotal = totals.subtotal;
        stored.taxAmount = totals.tax;
        stored.total = totals.total;
        stored.templateId = QStringLiteral("classic");
        stored.createdAt = stored.issueDate;
        InvoiceTrackingService tracking(sheetsService, clock, log);
        test::waitFor(tracking.addRecord(workspace.spreadsheetId, stored));
        // Reads the sheet anew at each call, so the same lambda serves before and after the save.
        // Index 15 is column P, counted from 0; value() gives an empty string for a short row
        // instead of failing.
        const auto lineItemsCell = [&] {
            for (const QStringList &row : sheets->displayedRows(workspace.spreadsheetId, QStringLiteral("Invoices")))
                if (row.value(0) == stored.id)
                    return row.value(15);
            return QString();
        };
        const QString before = lineItemsCell();
        // Without this, a row found neither before nor after the save would compare as two equal
        // empty strings.
        ASSERT_FALSE(before.isEmpty());

        InvoiceCreateController &editor = open({InvoiceRecordKind::invoice, {}, stored.id});
        ASSERT_EQ(editor.draft()->lines().size(), 1);
        const InvoiceLineDraft *line = editor.draft()->lines().front();
        // The text must parse back to the very same double: EXPECT_EQ allows no tolerance, and a
        // text without a parsed value fails too.
        EXPECT_EQ(parseDecimalStrict(line->quantityText()), c.quantity) << line->quantityText().toStdString();
        EXPECT_EQ(parseDecimalStrict(line->unitPriceText()), c.unitPrice) << line->unitPriceText().toStdString();
        EXPECT_EQ(editor.draft()->amountProblem(), "");
        saveAnswering(true);
        ASSERT_TRUE(screen && screen->resultShown()) << (screen ? screen->error().report("Invoice").toStdString() : std::string());
        EXPECT_EQ(screen->resultTitle(), "Invoice updated");

        EXPECT_EQ(lineItemsCell(), before);
        const QList<InvoiceRecord> records = storedRecords();
        const auto after = std::find_if(records.begin(), records.end(), [&](const InvoiceRecord &r) { return r.id == stored.id; });
        ASSERT_NE(after, records.end());
        EXPECT_EQ(after->lineItems, stored.lineItems);
        // Totals are compared as money text, so a difference far below a cent in the double does
        // not count.
        EXPECT_EQ(formatMoney(after->total), formatMoney(stored.total));
    }
}

// A reopened document's taxes, as the rate gave them or as typed; the totals as issued.
struct ReopenedDocument
{
    InvoiceRecord record;

    // The caller gives each line's tax, so a test can store a typed one; the totals are worked out
    // here from those lines. Two bales at 250 with 45.45 tax, inclusive, make subtotal 454.55 and
    // total 500.00; with 50 tax, exclusive, they make 500.00 and 550.00.
    ReopenedDocument(const QString &id, QList<InvoiceLineItem> lines, bool inclusive)
    {
        record.id = id;
        record.number = QStringLiteral("INV-") + id;
        record.clientName = QStringLiteral("Acme");
        record.issueDate = QDateTime(QDate(2025, 1, 10), QTime(0, 0));
        record.dueDate = QDateTime(QDate(2025, 1, 24), QTime(0, 0));
        record.lineItems = std::move(lines);
        record.taxRatePercent = 10;
        // The parameter has been moved from by now, so the totals must be taken from the record's
        // own lines.
        const DocumentTotals totals = documentTotals(record.lineItems, true, inclusive, 0);
        record.subtotal = totals.subtotal;
        record.taxAmount = totals.tax;
        record.total = totals.total;
        record.templateId = QStringLiteral("classic");
        record.createdAt = record.issueDate;
    }
};

TEST_F(InvoiceReopenSave, ATaxTheRateGaveFollowsAChangeAfterReopening)
{
    const auto quantity = [](InvoiceDraftModel &d) { d.lines().front()->setQuantityText(QStringLiteral("3")); };
    const auto unitPrice = [](InvoiceDraftModel &d) { d.lines().front()->setUnitPriceText(QStringLiteral("300")); };
    const auto rate = [](InvoiceDraftModel &d) { d.setTaxRateText(QStringLiteral("15")); };
    const auto flip = [](InvoiceDraftModel &d) { d.setPricesIncludeTax(!d.pricesIncludeTax()); };
    // Exclusive tax is amount × rate / 100: 3 × 250 = 750 gives 75.00. Inclusive tax is amount ×
    // rate / (100 + rate): 500 × 15 / 115 = 65.22, leaving a subtotal of 434.78. A flip keeps the
    // prices and moves the tax in or out, so 500.00 + 50.00 becomes 454.55 + 45.45.
    const struct
    {
        const char *name;
        bool inclusive;
        double storedTax; // 2 × 250 at 10 %
        std::function<void(InvoiceDraftModel &)> change;
        QString tax, subtotal, total;
    } cases[] = {
        {"exclusive, quantity 3", false, 50, quantity, "75.00", "750.00", "825.00"},
        {"exclusive, unit price 300", false, 50, unitPrice, "60.00", "600.00", "660.00"},
        {"exclusive, rate 15", false, 50, rate, "75.00", "500.00", "575.00"},
        {"exclusive, switched to inclusive", false, 50, flip, "45.45", "454.55", "500.00"},
        {"inclusive, quantity 3", true, 45.45, quantity, "68.18", "681.82", "750.00"},
        {"inclusive, unit price 300", true, 45.45, unitPrice, "54.55", "545.45", "600.00"},
        {"inclusive, rate 15", true, 45.45, rate, "65.22", "434.78", "500.00"},
        {"inclusive, switched to exclusive", true, 45.45, flip, "50.00", "500.00", "550.00"},
    };
    int made = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ReopenedDocument stored(QString::number(++made),
                                      {{QStringLiteral("Hay bales"), 2, QStringLiteral("Bales"), 250, c.storedTax}},
                                      c.inclusive);
        InvoiceTrackingService tracking(sheetsService, clock, log);
        test::waitFor(tracking.addRecord(workspace.spreadsheetId, stored.record));

        InvoiceCreateController &editor = open({InvoiceRecordKind::invoice, {}, stored.record.id});
        InvoiceDraftModel &draft = *editor.draft();
        // ReopenedDocument sets no flag for this and the region is the same in both kinds of case,
        // so the editor has to tell it from the stored figures.
        ASSERT_EQ(draft.pricesIncludeTax(), c.inclusive);
        ASSERT_EQ(draft.lines().size(), 1);
        EXPECT_EQ(draft.lines().front()->taxText(), formatMoney(c.storedTax)) << "reopened as stored";
        // A stored tax equal to what the rate gives counts as filled in by the rate. Were it taken
        // for a typed one, the change below would leave it standing.
        EXPECT_FALSE(draft.lines().front()->taxManuallyEdited());
        c.change(draft);
        EXPECT_EQ(draft.lines().front()->taxText(), c.tax);
        EXPECT_EQ(draft.taxTotalText(), c.tax);
        EXPECT_EQ(draft.subtotalText(), c.subtotal);
        EXPECT_EQ(draft.totalText(), c.total);

        saveAnswering(true);
        ASSERT_TRUE(screen && screen->resultShown()) << (screen ? screen->error().report("Invoice").toStdString() : std::string());
        const QList<InvoiceRecord> records = storedRecords();
        const auto after = std::find_if(records.begin(), records.end(), [&](const InvoiceRecord &r) { return r.id == stored.record.id; });
        ASSERT_NE(after, records.end());
        ASSERT_EQ(after->lineItems.size(), 1);
        EXPECT_EQ(formatMoney(after->lineItems.front().taxAmount), c.tax);
        EXPECT_EQ(formatMoney(after->taxAmount), c.tax);
        EXPECT_EQ(formatMoney(after->subtotal), c.subtotal);
        EXPECT_EQ(formatMoney(after->total), c.total);
        // The dollar sign anchors the amount, so a longer amount that merely ends in the same
        // digits does not match.
        EXPECT_TRUE(pdfText(after->processedFileId.value_or(QString())).contains(QStringLiteral("$") + c.tax));
    }
}

// 7.00 where the rate gives 10.00 was typed: it stays through every change, while the other
// line, whose tax the rate gave, follows them.
TEST_F(InvoiceReopenSave, ATypedTaxStaysThroughEveryChangeAfterReopening)
{
    const ReopenedDocument stored(QStringLiteral("typed"),
                                  {{QStringLiteral("Callout"), 1, QString(), 100, 7},
                                   {QStringLiteral("Hay bales"), 2, QStringLiteral("Bales"), 250, 50}},
                                  false);
    InvoiceTrackingService tracking(sheetsService, clock, log);
    test::waitFor(tracking.addRecord(workspace.spreadsheetId, stored.record));

    InvoiceCreateController &editor = open({InvoiceRecordKind::invoice, {}, stored.record.id});
    InvoiceDraftModel &draft = *editor.draft();
    ASSERT_EQ(draft.lines().size(), 2);
    InvoiceLineDraft *typed = draft.lines()[0];
    InvoiceLineDraft *filled = draft.lines()[1];
    EXPECT_TRUE(typed->taxManuallyEdited());
    EXPECT_FALSE(filled->taxManuallyEdited());
    // Both the quantity and the price of the typed line change, to 2 × 120 = 240, where the rate
    // of 15 would give 36.00 instead of the 7.00 that has to stay.
    typed->setQuantityText(QStringLiteral("2"));
    typed->setUnitPriceText(QStringLiteral("120"));
    draft.setTaxRateText(QStringLiteral("15"));
    // Switched on and off again, so the filled tax is worked out twice: 65.22 with tax in the
    // price, then 75.00 on top. The end figures are 240 + 500 = 740, plus 7.00 + 75.00, which
    // makes 822.00.
    draft.setPricesIncludeTax(true);
    draft.setPricesIncludeTax(false);
    EXPECT_EQ(typed->taxText(), "7.00");
    EXPECT_EQ(filled->taxText(), "75.00");
    EXPECT_EQ(draft.taxTotalText(), "82.00");
    EXPECT_EQ(draft.totalText(), "822.00");

    saveAnswering(true);
    ASSERT_TRUE(screen && screen->resultShown()) << (screen ? screen->error().report("Invoice").toStdString() : std::string());
    const QList<InvoiceRecord> records = storedRecords();
    ASSERT_EQ(records.size(), 1);
    ASSERT_EQ(records.front().lineItems.size(), 2);
    EXPECT_EQ(formatMoney(records.front().lineItems[0].taxAmount), "7.00");
    EXPECT_EQ(formatMoney(records.front().lineItems[1].taxAmount), "75.00");
    EXPECT_EQ(formatMoney(records.front().taxAmount), "82.00");
    EXPECT_EQ(formatMoney(records.front().total), "822.00");
}

} // namespace
} // namespace pq::test
