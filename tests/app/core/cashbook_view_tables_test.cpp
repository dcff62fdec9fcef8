// The on-screen cashbook's year data and tables over one small year: July start, a tax name,
// a split with one unknown category, a refund, a row dated outside the year.
#include "core/cashbook_view_tables.h"

#include <gtest/gtest.h>

namespace pq {
namespace {

// An empty month cell shows this en dash. Totals rows differ: a zero amount is $0.00 there, and
// only Quantity keeps the dash.
const QString dash = QStringLiteral("\u2013");

// Tax, quantity, notes, items and splits keep the defaults of ReceiptEntry; a case that needs them
// sets them on the returned value.
ReceiptEntry entry(QString rowId, QDate date, QString merchant, double amount, QString category,
                   ReceiptType type = ReceiptType::expense)
{
    ReceiptEntry e;
    e.rowId = std::move(rowId);
    e.date = QDateTime(date, QTime(9, 0));
    e.merchant = std::move(merchant);
    e.amount = amount;
    e.category = std::move(category);
    e.type = type;
    return e;
}

// Starting in month 7 makes index 0 of the month lists July and index 11 June. The tax name
// becomes part of headers such as GST Paid.
RegionConfig julyRegion()
{
    RegionConfig region;
    region.financialYearStartMonth = 7;
    region.taxName = QStringLiteral("GST");
    region.currencySymbol = QStringLiteral("$");
    return region;
}

// The exact texts further down rest on these sums: income 100 - 5 = 95, expenses 40 + 50 = 90, tax
// collected 10, tax paid 4 + 5 = 9.
QList<ReceiptEntry> fixtureEntries()
{
    ReceiptEntry fee = entry("r1", {2024, 7, 10}, "Client A", 100, "Sales", ReceiptType::income);
    fee.taxAmount = 10;
    fee.quantity = "2 h";
    fee.notes = "deposit";
    ReceiptEntry hardware = entry("r2", {2024, 7, 15}, "Hardware", 40, "Tools");
    hardware.items = {"Nails", "Glue"};
    hardware.taxAmount = 4;
    // The entry has no category of its own; its parts make up the whole amount, 30 + 20 = 50.
    // Tools is a listed category and Mystery is not.
    ReceiptEntry split = entry("r3", {2024, 8, 2}, "Depot", 50, "");
    split.categorySplits = {{"Tools", 30}, {"Mystery", 20}};
    split.taxAmount = 5;
    split.quantity = "3 kg";
    ReceiptEntry refund = entry("r4", {2024, 9, 1}, "Client B", -5, "Sales", ReceiptType::income);
    // Matching the month number alone would put this row in July 2024, but the year ends in June
    // 2025.
    ReceiptEntry outside = entry("r5", {2025, 7, 3}, "Later", 99, "Tools");
    return {fee, hardware, split, refund, outside};
}

// The second argument lists the categories and the third gives their column order. The two orders
// differ here, so mixing them up would show in the results.
CashbookYearData fixtureYear()
{
    return buildCashbookYearData(fixtureEntries(), {"Tools", "Fuel"}, {"Fuel", "Tools"}, {{"Tools", 12.5}},
                                 "FY2024-25", julyRegion());
}

TEST(CashbookYearData, SortsRowsIntoMonthsAndNamesUnknownCategories)
{
    const CashbookYearData year = fixtureYear();
    EXPECT_EQ(year.categories, QStringList({"Fuel", "Tools", "Uncategorised"}));
    EXPECT_EQ(year.listedCategories, QStringList({"Tools", "Fuel"}));
    ASSERT_EQ(year.months.size(), 12);
    EXPECT_EQ(year.months.first().label, "July");
    EXPECT_EQ(year.entries, fixtureEntries()); // the outside row is kept, unchanged
    EXPECT_EQ(year.incomeByMonth[0].size(), 1);
    EXPECT_EQ(year.expensesByMonth[0].size(), 1);
    ASSERT_EQ(year.expensesByMonth[1].size(), 1);
    // Split amounts kept, the unknown one renamed, not merged.
    EXPECT_EQ(year.expensesByMonth[1][0].categorySplits,
              QList<CategorySplit>({{"Tools", 30}, {"Uncategorised", 20}}));
    // Adds up all 24 month lists. Only r1 to r4 may turn up, once each: r5 belongs to no month of
    // this year.
    int inMonths = 0;
    for (int i = 0; i < 12; ++i)
        inMonths += year.incomeByMonth[i].size() + year.expensesByMonth[i].size();
    EXPECT_EQ(inMonths, 4);
}

TEST(CashbookYearData, AddsUncategorisedOnlyWhenNeeded)
{
    const RegionConfig region = julyRegion();
    const ReceiptEntry known = entry("a", {2024, 7, 1}, "A", 1, "Tools");
    const ReceiptEntry unknownIncome = entry("b", {2024, 7, 1}, "B", 1, "Other", ReceiptType::income);
    const ReceiptEntry unknownExpense = entry("c", {2024, 7, 1}, "C", 1, "Gone");
    // Income has no category columns, so an unknown income adds nothing. An unknown expense
    // appends Uncategorised, and a list that already has that name keeps it once, in its own
    // place.
    struct Case
    {
        QList<ReceiptEntry> entries;
        QStringList listed;
        QStringList categories;
    } cases[] = {
        {{known, unknownIncome}, {"Tools"}, {"Tools"}},
        {{unknownExpense}, {"Tools"}, {"Tools", "Uncategorised"}},
        {{unknownExpense}, {"Uncategorised", "Tools"}, {"Uncategorised", "Tools"}},
    };
    for (const Case &c : cases) {
        const CashbookYearData year = buildCashbookYearData(c.entries, c.listed, {}, {}, "FY2024-25", region);
        EXPECT_EQ(year.categories, c.categories);
    }
    // Listed "Uncategorised": an unknown amount lands in it.
    const CashbookYearData year =
        buildCashbookYearData({unknownExpense}, {"Uncategorised", "Tools"}, {}, {}, "FY2024-25", region);
    EXPECT_EQ(year.expensesByMonth[0][0].category, "Uncategorised");
}

TEST(CashbookSummary, FixtureYearGivesExactTexts)
{
    const CashbookSummary s = buildCashbookSummary(fixtureYear(), julyRegion(), CashbookConversionSettings());
    EXPECT_EQ(s.income.headers, QStringList({"Month", "Income", "Quantity", "GST"}));
    ASSERT_EQ(s.income.rows.size(), 12);
    EXPECT_EQ(s.income.rows[0], QStringList({"July", "$100.00", "2 h", "$10.00"}));
    EXPECT_EQ(s.income.rows[1], QStringList({"August", dash, dash, dash}));
    EXPECT_EQ(s.income.rows[2], QStringList({"September", "$-5.00", dash, dash}));
    // Quantities are texts with units and are not added up, so the total is a dash although July
    // has 2 h.
    EXPECT_EQ(s.income.totals, QStringList({"Total", "$95.00", dash, "$10.00"}));

    EXPECT_EQ(s.expenses.headers, QStringList({"Month", "Fuel", "Tools", "Uncategorised", "Quantity", "GST"}));
    EXPECT_EQ(s.expenses.rows[0], QStringList({"July", dash, "$40.00", dash, dash, "$4.00"}));
    EXPECT_EQ(s.expenses.rows[1], QStringList({"August", dash, "$30.00", "$20.00", "3 kg", "$5.00"}));
    EXPECT_EQ(s.expenses.rows[11], QStringList({"June", dash, dash, dash, dash, dash}));
    // Fuel has no spending, yet its total is $0.00. Tools takes 40 from July and 30 from the split
    // in August.
    EXPECT_EQ(s.expenses.totals, QStringList({"Total", "$0.00", "$70.00", "$20.00", dash, "$9.00"}));

    ASSERT_TRUE(s.businessPercent);
    EXPECT_EQ(s.businessPercent->headers, QStringList({"", "Fuel", "Tools", "Uncategorised"}));
    EXPECT_EQ(s.businessPercent->rows, QList<QStringList>({{"Business %", dash, "13%", dash}}));
    // The 12.5 is rounded for display only: the total uses the exact figure, 70 * 12.5% = 8.75,
    // where the displayed 13% would give 9.10. Uncategorised has no percentage, and its $20.00
    // counts as zero.
    EXPECT_EQ(s.businessPercent->totals, QStringList({"Business-Adjusted Total", "$0.00", "$8.75", "$0.00"}));

    // Both figures use the full expenses, not the business-adjusted ones: 70 + 20 = 90 and 95 - 90
    // = 5.
    EXPECT_EQ(s.totalExpensesText, "$90.00");
    EXPECT_EQ(s.netProfitText, "$5.00");
    EXPECT_TRUE(s.netProfitNonNegative);

    EXPECT_EQ(s.taxSummaryHeading, "GST Summary");
    ASSERT_TRUE(s.taxSummary);
    EXPECT_EQ(s.taxSummary->headers, QStringList({"Quarter", "Total Sales", "GST Collected", "GST Paid", "Net GST"}));
    // Quarters count from the region's first month, so r1 to r4 all fall in this one. The net is
    // 10 - 9 = 1.
    EXPECT_EQ(s.taxSummary->rows[0],
              QStringList({"July \u2013 September", "$95.00", "$10.00", "$9.00", "$1.00"}));
    EXPECT_EQ(s.taxSummary->rows[3], QStringList({"April \u2013 June", "$0.00", "$0.00", "$0.00", "$0.00"}));
    EXPECT_EQ(s.taxSummary->totals, QStringList({"Full Year", "$95.00", "$10.00", "$9.00", "$1.00"}));
}

TEST(CashbookSummary, TaxColumnsFollowTheOptionsAndTheRegion)
{
    CashbookConversionSettings settings;
    // The set's own order does not matter: columns appear in the fixed order.
    settings.taxSummaryColumns = {TaxSummaryColumn::net, TaxSummaryColumn::totalSales};
    CashbookSummary s = buildCashbookSummary(fixtureYear(), julyRegion(), settings);
    EXPECT_EQ(s.taxSummary->headers, QStringList({"Quarter", "Total Sales", "Net GST"}));

    // An empty selection still gives a table with quarter labels and a Full Year row. Switching
    // includeTax off, further down, drops the table itself.
    settings.taxSummaryColumns = {};
    s = buildCashbookSummary(fixtureYear(), julyRegion(), settings);
    EXPECT_EQ(s.taxSummary->headers, QStringList({"Quarter"}));
    EXPECT_EQ(s.taxSummary->rows.size(), 4);
    EXPECT_EQ(s.taxSummary->totals, QStringList({"Full Year"}));

    settings.includeTax = false;
    s = buildCashbookSummary(fixtureYear(), julyRegion(), settings);
    EXPECT_FALSE(s.taxSummary);
    EXPECT_FALSE(s.income.headers.contains("GST"));
    EXPECT_FALSE(buildCashbookMonth(fixtureYear().incomeByMonth[0], {}, {}, julyRegion(), settings)
                     .income.headers.contains("GST"));

    // A blank tax name has the same effect as includeTax off, even with default settings, and
    // leaves Quantity as the last expense column.
    RegionConfig noTax = julyRegion();
    noTax.taxName.clear();
    s = buildCashbookSummary(fixtureYear(), noTax, CashbookConversionSettings());
    EXPECT_FALSE(s.taxSummary);
    EXPECT_EQ(s.expenses.headers.last(), "Quantity");
}

TEST(CashbookSummary, NetProfitSignAndEmptyYear)
{
    const RegionConfig region = julyRegion();
    struct Case
    {
        double income;
        double expense;
        QString text;
        bool nonNegative;
    } cases[] = {{50, 50, "$0.00", true}, {10, 25, "$-15.00", false}, {25, 10, "$15.00", true}};
    // Breaking even counts as non-negative, as 50 - 50 shows. Both entries fall in July, so year
    // and month must agree on text and sign.
    for (const Case &c : cases) {
        const CashbookYearData year = buildCashbookYearData(
            {entry("i", {2024, 7, 1}, "I", c.income, "Sales", ReceiptType::income),
             entry("e", {2024, 7, 2}, "E", c.expense, "Tools")},
            {"Tools"}, {}, {}, "FY2024-25", region);
        const CashbookSummary s = buildCashbookSummary(year, region, CashbookConversionSettings());
        EXPECT_EQ(s.netProfitText, c.text);
        EXPECT_EQ(s.netProfitNonNegative, c.nonNegative);
        const CashbookMonth m = buildCashbookMonth(year.incomeByMonth[0], year.expensesByMonth[0], year.categories,
                                                   region, CashbookConversionSettings());
        EXPECT_EQ(m.netProfitText, c.text);
        EXPECT_EQ(m.netProfitNonNegative, c.nonNegative);
    }

    // No workspace: the empty year data.
    const CashbookSummary empty = buildCashbookSummary(CashbookYearData(), region, CashbookConversionSettings());
    // Without months there are no rows, but the totals row is still built. Its tax cell shows that
    // tax is on, yet the tax summary is absent.
    EXPECT_TRUE(empty.income.rows.isEmpty());
    EXPECT_EQ(empty.income.totals, QStringList({"Total", "$0.00", dash, "$0.00"}));
    EXPECT_FALSE(empty.businessPercent);
    EXPECT_FALSE(empty.taxSummary);
    EXPECT_EQ(empty.netProfitText, "$0.00");
    EXPECT_TRUE(empty.netProfitNonNegative);
}

TEST(CashbookMonth, CombinedAndSeparateShapes)
{
    const CashbookYearData year = fixtureYear();
    const RegionConfig region = julyRegion();
    CashbookConversionSettings settings;
    CashbookMonth m = buildCashbookMonth(year.incomeByMonth[0], year.expensesByMonth[0], year.categories, region,
                                         settings);
    EXPECT_FALSE(m.empty);
    EXPECT_EQ(m.income.headers, QStringList({"Date", "Merchant", "Income", "Quantity", "GST", "Notes"}));
    EXPECT_EQ(m.income.rows, QList<QStringList>({{"10/07/2024", "Client A", "$100.00", "2 h", "$10.00", "deposit"}}));
    EXPECT_EQ(m.income.totals, QStringList({"", "Total", "$100.00", dash, "$10.00", ""}));
    EXPECT_EQ(m.expenses.headers,
              QStringList({"Date", "Merchant", "Fuel", "Tools", "Uncategorised", "Quantity", "GST", "Notes"}));
    EXPECT_EQ(m.expenses.rows, QList<QStringList>({{"15/07/2024", "Hardware - Nails, Glue", dash, "$40.00", dash,
                                                   dash, "$4.00", ""}}));
    EXPECT_EQ(m.expenses.totals, QStringList({"", "Total", "$0.00", "$40.00", "$0.00", dash, "$4.00", ""}));
    EXPECT_EQ(m.expenses.tappableColumn, 1);
    EXPECT_EQ(m.netProfitText, "$60.00");

    // The items leave the merchant cell for a column of their own, which moves the Total label
    // from column 1 to column 2, next to the amounts.
    settings.merchantItemsShape = MerchantItemsShape::separate;
    m = buildCashbookMonth(year.incomeByMonth[0], year.expensesByMonth[0], year.categories, region, settings);
    EXPECT_EQ(m.expenses.headers.mid(0, 3), QStringList({"Date", "Merchant", "Items"}));
    EXPECT_EQ(m.expenses.rows[0].mid(0, 4), QStringList({"15/07/2024", "Hardware", "Nails, Glue", dash}));
    EXPECT_EQ(m.expenses.totals.mid(0, 3), QStringList({"", "", "Total"}));

    // tappableColumn is optional, and switching the merchant link off leaves it unset. When set,
    // it counts from zero, so 1 is Merchant.
    settings.hyperlinkMerchant = false;
    EXPECT_FALSE(buildCashbookMonth({}, year.expensesByMonth[0], year.categories, region, settings)
                     .expenses.tappableColumn);
}

TEST(CashbookMonth, RowsByDateAndEmptyMonth)
{
    const RegionConfig region = julyRegion();
    const ReceiptEntry late = entry("late", {2024, 7, 20}, "Late", 0, "Sales", ReceiptType::income);
    const ReceiptEntry early = entry("early", {2024, 7, 2}, "Early", 3, "Sales", ReceiptType::income);
    const CashbookMonth m = buildCashbookMonth({late, early}, {}, {"Tools"}, region, CashbookConversionSettings());
    ASSERT_EQ(m.income.rowEntries.size(), 2);
    // Rows are sorted by date although the late entry is passed first. rowEntries runs in step
    // with rows, so rows[1] is the late entry with its amount of 0.
    EXPECT_EQ(m.income.rowEntries[0].rowId, "early");
    // Zero income still shows money in a month table.
    EXPECT_EQ(m.income.rows[1][2], "$0.00");
    EXPECT_TRUE(m.expenses.rows.isEmpty());
    EXPECT_EQ(m.netProfitText, "$3.00");
    // Categories alone do not fill a month: without income and expense entries it counts as empty.
    EXPECT_TRUE(buildCashbookMonth({}, {}, {"Tools"}, region, CashbookConversionSettings()).empty);
}

TEST(CashbookOptions, LastTaxSummaryColumnCannotBeUnticked)
{
    using C = TaxSummaryColumn;
    // Unticking the only column left returns the list unchanged. A newly ticked column goes to the
    // end, whatever its place in the summary table.
    EXPECT_EQ(toggledTaxSummaryColumns({C::paid}, C::paid, false), QList<C>({C::paid}));
    EXPECT_EQ(toggledTaxSummaryColumns({C::paid, C::net}, C::paid, false), QList<C>({C::net}));
    EXPECT_EQ(toggledTaxSummaryColumns({}, C::net, true), QList<C>({C::net}));
    EXPECT_EQ(toggledTaxSummaryColumns({C::net}, C::collected, true), QList<C>({C::net, C::collected}));
}

TEST(CashbookMoney, RoundsHalvesAwayFromZero)
{
    const RegionConfig region = julyRegion();
    EXPECT_EQ(cashbookMoney(-5, region), "$-5.00");
    // 0.125 is exact in binary, so this is a true half; rounding halves to even would give $0.12.
    EXPECT_EQ(cashbookMoney(0.125, region), "$0.13");
    EXPECT_EQ(cashbookMoney(-0.125, region), "$-0.13");
    // A negative amount that rounds to zero loses its sign, so the text is not $-0.00.
    EXPECT_EQ(cashbookMoney(-0.001, region), "$0.00");
}

} // namespace
} // namespace pq
