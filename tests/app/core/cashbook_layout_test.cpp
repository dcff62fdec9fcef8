/*
 * Checks how receipt entries become the cell rows of a yearly cashbook: month tabs, the summary
 * tab built on them, and the helpers for text cells, category order, month ranges and quantity
 * text. Entries go through buildMonthCashbookBlock, and the finished month blocks go into
 * buildSummaryBlock, whose formulas point at the months' total rows, so a shift in the month
 * layout shifts the summary too. The blocks' row and column fields count from 1 as a sheet does,
 * while rows[] counts from 0.
 */
#include "core/cashbook_layout.h"
#include "base/exceptions.h"
#include "core/quantity_formatting.h"
#include "core/receipt_entry.h"
#include "fakes/sheet_values.h"

#include <gtest/gtest.h>

namespace pq {

namespace {

ReceiptEntry entry(QDate date, QString merchant, double amount, QString category = {},
                   ReceiptType type = ReceiptType::expense)
{
    ReceiptEntry e;
    // Must come before merchant is moved from below, or the id would be built from a moved-from
    // string.
    e.rowId = QStringLiteral("row-") + merchant;
    e.date = QDateTime(date, QTime(0, 0));
    e.merchant = std::move(merchant);
    e.amount = amount;
    e.category = std::move(category);
    e.type = type;
    return e;
}

RegionConfig region(int startMonth = 7)
{
    RegionConfig r;
    r.financialYearStartMonth = startMonth;
    r.dateFormatPreference = DateFormatPreference::dayMonthYear;
    r.taxName = QStringLiteral("GST");
    return r;
}

// Takes expenses before income, although the income table stands first on the tab; swapped lists
// would compile and fill the wrong tables.
MonthCashbookBlock block(QList<ReceiptEntry> expenses, QList<ReceiptEntry> income,
                         MerchantItemsShape shape = MerchantItemsShape::combined,
                         std::optional<QString> tax = std::nullopt,
                         QStringList categories = {"Fuel", "Tools"}, bool hyperlink = true)
{
    return buildMonthCashbookBlock(QStringLiteral("Ann's Plumbing"), categories, std::nullopt, expenses,
                                   QStringLiteral("FY2024-25"), hyperlink, income, shape, region(), tax);
}

} // namespace

TEST(ExportTextCell, EveryFreeTextReadsBackAsTyped)
{
    // Typed as USER_ENTERED by the spreadsheet: each must stay a text equal to the original.
    const QStringList texts{"'quoted", "''twice", "=SUM(A1:A3)", "+44 20", "-A1*2", "@home", "it's", "plain",
                            "007",     "1/2",     "$5.00",       "(3)",    "TRUE",  "7-Eleven"};
    for (const auto &text : texts) {
        // A sheet interprets typed input: unguarded, 007 would turn into 7, TRUE into a boolean
        // and =SUM into a formula. A text that starts with an apostrophe needs one more, since the
        // sheet takes the first as a text mark and drops it.
        const auto cell = fake::SheetCell::fromUserEntered(exportTextCell(text));
        EXPECT_EQ(cell.kind, fake::SheetCell::Kind::Text) << text.toStdString();
        EXPECT_EQ(cell.text, text);
    }
}

TEST(MonthCashbookBlock, EmptyMonthReservesSixRowsPerTable)
{
    const auto b = block({}, {});
    EXPECT_EQ(b.rows.size(), 36);
    // Data starts in row 11, so ten rows are summed even without entries. The nine entries of the
    // next test take 13 rows; both fit a minimum of six entries plus four spare rows.
    EXPECT_EQ(b.incomeTotalRow, 21);
    // rows[20] is sheet row 21. Quantities are text such as 3 Hours, so their total is a dash
    // instead of a sum.
    EXPECT_EQ(b.rows[20], (QStringList{"", "Total", "=SUM(C11:C20)", "–", ""}));
    EXPECT_EQ(b.expensesTitleRow, 23);
    EXPECT_EQ(b.expenseHeaderRow, 25);
    EXPECT_EQ(b.rows[24], (QStringList{"Date", "Merchant - Items", "Fuel", "Tools", "Quantity", "Notes"}));
    EXPECT_EQ(b.expenseTotalRow, 36);
    EXPECT_EQ(b.rows[35], (QStringList{"", "Total", "=SUM(C26:C35)", "=SUM(D26:D35)", "–", ""}));
    EXPECT_EQ(b.rows[0], QStringList{"Small Business Cashbook"});
    EXPECT_EQ(b.rows[1], QStringList{"Financial Year: FY2024-25"});
    EXPECT_EQ(b.rows[2], QStringList{"Name: Ann's Plumbing"});
    EXPECT_EQ(b.rows[4], QStringList{appWebsiteLinkFormula()});
    EXPECT_TRUE(appWebsiteLinkFormula().startsWith("=HYPERLINK(\"https://"));
    EXPECT_EQ(b.rows[5], QStringList{"Receipt processor, cashbooks, invoicing, logbooks."});
}

TEST(MonthCashbookBlock, NineIncomeEntriesWithSeparateShape)
{
    QList<ReceiptEntry> income;
    // Entry 0 falls on 20 July and entry 8 on 12 July, so the block has to reverse them.
    for (int i = 0; i < 9; ++i)
        income << entry(QDate(2024, 7, 20 - i), QStringLiteral("Client %1").arg(i), 10 + i, {}, ReceiptType::income);
    const auto b = block({}, income, MerchantItemsShape::separate);
    EXPECT_EQ(b.incomeTotalRow, 24);
    // A separate items column pushes the amount from C to D, and the Total label moves along to
    // the third column.
    EXPECT_EQ(b.amountColumn, 4);
    EXPECT_EQ(b.rows[23][3], "=SUM(D11:D23)");
    EXPECT_EQ(b.rows[23][2], "Total");
    EXPECT_EQ(b.rows[10][0], "12/07/2024") << "sorted by date, earliest first";
    EXPECT_EQ(b.rows[18][0], "20/07/2024");
}

// A worked example with tax: income and expenses, a split, an unknown category, links.
TEST(MonthCashbookBlock, WorkedExampleWithTaxIsExact)
{
    ReceiptEntry sale = entry(QDate(2024, 7, 3), "Smith \"Bob\" Ltd", 550, {}, ReceiptType::income);
    sale.taxAmount = 50;
    sale.quantity = "3 Hours";
    sale.notes = "Invoice 12";
    sale.processedFileId = "abc_DEF-123";
    ReceiptEntry fuel = entry(QDate(2024, 7, 2), "Shell", 80, "Fuel");
    fuel.items = {"Diesel"};
    fuel.taxAmount = 7.27;
    ReceiptEntry split = entry(QDate(2024, 7, 5), "Hardware Co", 30);
    // Two parts of the same category add up, 10 + 15.5 = 25.50. Garden is not among the listed
    // categories, so its 4.50 has no column and does not show in the row.
    split.categorySplits = {{"Tools", 10}, {"Tools", 15.5}, {"Garden", 4.5}};
    ReceiptEntry odd = entry(QDate(2024, 7, 6), "=cmd|calc", 12, "Unknown");
    odd.processedFileId = "bad\"id"; // never linked: not a plain Drive id
    // Handed over as 5, 6 and 2 July; the rows must come back by date.
    const auto b = block({split, odd, fuel}, {sale}, MerchantItemsShape::combined, QStringLiteral("GST"));

    // Passing a tax name adds one column just before Notes, E for income and F for expenses.
    EXPECT_EQ(b.incomeColumnCount, 6);
    EXPECT_EQ(b.incomeTaxColumn, 5);
    EXPECT_EQ(b.rows[9], (QStringList{"Date", "Merchant - Items", "Amount", "Quantity", "GST", "Notes"}));
    // A quote in the merchant's name is doubled, which is how a formula writes a quote inside a
    // string.
    EXPECT_EQ(b.rows[10],
              (QStringList{"03/07/2024",
                           "=HYPERLINK(\"https://drive.google.com/file/d/abc_DEF-123/view\",\"Smith \"\"Bob\"\" Ltd\")",
                           "550.00", "3 Hours", "50.00", "Invoice 12"}));
    EXPECT_EQ(b.rows[20], (QStringList{"", "Total", "=SUM(C11:C20)", "–", "=SUM(E11:E20)", ""}));
    EXPECT_EQ(b.expenseColumnCount, 7);
    EXPECT_EQ(b.expenseTaxColumn, 6);
    EXPECT_EQ(b.rows[24], (QStringList{"Date", "Merchant - Items", "Fuel", "Tools", "Quantity", "GST", "Notes"}));
    // A missing quantity shows as a dash, but missing tax, as in the next two rows, as 0.00.
    EXPECT_EQ(b.rows[25], (QStringList{"02/07/2024", "Shell - Diesel", "80.00", "", "–", "7.27", ""}));
    EXPECT_EQ(b.rows[26], (QStringList{"05/07/2024", "Hardware Co", "", "25.50", "–", "0.00", ""}));
    EXPECT_EQ(b.rows[27], (QStringList{"06/07/2024", "'=cmd|calc", "", "", "–", "0.00", ""}));
    EXPECT_EQ(b.rows[35], (QStringList{"", "Total", "=SUM(C26:C35)", "=SUM(D26:D35)", "–", "=SUM(F26:F35)", ""}));
    EXPECT_EQ(b.categoryColumns, (QMap<QString, int>{{"Fuel", 3}, {"Tools", 4}}));
}

TEST(MonthCashbookBlock, CanonicalOrderThenRemainingCategories)
{
    // X is in the wanted order but not in use, so it is skipped; B is in use but not in that
    // order, so it follows at the end.
    EXPECT_EQ(resolveCategoryOrder({"A", "B", "C"}, QStringList{"C", "X", "A"}), (QStringList{"C", "A", "B"}));
    EXPECT_EQ(resolveCategoryOrder({"A", "B"}, std::nullopt), (QStringList{"A", "B"}));
}

TEST(MonthBuckets, JulyYearRunsToJuneAndEndsBeforeTheNextJuly)
{
    const auto buckets = monthBucketsForFinancialYear(QDate(2024, 7, 1));
    ASSERT_EQ(buckets.size(), 12);
    EXPECT_EQ(buckets[0], (MonthBucket{QDate(2024, 7, 1), "July"}));
    EXPECT_EQ(buckets[6], (MonthBucket{QDate(2025, 1, 1), "January"}));
    EXPECT_EQ(buckets[11], (MonthBucket{QDate(2025, 6, 1), "June"}));
    // The last bucket covers June to its final day. A date just outside the year belongs to no
    // bucket rather than to the nearest one.
    EXPECT_EQ(monthBucketIndexFor(QDate(2025, 6, 30), buckets), 11);
    EXPECT_EQ(monthBucketIndexFor(QDate(2025, 7, 1), buckets), std::nullopt);
    EXPECT_EQ(monthBucketIndexFor(QDate(2024, 6, 30), buckets), std::nullopt);
}

TEST(MonthBuckets, FinancialYearStartFromLabel)
{
    // The label supplies the first year and the region the month.
    EXPECT_EQ(financialYearStartFromLabel("FY2024-25", region(7)), QDate(2024, 7, 1));
    EXPECT_EQ(financialYearStartFromLabel("2024", region(1)), QDate(2024, 1, 1));
    for (const char *bad : {"", "FY", "FYabcd-25", "Sheet1"})
        EXPECT_THROW(financialYearStartFromLabel(bad, region(7)), StateError) << bad;
}

TEST(QuantityLines, ParseFormatAndJoin)
{
    // Blank pieces between commas are dropped, while a number without a unit is kept with an empty
    // one. Formatting leaves such a pair out, so the 3 is lost on the way back to text.
    const auto pairs = parseQuantityLine(" 2 Kilograms, 3 ,, ");
    EXPECT_EQ(pairs, (QList<QuantityUnitPair>{{"2", "Kilograms"}, {"3", ""}}));
    EXPECT_EQ(formatQuantityLine(pairs), "2 Kilograms");
    EXPECT_EQ(formatQuantityLine({{" 1 ", " Hour "}, {"2", "Big Boxes"}}), "1 Hour, 2 Big Boxes");
    EXPECT_EQ(parseQuantityLine("   "), QList<QuantityUnitPair>{});
    EXPECT_EQ(joinQuantityLines({"2 Hours", "  ", "", "1 Kilogram"}), "2 Hours, 1 Kilogram");
}

namespace {
// Builds twelve months without entries, so each has its totals in rows 21 and 36. Only July gets
// an income quantity; the other months show the dash.
SummaryCashbookBlock summary(QStringList categories, std::optional<QString> tax,
                             QList<TaxSummaryColumn> columns = allTaxSummaryColumns(),
                             QMap<QString, double> percentages = {})
{
    const auto buckets = monthBucketsForFinancialYear(QDate(2024, 7, 1));
    QList<MonthCashbookBlock> months;
    for (int i = 0; i < 12; ++i)
        months << buildMonthCashbookBlock(std::nullopt, categories, std::nullopt, {}, "FY2024-25", true, {},
                                          MerchantItemsShape::combined, region(), tax);
    QStringList none(12);
    QStringList incomeQuantities(12);
    incomeQuantities[0] = "2 Hours";
    return buildSummaryBlock(std::nullopt, percentages, categories, std::nullopt, none, "FY2024-25",
                             incomeQuantities, months, buckets, tax, columns);
}
} // namespace

TEST(SummaryBlock, ThreeCategoriesWithTax)
{
    const auto s = summary({"Fuel", "Tools", "Phone"}, QStringLiteral("GST"), allTaxSummaryColumns(),
                           {{"Fuel", 100}, {"Tools", 0}});
    EXPECT_EQ(s.expenseTaxColumn, 6);
    EXPECT_EQ(s.rows[9], (QStringList{"Date", "Amount", "Quantity", "GST"}));
    // The summary has no merchant column, so its column B takes the month's column C.
    EXPECT_EQ(s.rows[10], (QStringList{"July", "='July'!C21", "2 Hours", "='July'!E21"}));
    EXPECT_EQ(s.rows[11][2], "–");
    EXPECT_EQ(s.rows[22], (QStringList{"Total", "=SUM(B11:B22)", "–", "=SUM(D11:D22)"}));
    EXPECT_EQ(s.rows[24], QStringList{"Expenses"});
    EXPECT_EQ(s.rows[26], (QStringList{"Date", "Fuel", "Tools", "Phone", "Quantity", "GST"}));
    EXPECT_EQ(s.rows[27], (QStringList{"July", "='July'!C36", "='July'!D36", "='July'!E36", "–", "='July'!G36"}));
    EXPECT_EQ(s.rows[39], (QStringList{"Total", "=SUM(B28:B39)", "=SUM(C28:C39)", "=SUM(D28:D39)", "–", "=SUM(F28:F39)"}));
    EXPECT_EQ(s.rows[40], (QStringList{"Business %", "1.0", "0.0"})) << "a trailing missing percentage is dropped";
    // 100 percent is stored as the fraction 1.0. Phone's cell D41 stays blank, yet its total is
    // still multiplied by it, and a blank counts as 0.
    EXPECT_EQ(s.rows[41], (QStringList{"Business-Adjusted Total", "=B40*B41", "=C40*C41", "=D40*D41"}));
    // Subtracts the plain category totals of row 40, not the adjusted ones of row 42.
    EXPECT_EQ(s.rows[42], (QStringList{"Net Profit", "=B23-SUM(B40:D40)"}));
    EXPECT_EQ(s.rows[44], QStringList{"GST Summary"});
    EXPECT_EQ(s.rows[46], (QStringList{"Quarter", "Total Sales", "GST Collected", "GST Paid", "Net GST"}));
    // A quarter is three month rows, 11 to 13 for income and 28 to 30 for expenses. Net is tax
    // collected minus tax paid.
    EXPECT_EQ(s.rows[47], (QStringList{"July – September", "=SUM(B11:B13)", "=SUM(D11:D13)", "=SUM(F28:F30)",
                                       "=SUM(D11:D13)-SUM(F28:F30)"}));
    EXPECT_EQ(s.rows[48][0], "October – December");
    EXPECT_EQ(s.rows[49][0], "January – March");
    EXPECT_EQ(s.rows[50][0], "April – June");
    EXPECT_EQ(s.rows[51], (QStringList{"Full Year", "=SUM(B48:B51)", "=SUM(C48:C51)", "=SUM(D48:D51)", "=SUM(E48:E51)"}));
    EXPECT_EQ(s.rows.size(), 52);
    EXPECT_EQ(s.fullYearRow, 52);
    // The widest table decides: six expense columns against five in the tax table and four for
    // income.
    EXPECT_EQ(s.columnCount, 6);
}

TEST(SummaryBlock, NoCategoriesNoTax)
{
    const auto s = summary({}, std::nullopt);
    EXPECT_EQ(s.rows[26], (QStringList{"Date", "Quantity"}));
    // Without categories there is no range to subtract, so the profit is the income total alone.
    EXPECT_EQ(s.rows[42], (QStringList{"Net Profit", "=B23"}));
    EXPECT_EQ(s.rows.size(), 43);
    EXPECT_FALSE(s.quarterHeaderRow);
    EXPECT_FALSE(s.expenseTaxColumn);
    EXPECT_EQ(s.columnCount, 3);
}

TEST(SummaryBlock, OnlyPaidColumnChosen)
{
    const auto s = summary({"Fuel"}, QStringLiteral("GST"), {TaxSummaryColumn::paid});
    EXPECT_EQ(s.rows[46], (QStringList{"Quarter", "GST Paid"}));
    EXPECT_EQ(s.taxSummaryColumnCount, 2);
    // With one category the expense columns are date, Fuel, quantity and tax, which puts the tax
    // in D. The full-year row sums B, where the only chosen column lands.
    EXPECT_EQ(s.rows[47][1], "=SUM(D28:D30)") << "paid sums the expense tax column";
    EXPECT_EQ(s.rows[51], (QStringList{"Full Year", "=SUM(B48:B51)"}));
}

} // namespace pq
