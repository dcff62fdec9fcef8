// Figures the user types or formats in the year tab as money: read as the numbers they hold,
// and a save into such a column is told saved.
#include "receipts_repository_fixture.h"

namespace pq {

TEST_F(ReceiptsRepositoryTest, FiguresTypedOrFormattedAsMoneyReadAsStoredAndTakeNewSaves)
{
    const QString tab = QStringLiteral("FY2024-25");
    const auto layout = defaultLayout(QStringLiteral("GST"));
    const QStringList header = headerOf(layout);
    const auto column = [&header](const char *title) { return columnLetter(int(header.indexOf(title)) + 1); };
    const QString currency = QStringLiteral("\"$\"#,##0.00");
    const QString grouped = QStringLiteral("#,##0.00");

    const struct
    {
        const char *name;
        double storedAmount;
        double storedTax;
        std::function<void()> userEdit; // in Sheets, on the stored row (sheet row 2)
        double amountRead;
        double taxRead;
        const char *shown; // a cell of the stored row as the user sees it then
    } cases[] = {
        {"a tax typed as money", 40, 0,
         [&] { sheets->setCells(cashbookId, tab, column("GST") + u'2', {{"$1.50"}}); }, 40, 1.5, "$1.50"},
        {"a tax column formatted as currency", 40, 2.25,
         [&] { sheets->setNumberFormat(cashbookId, tab, column("GST") + u':' + column("GST"), currency); }, 40, 2.25,
         "$2.25"},
        {"amount columns shown with thousands separators", 1234.5, 0,
         [&] {
             for (const char *title : {"Fuel", "Amount"})
                 sheets->setNumberFormat(cashbookId, tab, column(title) + u':' + column(title), grouped);
         },
         1234.5, 0, "1,234.50"},
        {"an amount typed with its separator", 40, 0,
         [&] { sheets->setCells(cashbookId, tab, column("Amount") + u'2', {{"1,234.50"}}); }, 1234.5, 0, "1,234.50"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto stored = entryOn(QDate(2024, 8, 1), c.storedAmount, QStringLiteral("Ampol"));
        stored.taxAmount = c.storedTax;
        makeCashbook({{tab, {headerOf(layout), rowOf(stored, layout)}}});
        c.userEdit();
        ASSERT_TRUE(sheets->displayedRows(cashbookId, tab).value(1).contains(QString::fromUtf8(c.shown)));
        stored.amount = c.amountRead;
        stored.taxAmount = c.taxRead;
        EXPECT_EQ(list(tab), QList<ReceiptEntry>{stored});

        // A new save with a tax, into the columns as the user left them.
        auto entry = entryOn(QDate(2024, 8, 2), 1234.5, QStringLiteral("Shell"));
        entry.taxAmount = 3.3;
        EXPECT_NO_THROW(finishWithPauses(repository->append(entry, referenceListsId, region, cashbookId)));
        EXPECT_EQ(list(tab), (QList<ReceiptEntry>{stored, entry}));
        EXPECT_EQ(sheets->displayedRows(cashbookId, tab).size(), 3);
    }
}

} // namespace pq
