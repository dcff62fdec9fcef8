/*
 * Pins the list of styling operations planned for exported cashbook tabs. Each test fills a block
 * with row and column numbers by hand, asks for the plan and compares operations by position, so
 * order counts as much as content. The month plan is compared whole, the summary plan at chosen
 * indexes and from its end. Rows and columns are one-based, and ranges include both ends.
 */
#include "core/cashbook_export_styling.h"

#include <gtest/gtest.h>

namespace pq {
namespace {

TEST(CashbookExportStyling, MonthPlanMatchesTheGoldenList)
{
    // Income data runs from row 11 to its total in row 13 across 7 columns, expenses from 19 to 22
    // across 9. The banner in the plan stretches to the wider count, 9.
    MonthCashbookBlock b;
    b.incomeTitleRow = 8;
    b.incomeHeaderRow = 10;
    b.incomeFirstDataRow = 11;
    b.incomeColumnCount = 7;
    b.amountColumn = 4;
    b.incomeTaxColumn = 5;
    b.incomeQuantityColumn = 6;
    b.incomeTotalRow = 13;
    b.expensesTitleRow = 16;
    b.expenseHeaderRow = 18;
    b.expenseFirstDataRow = 19;
    b.expenseColumnCount = 9;
    b.expenseTaxColumn = 7;
    b.expenseQuantityColumn = 8;
    b.expenseTotalRow = 22;
    const int s = 42;
    using A = CellAlignment;
    // Banding and alignment start at the first data row and take in the total row, 11 to 13 and 19
    // to 22; borders start at the header, 10 and 18. Among the banner rows, row 4 gets a height
    // and a merge but no font size.
    std::vector<CashbookStyleOp> golden{
        StyleHeaderRowOp{s, 10, 7},
        StyleHeaderRowOp{s, 18, 9},
        RotateHeaderColumnsOp{s, 10, {1, 2, 3, 4, 5, 6, 7}},
        RotateHeaderColumnsOp{s, 18, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        SetFontSizeOp{s, 1, 1, 3, 3, 20, true, true},
        SetFontSizeOp{s, 2, 2, 3, 3, 20, true, false},
        SetFontSizeOp{s, 3, 3, 3, 3, 20, true, false},
        SetFontSizeOp{s, 5, 5, 3, 3, 20, false, false},
        SetFontSizeOp{s, 6, 6, 3, 3, 20, false, false},
        BorderBottomOp{s, 7, 9},
        HideGridlinesOp{s},
        MergeCellsOp{s, 1, 7, 1, 2},
        StyleLogoCellOp{s, 1, 7, 1, 2, 36},
        StyleBannerTitleOp{s, 1, 7, 3, 9},
        SetRowHeightOp{s, 1, 30}, MergeCellsOp{s, 1, 1, 3, 9},
        SetRowHeightOp{s, 2, 30}, MergeCellsOp{s, 2, 2, 3, 9},
        SetRowHeightOp{s, 3, 30}, MergeCellsOp{s, 3, 3, 3, 9},
        SetRowHeightOp{s, 4, 30}, MergeCellsOp{s, 4, 4, 3, 9},
        SetRowHeightOp{s, 5, 30}, MergeCellsOp{s, 5, 5, 3, 9},
        SetRowHeightOp{s, 6, 30}, MergeCellsOp{s, 6, 6, 3, 9},
        SetFontSizeOp{s, 8, 8, 1, 1, 30, true, false},
        SetFontSizeOp{s, 16, 16, 1, 1, 30, true, false},
        AutoFitColumnsOp{s, 9},
        SetColumnWidthOp{s, 2, 320},
        SetColumnWidthOp{s, 3, 320},
        SetColumnWidthOp{s, 4, 200},
        // Quantity, tax and notes columns, each once (the expense tax column is the income
        // notes column already).
        SetColumnWidthOp{s, 6, 100},
        SetColumnWidthOp{s, 5, 100},
        SetColumnWidthOp{s, 7, 100},
        SetColumnWidthOp{s, 8, 100},
        SetColumnWidthOp{s, 9, 100},
        AutoFitRowsOp{s, 10, 13},
        AutoFitRowsOp{s, 18, 22},
        BandRowsOp{s, 11, 13, 7},
        BorderCellsOp{s, 10, 13, 7},
        AlignColumnsOp{s, 11, 13, 1, 1, A::right},
        AlignColumnsOp{s, 11, 13, 2, 2, A::left},
        AlignColumnsOp{s, 11, 13, 4, 5, A::right},
        AlignColumnsOp{s, 11, 13, 7, 7, A::left},
        BandRowsOp{s, 19, 22, 9},
        BorderCellsOp{s, 18, 22, 9},
        AlignColumnsOp{s, 19, 22, 1, 1, A::right},
        AlignColumnsOp{s, 19, 22, 2, 2, A::left},
        AlignColumnsOp{s, 19, 22, 3, 8, A::right},
        AlignColumnsOp{s, 19, 22, 9, 9, A::left},
    };
    const std::vector<CashbookStyleOp> plan = monthTabStylingOps(s, b, MerchantItemsShape::combined);
    // Fatal on a mismatch, because the loop indexes both lists by the plan's length.
    ASSERT_EQ(plan.size(), golden.size());
    for (size_t i = 0; i < plan.size(); ++i)
        EXPECT_TRUE(plan[i] == golden[i]) << "operation " << i + 1;

    // Separate Merchant and Items columns: the text block widens, the amounts start one later;
    // without tax the income amounts end at the quantity column.
    b.incomeTaxColumn.reset();
    const std::vector<CashbookStyleOp> separate = monthTabStylingOps(s, b, MerchantItemsShape::separate);
    // Each table closes with six operations, a band, a border and four alignments, so the last 12
    // hold income at 0 to 5 and expenses at 6 to 11. Index 3 is the income text block, 4 the
    // income amounts and 10 the expense amounts.
    const std::vector<CashbookStyleOp> tail(separate.end() - 12, separate.end());
    EXPECT_TRUE(tail[3] == CashbookStyleOp(AlignColumnsOp{s, 11, 13, 2, 3, A::left}));
    EXPECT_TRUE(tail[4] == CashbookStyleOp(AlignColumnsOp{s, 11, 13, 4, 6, A::right}));
    EXPECT_TRUE(tail[10] == CashbookStyleOp(AlignColumnsOp{s, 19, 22, 4, 8, A::right}));
}

TEST(CashbookExportStyling, SummaryPlanEndsWithPercentagesAndTheTaxTableWhenPresent)
{
    SummaryCashbookBlock b;
    b.rows = CashbookRows(40);
    b.columnCount = 8;
    b.incomeColumnCount = 5;
    b.expenseColumnCount = 8;
    b.incomeFirstDataRow = 11;
    b.incomeTotalRow = 23;
    b.expensesTitleRow = 26;
    b.expenseHeaderRow = 28;
    b.expenseFirstDataRow = 29;
    b.expenseTotalRow = 41;
    // Neither this order (3, 2, 4) nor the alphabet (4, 2, 3) gives 2, 3, 4, so the percent
    // operation below has to sort by column number.
    b.categoryColumns = {{"Tools", 3}, {"Fuel", 2}, {"Apples", 4}};
    const int s = 7;
    std::vector<CashbookStyleOp> plan = summaryTabStylingOps(s, b);
    ASSERT_GE(plan.size(), 2u);
    // Index 26 is also where the income title's font size stands in the month list.
    EXPECT_TRUE(plan[26] == CashbookStyleOp(SetFontSizeOp{s, 8, 8, 1, 1, 30, true, false}));
    EXPECT_TRUE(plan[29] == CashbookStyleOp(SetColumnWidthOp{s, 4, 100}));
    EXPECT_TRUE(plan[30] == CashbookStyleOp(SetColumnWidthOp{s, 3, 320}));
    // The expense total is in row 41, so the percentages take row 42, and the border covers the
    // three rows under the total, 42 to 44.
    EXPECT_TRUE(plan[plan.size() - 2] == CashbookStyleOp(SetPercentFormatOp{s, 42, {2, 3, 4}}));
    EXPECT_TRUE(plan.back() == CashbookStyleOp(BorderCellsOp{s, 42, 44, 8}));

    b.quarterHeaderRow = 46;
    b.firstQuarterRow = 47;
    b.taxSummaryColumnCount = 4;
    EXPECT_EQ(summaryTabStylingOps(s, b).size(), plan.size()) << "no tax table without its full-year row";
    b.fullYearRow = 51;
    plan = summaryTabStylingOps(s, b);
    // The tax table's operations come at the very end. Four quarters fill rows 47 to 50 and the
    // full year 51; the right alignment leaves out column 1.
    EXPECT_TRUE(plan[plan.size() - 5] == CashbookStyleOp(StyleHeaderRowOp{s, 46, 4}));
    EXPECT_TRUE(plan.back() == CashbookStyleOp(AlignColumnsOp{s, 47, 51, 2, 4, CellAlignment::right}));
}

} // namespace
} // namespace pq
