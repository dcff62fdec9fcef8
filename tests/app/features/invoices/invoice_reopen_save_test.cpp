// A stored document reopened in the editor and saved unchanged, over the fake cloud: its lines
// are written back as they were stored, whatever their numbers look like.
#include "app/features/invoices/invoice_editor_fixture.h"

#include "core/invoice_arithmetic.h"
#include "core/number_text.h"

namespace pq::test {
namespace {

using InvoiceReopenSave = InvoiceEditorFixture;

TEST_F(InvoiceReopenSave, StoredLinesAreWrittenBackAsTheyWereStored)
{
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
        stored.id = QStringLiteral("rec-%1").arg(++made);
        stored.number = QStringLiteral("INV-%1").arg(made, 4, 10, QLatin1Char('0'));
        stored.clientName = QStringLiteral("Acme");
        stored.issueDate = QDateTime(QDate(2025, 1, 10), QTime(0, 0));
        stored.dueDate = QDateTime(QDate(2025, 1, 24), QTime(0, 0));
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
        const auto lineItemsCell = [&] {
            for (const QStringList &row : sheets->displayedRows(workspace.spreadsheetId, QStringLiteral("Invoices")))
                if (row.value(0) == stored.id)
                    return row.value(15);
            return QString();
        };
        const QString before = lineItemsCell();
        ASSERT_FALSE(before.isEmpty());

        InvoiceCreateController &editor = open({InvoiceRecordKind::invoice, {}, stored.id});
        ASSERT_EQ(editor.draft()->lines().size(), 1);
        const InvoiceLineDraft *line = editor.draft()->lines().front();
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
        EXPECT_EQ(formatMoney(after->total), formatMoney(stored.total));
    }
}

} // namespace
} // namespace pq::test
