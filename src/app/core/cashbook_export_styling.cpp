/*
 * Turns the row and column numbers of a laid-out tab into an ordered list of styling operations.
 * Both entry points first add the shared banner and header styling, then column widths, then the
 * banding, borders and alignment of the income and expense tables. The summary tab adds its
 * percentage row and, when the block has one, the quarterly tax table. Nothing is applied here;
 * the caller gets plain data that carries the sheet id in each operation. Rows and columns count
 * from 1 and ranges include both ends.
 */
#include "core/cashbook_export_styling.h"

#include <algorithm>

namespace pq {

namespace {

// Lists the columns 1 to count, so 3 gives 1, 2, 3 and 0 gives an empty list.
std::vector<int> columnsUpTo(int count)
{
    std::vector<int> columns;
    for (int column = 1; column <= count; ++column)
        columns.push_back(column);
    return columns;
}

// The part both tabs share: header rows, banner, logo block and the two section titles.
void addBannerOps(std::vector<CashbookStyleOp> &ops, int id, int incomeColumnCount, int expenseHeaderRow,
                  int expenseColumnCount, int width)
{
    // Row 10 is fixed because the income table starts below a banner of constant height; the
    // expense header moves with the number of income rows and is therefore passed in.
    ops.push_back(StyleHeaderRowOp{id, 10, incomeColumnCount});
    ops.push_back(StyleHeaderRowOp{id, expenseHeaderRow, expenseColumnCount});
    ops.push_back(RotateHeaderColumnsOp{id, 10, columnsUpTo(incomeColumnCount)});
    ops.push_back(RotateHeaderColumnsOp{id, expenseHeaderRow, columnsUpTo(expenseColumnCount)});
    // Row 4 gets no font size because the banner leaves it empty.
    ops.push_back(SetFontSizeOp{id, 1, 1, 3, 3, 20, true, true});
    ops.push_back(SetFontSizeOp{id, 2, 2, 3, 3, 20, true, false});
    ops.push_back(SetFontSizeOp{id, 3, 3, 3, 3, 20, true, false});
    ops.push_back(SetFontSizeOp{id, 5, 5, 3, 3, 20, false, false});
    ops.push_back(SetFontSizeOp{id, 6, 6, 3, 3, 20, false, false});
    ops.push_back(BorderBottomOp{id, 7, width});
    ops.push_back(HideGridlinesOp{id});
    // The logo block takes columns 1 and 2 over rows 1 to 7, which is why the banner titles and
    // the merges below start at column 3.
    ops.push_back(MergeCellsOp{id, 1, 7, 1, 2});
    ops.push_back(StyleLogoCellOp{id, 1, 7, 1, 2, 36});
    ops.push_back(StyleBannerTitleOp{id, 1, 7, 3, width});
    for (int row = 1; row <= 6; ++row) {
        ops.push_back(SetRowHeightOp{id, row, 30});
        ops.push_back(MergeCellsOp{id, row, row, 3, width});
    }
}

// The same column can be named for both tables. In a month tab with combined items, one category
// and no tax, the list is 4, 5, 4, 5, and only the first 4 and 5 give an operation.
void addNarrowColumns(std::vector<CashbookStyleOp> &ops, int id, const std::vector<int> &columns)
{
    std::vector<int> seen;
    for (const int column : columns) {
        if (std::find(seen.begin(), seen.end(), column) != seen.end())
            continue;
        seen.push_back(column);
        ops.push_back(SetColumnWidthOp{id, column, 100});
    }
}

AlignColumnsOp align(int id, int firstRow, int lastRow, int firstColumn, int lastColumn, CellAlignment alignment)
{
    return AlignColumnsOp{id, firstRow, lastRow, firstColumn, lastColumn, alignment};
}

} // namespace

std::vector<CashbookStyleOp> monthTabStylingOps(int id, const MonthCashbookBlock &b, MerchantItemsShape shape)
{
    // The wider table decides how far the banner, its bottom border and the auto-fit reach.
    const int width = std::max(b.incomeColumnCount, b.expenseColumnCount);
    const bool separate = shape == MerchantItemsShape::separate;
    std::vector<CashbookStyleOp> ops;
    addBannerOps(ops, id, b.incomeColumnCount, b.expenseHeaderRow, b.expenseColumnCount, width);
    ops.push_back(SetFontSizeOp{id, b.incomeTitleRow, b.incomeTitleRow, 1, 1, 30, true, false});
    ops.push_back(SetFontSizeOp{id, b.expensesTitleRow, b.expensesTitleRow, 1, 1, 30, true, false});
    // Auto-fit has to come first, as it would otherwise undo the fixed widths. The narrow columns
    // come last and win: with combined items the income quantity is column 4, so its 200 becomes
    // 100, while with separate items that quantity is column 5.
    ops.push_back(AutoFitColumnsOp{id, width});
    ops.push_back(SetColumnWidthOp{id, 2, 320});
    ops.push_back(SetColumnWidthOp{id, 3, 320});
    ops.push_back(SetColumnWidthOp{id, 4, 200});
    std::vector<int> narrow{b.incomeQuantityColumn};
    if (b.incomeTaxColumn)
        narrow.push_back(*b.incomeTaxColumn);
    narrow.push_back(b.incomeColumnCount);
    narrow.push_back(b.expenseQuantityColumn);
    if (b.expenseTaxColumn)
        narrow.push_back(*b.expenseTaxColumn);
    narrow.push_back(b.expenseColumnCount);
    addNarrowColumns(ops, id, narrow);

    ops.push_back(AutoFitRowsOp{id, 10, b.incomeTotalRow});
    ops.push_back(AutoFitRowsOp{id, b.expenseHeaderRow, b.expenseTotalRow});

    // Last text column: merchant and items share column 2 when combined and fill 2 and 3 when
    // separate.
    const int textEnd = separate ? 3 : 2;
    const int incomeFirst = b.incomeFirstDataRow, incomeLast = b.incomeTotalRow;
    ops.push_back(BandRowsOp{id, incomeFirst, incomeLast, b.incomeColumnCount});
    ops.push_back(BorderCellsOp{id, 10, incomeLast, b.incomeColumnCount});
    ops.push_back(align(id, incomeFirst, incomeLast, 1, 1, CellAlignment::right));
    ops.push_back(align(id, incomeFirst, incomeLast, 2, textEnd, CellAlignment::left));
    // Right-aligns from the amount to the tax column, or to the quantity when there is no tax:
    // with combined items, columns 3 to 5 or 3 to 4. The notes column after them is aligned left.
    ops.push_back(align(id, incomeFirst, incomeLast, b.amountColumn, b.incomeTaxColumn.value_or(b.incomeQuantityColumn),
                        CellAlignment::right));
    ops.push_back(align(id, incomeFirst, incomeLast, b.incomeColumnCount, b.incomeColumnCount, CellAlignment::left));

    const int expenseFirst = b.expenseFirstDataRow, expenseLast = b.expenseTotalRow;
    ops.push_back(BandRowsOp{id, expenseFirst, expenseLast, b.expenseColumnCount});
    ops.push_back(BorderCellsOp{id, b.expenseHeaderRow, expenseLast, b.expenseColumnCount});
    ops.push_back(align(id, expenseFirst, expenseLast, 1, 1, CellAlignment::right));
    ops.push_back(align(id, expenseFirst, expenseLast, 2, textEnd, CellAlignment::left));
    // Covers the categories, quantity and optional tax in one range. With combined items, three
    // categories and tax there are 8 columns, so 3 to 7 go right and the notes in 8 go left.
    ops.push_back(align(id, expenseFirst, expenseLast, textEnd + 1, b.expenseColumnCount - 1, CellAlignment::right));
    ops.push_back(align(id, expenseFirst, expenseLast, b.expenseColumnCount, b.expenseColumnCount, CellAlignment::left));
    return ops;
}

std::vector<CashbookStyleOp> summaryTabStylingOps(int id, const SummaryCashbookBlock &b)
{
    std::vector<CashbookStyleOp> ops;
    addBannerOps(ops, id, b.incomeColumnCount, b.expenseHeaderRow, b.expenseColumnCount, b.columnCount);
    ops.push_back(SetFontSizeOp{id, 8, 8, 1, 1, 30, true, false});
    ops.push_back(SetFontSizeOp{id, b.expensesTitleRow, b.expensesTitleRow, 1, 1, 30, true, false});
    ops.push_back(AutoFitColumnsOp{id, b.columnCount});
    ops.push_back(SetColumnWidthOp{id, 4, 100});
    ops.push_back(SetColumnWidthOp{id, 3, 320});
    // With a tax column, that column and the one before it become narrow; without one, the table's
    // last column does. A tax column 4 thus also sets column 3 to 100, overriding the 320 above.
    std::vector<int> narrow{b.incomeTaxColumn ? *b.incomeTaxColumn - 1 : b.incomeColumnCount};
    if (b.incomeTaxColumn)
        narrow.push_back(*b.incomeTaxColumn);
    narrow.push_back(b.expenseTaxColumn ? *b.expenseTaxColumn - 1 : b.expenseColumnCount);
    if (b.expenseTaxColumn)
        narrow.push_back(*b.expenseTaxColumn);
    addNarrowColumns(ops, id, narrow);

    // Rows count from 1, so the size of the list is also the number of the last row.
    ops.push_back(AutoFitRowsOp{id, 7, int(b.rows.size())});
    ops.push_back(BandRowsOp{id, b.incomeFirstDataRow, b.incomeTotalRow, b.incomeColumnCount});
    ops.push_back(BorderCellsOp{id, 10, b.incomeTotalRow, b.incomeColumnCount});
    ops.push_back(BandRowsOp{id, b.expenseFirstDataRow, b.expenseTotalRow, b.expenseColumnCount});
    ops.push_back(BorderCellsOp{id, b.expenseHeaderRow, b.expenseTotalRow, b.expenseColumnCount});
    ops.push_back(align(id, b.incomeFirstDataRow, b.incomeTotalRow, 1, 1, CellAlignment::left));
    ops.push_back(align(id, b.incomeFirstDataRow, b.incomeTotalRow, 2, b.incomeColumnCount, CellAlignment::right));
    ops.push_back(align(id, b.expenseFirstDataRow, b.expenseTotalRow, 1, 1, CellAlignment::left));
    ops.push_back(align(id, b.expenseFirstDataRow, b.expenseTotalRow, 2, b.expenseColumnCount, CellAlignment::right));
    // The block's map is keyed by name; the columns go in column order, as they were laid out.
    std::vector<int> percentColumns(b.categoryColumns.cbegin(), b.categoryColumns.cend());
    std::sort(percentColumns.begin(), percentColumns.end());
    // The percentages sit directly below the expense total; the border that follows takes in that
    // row and the two after it.
    ops.push_back(SetPercentFormatOp{id, b.expenseTotalRow + 1, percentColumns});
    ops.push_back(BorderCellsOp{id, b.expenseTotalRow + 1, b.expenseTotalRow + 3, b.expenseColumnCount});
    // The tax table is optional, and its operations are added only when all four of its positions
    // are known.
    if (b.quarterHeaderRow && b.firstQuarterRow && b.fullYearRow && b.taxSummaryColumnCount) {
        const int count = *b.taxSummaryColumnCount;
        ops.push_back(StyleHeaderRowOp{id, *b.quarterHeaderRow, count});
        ops.push_back(BandRowsOp{id, *b.firstQuarterRow, *b.fullYearRow, count});
        ops.push_back(BorderCellsOp{id, *b.quarterHeaderRow, *b.fullYearRow, count});
        ops.push_back(align(id, *b.firstQuarterRow, *b.fullYearRow, 1, 1, CellAlignment::left));
        ops.push_back(align(id, *b.firstQuarterRow, *b.fullYearRow, 2, count, CellAlignment::right));
    }
    return ops;
}

} // namespace pq
