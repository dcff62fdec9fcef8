// The summary tab of an exported cashbook: month totals gathered from the month tabs by
// formulas, yearly totals, business shares, net profit and the quarterly tax table.
#include "core/cashbook_layout.h"

#include "core/a1_range.h"
#include "core/cell_text.h"
#include "core/number_text.h"
#include "core/sheet_columns.h"

namespace pq {

namespace {

QString monthRef(const QString &label, int column, int row)
{
    // ='July'!C21
    return QLatin1Char('=') + a1Range(label, columnLetter(column) + QString::number(row));
}

// Writes one cell at a 1-based position, first adding empty rows and cells until it exists. Both
// numbers must be at least 1. Only the target row is widened, so rows may differ in length, and an
// existing value is overwritten.
void setCell(CashbookRows &rows, int row, int column, const QString &value)
{
    while (rows.size() < row)
        rows.append(QStringList());
    QStringList &cells = rows[row - 1];
    while (cells.size() < column)
        cells.append(QString());
    cells[column - 1] = value;
}

// Puts the region's tax name into the title: with "GST" the columns read "GST Collected", "GST
// Paid" and "Net GST". Total Sales does not use it.
QString taxColumnTitle(TaxSummaryColumn column, const QString &taxHeader)
{
    switch (column) {
    case TaxSummaryColumn::totalSales: return QStringLiteral("Total Sales");
    case TaxSummaryColumn::collected: return taxHeader + QStringLiteral(" Collected");
    case TaxSummaryColumn::paid: return taxHeader + QStringLiteral(" Paid");
    case TaxSummaryColumn::net: return QStringLiteral("Net ") + taxHeader;
    }
    return QString();
}

} // namespace

// Lays the tab out by arithmetic on the number of months M, categories C and the optional tax
// column T. With 12 months the income total is row 23, expenses start at row 28 and total in row
// 40, and the tax table's header is row 47. The row numbers are also written into formulas, so
// shifting one block means changing each expression that refers to it. monthBlocks must have an
// entry for each bucket, in the same order.
SummaryCashbookBlock buildSummaryBlock(const std::optional<QString> &name,
                                       const QMap<QString, double> &businessPercentages,
                                       const QStringList &categories,
                                       const std::optional<QStringList> &canonicalColumnOrder,
                                       const QStringList &expenseQuantityTextsPerMonth,
                                       const QString &financialYearLabel,
                                       const QStringList &incomeQuantityTextsPerMonth,
                                       const QList<MonthCashbookBlock> &monthBlocks,
                                       const QList<MonthBucket> &monthBuckets,
                                       const std::optional<QString> &taxHeader,
                                       const QList<TaxSummaryColumn> &taxSummaryColumns)
{
    // This order fixes the category columns for the whole tab: header, month rows, totals, share
    // and adjusted rows all index it with the same k.
    const QStringList ordered = resolveCategoryOrder(categories, canonicalColumnOrder);
    const int M = int(monthBuckets.size());
    const int C = int(ordered.size());
    const bool withTax = taxHeader.has_value();
    // Counts the tax column as 0 or 1 so that the width formulas need no branches.
    const int T = withTax ? 1 : 0;

    SummaryCashbookBlock b;
    CashbookRows &rows = b.rows;
    writeCashbookBanner(rows, name, financialYearLabel);

    // Income per month.
    b.incomeTitleRow = 8;
    b.incomeHeaderRow = 10;
    b.incomeFirstDataRow = 11;
    b.incomeColumnCount = 3 + T;
    if (withTax)
        b.incomeTaxColumn = 4;
    setCell(rows, 8, 1, QStringLiteral("Income"));
    setCell(rows, 9, 1, QString());
    QStringList incomeHeader{QStringLiteral("Date"), QStringLiteral("Amount"), QStringLiteral("Quantity")};
    if (withTax)
        incomeHeader << exportTextCell(*taxHeader);
    // Makes sure row 10 exists, since the next line replaces the whole row by its 0-based index 9.
    setCell(rows, 10, 1, QString());
    rows[9] = incomeHeader;
    for (int i = 0; i < M; ++i) {
        const int row = 11 + i;
        const MonthCashbookBlock &month = monthBlocks.at(i);
        const QString &label = monthBuckets.at(i).label;
        setCell(rows, row, 1, label);
        setCell(rows, row, 2, monthRef(label, month.amountColumn, month.incomeTotalRow));
        // value(i) gives an empty string when the list is shorter than the months, which then
        // shows as a dash.
        const QString quantity = incomeQuantityTextsPerMonth.value(i);
        setCell(rows, row, 3, quantity.isEmpty() ? QStringLiteral("–") : exportTextCell(quantity));
        // A month block without a tax column leaves the cell blank, as there is no cell to refer
        // to; SUM skips it.
        if (withTax)
            setCell(rows, row, 4,
                    month.incomeTaxColumn ? monthRef(label, *month.incomeTaxColumn, month.incomeTotalRow) : QString());
    }
    b.incomeTotalRow = 11 + M;
    setCell(rows, b.incomeTotalRow, 1, QStringLiteral("Total"));
    // Covers the month rows only, 11 to 22 for 12 months, and stops just above the total row
    // itself.
    setCell(rows, b.incomeTotalRow, 2, sumFormula(2, 11, 10 + M));
    // Quantities are text and may join several values, so they get a dash and no sum.
    setCell(rows, b.incomeTotalRow, 3, QStringLiteral("–"));
    if (withTax)
        setCell(rows, b.incomeTotalRow, 4, sumFormula(4, 11, 10 + M));

    // Expenses per month and category.
    b.expensesTitleRow = 13 + M;
    b.expenseHeaderRow = 15 + M;
    b.expenseFirstDataRow = 16 + M;
    // Date, the categories, Quantity and perhaps tax. Three categories with tax make 6 columns,
    // Quantity in 5 and tax in 6.
    b.expenseColumnCount = C + 2 + T;
    const int quantityColumn = C + 2;
    if (withTax)
        b.expenseTaxColumn = C + 3;
    setCell(rows, b.expensesTitleRow, 1, QStringLiteral("Expenses"));
    setCell(rows, b.expenseHeaderRow, 1, QStringLiteral("Date"));
    for (int k = 0; k < C; ++k) {
        // Keyed by the plain category name, while the header cell holds the text prepared for
        // export. The stored column is 1-based.
        b.categoryColumns.insert(ordered[k], 2 + k);
        setCell(rows, b.expenseHeaderRow, 2 + k, exportTextCell(ordered[k]));
    }
    setCell(rows, b.expenseHeaderRow, quantityColumn, QStringLiteral("Quantity"));
    if (withTax)
        setCell(rows, b.expenseHeaderRow, *b.expenseTaxColumn, exportTextCell(*taxHeader));
    for (int i = 0; i < M; ++i) {
        const int row = b.expenseFirstDataRow + i;
        const MonthCashbookBlock &month = monthBlocks.at(i);
        const QString &label = monthBuckets.at(i).label;
        // Starts as a full row of empty strings indexed from 0, so category k, in sheet column 2 +
        // k, is cells[1 + k].
        QStringList cells(b.expenseColumnCount);
        cells[0] = label;
        for (int k = 0; k < C; ++k) {
            const auto column = month.categoryColumns.constFind(ordered[k]);
            // A month whose block lacks this category keeps an empty cell, because a reference
            // needs a column on that month's tab.
            if (column != month.categoryColumns.constEnd())
                cells[1 + k] = monthRef(label, *column, month.expenseTotalRow);
        }
        const QString quantity = expenseQuantityTextsPerMonth.value(i);
        cells[quantityColumn - 1] = quantity.isEmpty() ? QStringLiteral("–") : exportTextCell(quantity);
        if (withTax)
            cells[*b.expenseTaxColumn - 1] =
                month.expenseTaxColumn ? monthRef(label, *month.expenseTaxColumn, month.expenseTotalRow) : QString();
        // Grows the list up to this row so that the assignment by index below is within bounds.
        setCell(rows, row, 1, QString());
        rows[row - 1] = cells;
    }
    b.expenseTotalRow = 16 + 2 * M;
    setCell(rows, b.expenseTotalRow, 1, QStringLiteral("Total"));
    for (int k = 0; k < C; ++k)
        setCell(rows, b.expenseTotalRow, 2 + k, sumFormula(2 + k, 16 + M, 15 + 2 * M));
    setCell(rows, b.expenseTotalRow, quantityColumn, QStringLiteral("–"));
    if (withTax)
        setCell(rows, b.expenseTotalRow, *b.expenseTaxColumn, sumFormula(*b.expenseTaxColumn, 16 + M, 15 + 2 * M));

    // Business share, adjusted totals and net profit.
    const int shareRow = 17 + 2 * M;
    setCell(rows, shareRow, 1, QStringLiteral("Business %"));
    for (int k = 0; k < C; ++k) {
        const auto percent = businessPercentages.constFind(ordered[k]);
        // Stored as a fraction, 40 becoming 0.4, because the adjusted row multiplies by it
        // directly. A category without a percentage stays blank, which counts as zero in that
        // product.
        if (percent != businessPercentages.constEnd())
            setCell(rows, shareRow, 2 + k, shortestDecimal(*percent / 100.0));
    }
    const int adjustedRow = 18 + 2 * M;
    setCell(rows, adjustedRow, 1, QStringLiteral("Business-Adjusted Total"));
    for (int k = 0; k < C; ++k) {
        const QString letter = columnLetter(2 + k);
        // With 12 months, column B gets =B40*B41: the category's total times its share.
        setCell(rows, adjustedRow, 2 + k,
                QStringLiteral("=%1%2*%1%3").arg(letter).arg(b.expenseTotalRow).arg(shareRow));
    }
    const int netRow = 19 + 2 * M;
    setCell(rows, netRow, 1, QStringLiteral("Net Profit"));
    // Subtracts the full expense totals, not the business-adjusted ones: 12 months and 3
    // categories give =B23-SUM(B40:D40). Without categories the range would run from B back to A
    // and take in the label and the quantity dash, so only the income total is used.
    setCell(rows, netRow, 2,
            C == 0 ? QStringLiteral("=B%1").arg(b.incomeTotalRow)
                   : QStringLiteral("=B%1-SUM(B%2:%3%2)")
                         .arg(QString::number(b.incomeTotalRow), QString::number(b.expenseTotalRow),
                              columnLetter(1 + C)));

    b.columnCount = std::max(b.expenseColumnCount, b.incomeColumnCount);
    // Without tax the quarterly fields of the block stay unset.
    if (!withTax)
        return b;

    // The quarterly tax table, columns in their fixed order.
    QList<TaxSummaryColumn> chosen;
    // Walking the fixed list and testing membership makes the order and duplicates of the caller's
    // selection irrelevant.
    for (TaxSummaryColumn column : allTaxSummaryColumns())
        if (taxSummaryColumns.contains(column))
            chosen << column;
    setCell(rows, 21 + 2 * M, 1, exportTextCell(*taxHeader + QStringLiteral(" Summary")));
    b.quarterHeaderRow = 23 + 2 * M;
    setCell(rows, *b.quarterHeaderRow, 1, QStringLiteral("Quarter"));
    for (int j = 0; j < chosen.size(); ++j)
        setCell(rows, *b.quarterHeaderRow, 2 + j, exportTextCell(taxColumnTitle(chosen[j], *taxHeader)));
    b.firstQuarterRow = 24 + 2 * M;
    const QString expenseTaxLetter = columnLetter(*b.expenseTaxColumn);
    for (int q = 0; q < 4; ++q) {
        const int row = *b.firstQuarterRow + q;
        // Reads buckets up to index 11, so a tax header requires at least 12 months.
        setCell(rows, row, 1, monthBuckets.at(3 * q).label + QStringLiteral(" – ") + monthBuckets.at(3 * q + 2).label);
        // Row spans of one quarter in the income and expense blocks. With 12 months, q = 1 gives
        // income rows 14 to 16 and expense rows 31 to 33.
        const int p = 11 + 3 * q, p2 = 13 + 3 * q;
        const int r = 16 + M + 3 * q, r2 = 18 + M + 3 * q;
        // Column D is the income tax column, fixed at 4 above; the two have to change together.
        // The fragments carry no equals sign so that the net formula can join them.
        const QString collected = QStringLiteral("SUM(D%1:D%2)").arg(p).arg(p2);
        const QString paid = QStringLiteral("SUM(%1%2:%1%3)").arg(expenseTaxLetter).arg(r).arg(r2);
        for (int j = 0; j < chosen.size(); ++j) {
            QString formula;
            switch (chosen[j]) {
            case TaxSummaryColumn::totalSales: formula = QStringLiteral("=SUM(B%1:B%2)").arg(p).arg(p2); break;
            case TaxSummaryColumn::collected: formula = QLatin1Char('=') + collected; break;
            case TaxSummaryColumn::paid: formula = QLatin1Char('=') + paid; break;
            case TaxSummaryColumn::net: formula = QLatin1Char('=') + collected + QLatin1Char('-') + paid; break;
            }
            setCell(rows, row, 2 + j, formula);
        }
    }
    b.fullYearRow = 28 + 2 * M;
    setCell(rows, *b.fullYearRow, 1, QStringLiteral("Full Year"));
    // Adds the four quarter rows. This holds for the net column too, as a sum of differences
    // equals the difference of the sums.
    for (int j = 0; j < chosen.size(); ++j)
        setCell(rows, *b.fullYearRow, 2 + j, sumFormula(2 + j, *b.firstQuarterRow, *b.firstQuarterRow + 3));
    b.taxSummaryColumnCount = 1 + int(chosen.size());
    b.columnCount = std::max(b.columnCount, *b.taxSummaryColumnCount);
    return b;
}

} // namespace pq
