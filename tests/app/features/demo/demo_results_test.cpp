/*
 * Feeds short, hand-written receipt lists to the demo's ledger, summary and month builders and
 * compares the finished tables cell by cell, as text. The two receipt helpers fill in what a case
 * does not care about, so that each list shows just the date, amount or category that matters. The
 * builders take their whole input as arguments, and the year is passed in, so no clock or fixture
 * is needed. The last test checks that the net profit text and its sign flag agree when binary
 * rounding leaves a tiny remainder.
 */
#include "features/demo/demo_results.h"

#include <gtest/gtest.h>

namespace pq {

namespace {

// The category has no default, so every caller must say whether the receipt has one; std::nullopt
// is a case of its own in all three tables.
DemoReceipt expense(QDate date, double amount, std::optional<QString> category, QString merchant = QStringLiteral("Shop"),
                    QString items = QStringLiteral("Stuff"))
{
    return DemoReceipt{DemoReceiptType::expense, merchant, date, amount, category, items, {}, 0};
}

DemoReceipt income(QDate date, double amount, QString customer = QStringLiteral("Client"),
                   QString items = QStringLiteral("Mowing"))
{
    return DemoReceipt{DemoReceiptType::income, customer, date, amount, std::nullopt, items, {}, 0};
}

// Reads one column from top to bottom. QList::value gives an empty string for a row that is too
// short, so a missing cell fails the comparison instead of stopping the run.
QStringList column(const DemoMiniTable &table, int c)
{
    QStringList out;
    for (const QStringList &row : table.rows)
        out.append(row.value(c));
    return out;
}

} // namespace

TEST(DemoResults, LedgerRowsPutEachAmountInItsOwnColumn)
{
    // One receipt of each kind the ledger must tell apart: an expense with a category, an income
    // without items and an expense without a category.
    const QList<DemoReceipt> receipts{expense(QDate(2026, 3, 3), 78.1, QStringLiteral("Fuel"), "Riverside", "Petrol"),
                                      income(QDate(2026, 3, 4), 65, "D. Marlowe", ""),
                                      expense(QDate(2026, 3, 5), 12.5, std::nullopt, "Corner Store", "Milk")};
    const DemoLedgerPreview preview = demoLedgerPreview(receipts);
    EXPECT_EQ(preview.columns, (QStringList{"Merchant", "Items", "Tools", "Fuel", "Electricity", "Insurance",
                                            "Phone / Internet", "Machine Maintenance", "Garden Supplies", "Other",
                                            "Income", "Quantity", "Notes"}));
    ASSERT_EQ(preview.rows.size(), 3);
    // Each row has 13 cells in the order of the columns above. Fuel is index 3, so 78.1 lands
    // there as "78.10"; the income's 65 lands at index 10.
    EXPECT_EQ(preview.rows[0], (QStringList{"Riverside", "Petrol", "", "78.10", "", "", "", "", "", "", "", "", ""}));
    EXPECT_EQ(preview.rows[1], (QStringList{"D. Marlowe", "", "", "", "", "", "", "", "", "", "65.00", "", ""}));
    // No category: merchant and items only.
    EXPECT_EQ(preview.rows[2], (QStringList{"Corner Store", "Milk", "", "", "", "", "", "", "", "", "", "", ""}));
    const QVariantMap data = preview.toVariant();
    EXPECT_EQ(data.value("tabTitle"), "Receipts");
    EXPECT_EQ(data.value("columns").toList().at(3).toMap().value("fixed"), false);
    EXPECT_EQ(data.value("columns").toList().at(0).toMap().value("fixed"), true);
}

TEST(DemoResults, SummaryAddsUpTheCalendarYearOnly)
{
    const QList<DemoReceipt> receipts{
        expense(QDate(2026, 3, 3), 40, QStringLiteral("Fuel")),
        expense(QDate(2026, 3, 20), 10.25, QStringLiteral("Fuel")),  // same month and category: added up
        expense(QDate(2026, 3, 21), 99, std::nullopt),               // no category: counts nowhere
        income(QDate(2026, 3, 9), 0),                                 // zero: a dash in the Summary
        income(QDate(2026, 5, 1), 100),
        expense(QDate(2025, 12, 30), 500, QStringLiteral("Tools")), // last year: nowhere
    };
    // Of the six receipts just three carry money into 2026: 40 and 10.25 for Fuel, and the income
    // of 100.
    const DemoSummaryContent summary = demoSummary(receipts, 2026);
    EXPECT_EQ(column(summary.income, 0).first(), "January");
    EXPECT_EQ(column(summary.income, 1),
              (QStringList{"–", "–", "–", "–", "100.00", "–", "–", "–", "–", "–", "–", "–"}));
    EXPECT_EQ(summary.income.totals, (QStringList{"Total", "100.00"}));
    // Row index is month minus one, so March is row 2. The eight cells after the name follow the
    // ledger's category order, Tools first, which puts 40 + 10.25 = 50.25 in the second one.
    EXPECT_EQ(summary.expenses.rows[2], (QStringList{"March", "–", "50.25", "–", "–", "–", "–", "–", "–"}));
    EXPECT_EQ(summary.expenses.rows[11][1], "–"); // December 2025 is not this December
    // Totals print an empty category as 0.00, while the month rows above print a dash. The 500 for
    // Tools from 2025 would show up in the first figure if the year were ignored.
    EXPECT_EQ(summary.expenses.totals,
              (QStringList{"Total", "0.00", "50.25", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00"}));
    // 100.00 - 50.25. The uncategorised 99 is left out here too; with it the result would be a
    // loss.
    EXPECT_EQ(summary.netProfit, "49.75");
    EXPECT_TRUE(summary.netProfitNonNegative);

    const DemoSummaryContent loss = demoSummary({expense(QDate(2026, 1, 2), 12.5, QStringLiteral("Tools"))}, 2026);
    EXPECT_EQ(loss.netProfit, "-12.50");
    EXPECT_FALSE(loss.netProfitNonNegative);
    EXPECT_TRUE(demoSummary({}, 2026).netProfitNonNegative); // exactly zero
}

TEST(DemoResults, MonthTablesListEachReceiptByDate)
{
    // Deliberately out of date order (20, 3, 21), so the rows below prove the sorting.
    const QList<DemoReceipt> receipts{
        expense(QDate(2026, 3, 20), 10.25, QStringLiteral("Fuel"), "B", "Diesel"),
        expense(QDate(2026, 3, 3), 40, QStringLiteral("Fuel"), "A", ""),
        expense(QDate(2026, 3, 21), 99, std::nullopt, "C", "Milk"),
        income(QDate(2026, 3, 9), 0, "Client", "Weeding"),
    };
    const DemoMonthContent march = demoMonth(receipts, 2026, 3);
    EXPECT_FALSE(march.empty);
    // The income table is optional; the assertion must come before the dereferences that follow.
    ASSERT_TRUE(march.income);
    // A zero income still gets its row here and reads 0.00, unlike the dash it becomes in the
    // Summary.
    EXPECT_EQ(march.income->rows, (QList<QStringList>{{"9/3", "Client - Weeding", "0.00"}}));
    EXPECT_EQ(march.income->totals, (QStringList{"", "Total", "0.00"}));
    ASSERT_EQ(march.expenses.rows.size(), 3);
    // Receipt A has no items, so its label is the merchant alone, without the " - " that joins the
    // two in the next row.
    EXPECT_EQ(march.expenses.rows[0], (QStringList{"3/3", "A", "–", "40.00", "–", "–", "–", "–", "–", "–"}));
    EXPECT_EQ(march.expenses.rows[1], (QStringList{"20/3", "B - Diesel", "–", "10.25", "–", "–", "–", "–", "–", "–"}));
    // An expense without a category keeps its row but fills no amount cell, and its 99 is missing
    // from the totals and from the net profit of 0 - 50.25.
    EXPECT_EQ(march.expenses.rows[2], (QStringList{"21/3", "C - Milk", "–", "–", "–", "–", "–", "–", "–", "–"}));
    EXPECT_EQ(march.expenses.totals, (QStringList{"", "Total", "0.00", "50.25", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00"}));
    EXPECT_EQ(march.netProfit, "-50.25");
    EXPECT_FALSE(march.netProfitNonNegative);

    const DemoMonthContent onlyExpenses = demoMonth({receipts[0]}, 2026, 3);
    EXPECT_FALSE(onlyExpenses.income); // "No income receipts this month."
    // Both the month and the year have to match: April 2026 and March 2025 are each empty for
    // these receipts.
    EXPECT_TRUE(demoMonth(receipts, 2026, 4).empty);
    EXPECT_TRUE(demoMonth(receipts, 2025, 3).empty);
    EXPECT_EQ(demoCashbookTabs().size(), 13);
    EXPECT_EQ(demoCashbookTabs().last(), "Summary");
}

// A loss smaller than half a cent is shown as 0.00, and 0.00 is never marked as a loss: the sign
// goes with the figure shown, not with the sum's rounding error (0.1 + 0.2 is a shade above 0.3).
TEST(DemoResults, NetProfitShownAsZeroIsMarkedNonNegative)
{
    // In doubles, 0.3 - (0.1 + 0.2) comes out just below zero. Plain two-decimal formatting would
    // print that as "-0.00", and a bare sign test would call it a loss.
    const QList<DemoReceipt> evens{income(QDate(2026, 3, 1), 0.3), expense(QDate(2026, 3, 2), 0.1, QStringLiteral("Fuel")),
                                   expense(QDate(2026, 3, 3), 0.2, QStringLiteral("Fuel"))};
    const DemoSummaryContent summary = demoSummary(evens, 2026);
    EXPECT_EQ(summary.netProfit, "0.00");
    EXPECT_TRUE(summary.netProfitNonNegative);
    EXPECT_TRUE(summary.toVariant().value("netProfitNonNegative").toBool());
    const DemoMonthContent march = demoMonth(evens, 2026, 3);
    EXPECT_EQ(march.netProfit, "0.00");
    EXPECT_TRUE(march.netProfitNonNegative);
    EXPECT_TRUE(march.toVariant().value("netProfitNonNegative").toBool());

    // A real loss of a cent stays one.
    const QList<DemoReceipt> cent{income(QDate(2026, 3, 1), 0.3), expense(QDate(2026, 3, 2), 0.31, QStringLiteral("Fuel"))};
    // 0.30 - 0.31 rounds to a full cent, so both the minus sign and the loss flag must survive the
    // rounding.
    EXPECT_EQ(demoSummary(cent, 2026).netProfit, "-0.01");
    EXPECT_FALSE(demoSummary(cent, 2026).netProfitNonNegative);
    EXPECT_FALSE(demoMonth(cent, 2026, 3).netProfitNonNegative);
}

} // namespace pq
