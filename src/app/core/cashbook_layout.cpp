/*
 * Computes where everything in a cashbook tab goes and what text each cell holds. Helpers split a
 * financial year into months, find the month of a date, parse year labels and settle the category
 * order. The month block is then built top down: banner, income table, expense table, each with
 * its total row. Positions are stored counting from 1, as the spreadsheet does, so writes into the
 * row lists subtract 1. The styling code relies on these stored numbers, so a moved row or column
 * must be changed in both the cells and the block's fields.
 */
#include "core/cashbook_layout.h"

#include "build_settings.h"
#include "base/exceptions.h"

#include <QLocale>
#include <QRegularExpression>

namespace pq {

namespace {
const char *const monthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
}

// Works from the first of the start month, whatever day is given, and lets addMonths cross the
// year end: a start of 2024-07-15 gives July 2024 to June 2025. Labels are fixed English names,
// independent of the locale.
QList<MonthBucket> monthBucketsForFinancialYear(QDate start)
{
    QList<MonthBucket> buckets;
    const QDate first(start.year(), start.month(), 1);
    for (int i = 0; i < 12; ++i) {
        const QDate month = first.addMonths(i);
        buckets.append({month, QString::fromLatin1(monthNames[month.month() - 1])});
    }
    return buckets;
}

// Each bucket runs up to, but not including, the start of the next; the last one ends a month
// after its own start. A date outside them all, or an empty list, gives nullopt.
std::optional<int> monthBucketIndexFor(QDate date, const QList<MonthBucket> &buckets)
{
    for (int i = 0; i < buckets.size(); ++i) {
        const QDate end = i + 1 < buckets.size() ? buckets[i + 1].start : buckets[i].start.addMonths(1);
        if (buckets[i].start <= date && date < end)
            return i;
    }
    return std::nullopt;
}

QDate financialYearStartFromLabel(const QString &label, const RegionConfig &region)
{
    // Only a label with the FY prefix is cut to four characters. Without it the whole text must be
    // a number, so "2024" passes and "2024-25" throws.
    const QString yearText = label.startsWith(QLatin1String("FY")) ? label.mid(2, 4) : label;
    bool ok = false;
    const int year = yearText.toInt(&ok);
    if (yearText.isEmpty() || !ok)
        throw StateError(UserWords(u"\"%1\" is not a financial-year label.").arg(label));
    return QDate(year, region.financialYearStartMonth, 1);
}

QStringList resolveCategoryOrder(const QStringList &categories, const std::optional<QStringList> &order)
{
    if (!order)
        return categories;
    QStringList out;
    // Skips names that no longer exist and repeats within the order: categories Rent, Food, Fuel
    // with the order Fuel, Old, Fuel give Fuel here, and the next loop appends Rent and Food.
    for (const QString &c : *order)
        if (categories.contains(c) && !out.contains(c))
            out << c;
    for (const QString &c : categories)
        if (!order->contains(c))
            out << c;
    return out;
}

QString appWebsiteLinkFormula()
{
    return QStringLiteral("=HYPERLINK(") + formulaStringLiteral(QString::fromUtf8(build::websiteUrl))
           + QLatin1Char(',') + formulaStringLiteral(QString::fromUtf8(build::websiteLabel)) + QLatin1Char(')');
}

void writeCashbookBanner(CashbookRows &rows, const std::optional<QString> &name, const QString &financialYearLabel)
{
    rows.clear();
    // Always writes seven rows. A missing name leaves row 3 empty instead of dropping it, because
    // the tables below start at fixed rows.
    rows << QStringList{QStringLiteral("Small Business Cashbook")}
         << QStringList{QStringLiteral("Financial Year: ") + financialYearLabel}
         << (name ? QStringList{QStringLiteral("Name: ") + *name} : QStringList())
         << QStringList() << QStringList{appWebsiteLinkFormula()}
         << QStringList{QStringLiteral("Receipt processor, cashbooks, invoicing, logbooks.")} << QStringList();
}

} // namespace pq

// ---- Month block ---------------------------------------------------------------------------

#include "core/cell_text.h"
#include "core/date_parsing_service.h"
#include "core/number_text.h"
#include "core/receipt_entry.h"
#include "core/sheet_columns.h"

#include <algorithm>

namespace pq {

namespace {

// Text the spreadsheet's parsing of typed input would turn into a number, date, time or truth
// value as a whole ("007", "1,5", "$5.00", "(3)", "12%", "1/2", "2024-07-01", "9:30", "TRUE");
// "3 Hours" or "7-Eleven" stay texts anyway.
bool looksLikeTypedValue(const QString &text)
{
    // Static, so the pattern is compiled once. Its alternatives are truth words, numbers with
    // optional currency sign, brackets, exponent or percent sign, dates, and clock times. Spaces
    // around the text are ignored, so " 007 " matches as well.
    static const QRegularExpression value(QStringLiteral(
        "^(?:TRUE|FALSE"
        "|\\(?[$\u20ac\u00a3\u00a5]?\\s*[.]?[0-9][0-9.,]*(?:[eE][+-]?[0-9]+)?\\s*%?\\)?"
        "|[0-9]{1,4}[/.-][0-9]{1,2}(?:[/.-][0-9]{1,4})?"
        "|[0-9]{1,2}:[0-9]{2}(?::[0-9]{2})?(?:\\s*[AaPp][Mm])?)$"),
        QRegularExpression::CaseInsensitiveOption);
    return value.match(text.trimmed()).hasMatch();
}

} // namespace

QString exportTextCell(const QString &text)
{
    // A leading apostrophe of the text itself would be taken as the guard and vanish.
    return startsLikeFormula(text) || text.startsWith(u'\'') || looksLikeTypedValue(text) ? textCell(text) : text;
}

namespace {

// Takes the list by value, so the caller's order is untouched, and compares calendar days without
// the time.
QList<ReceiptEntry> sortedByDate(QList<ReceiptEntry> entries)
{
    // Entries of one day keep their given order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ReceiptEntry &a, const ReceiptEntry &b) { return a.date.date() < b.date.date(); });
    return entries;
}

QString dashIfEmpty(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("–") : exportTextCell(text);
}

// Returns one cell for the combined shape and two for the separate one, matching the merchant
// headers of both tables.
QStringList merchantCells(const ReceiptEntry &entry, bool hyperlink, MerchantItemsShape shape)
{
    if (shape == MerchantItemsShape::combined) {
        const QString text = mergedMerchantItemsText(entry);
        const QString cell = merchantCellText(entry, hyperlink, text);
        // Guards the cell only if merchantCellText left the text as it was. A cell it changed goes
        // out as is, since an apostrophe before a formula would show it as plain text.
        return {cell == text ? exportTextCell(text) : cell};
    }
    const QString merchant = merchantCellText(entry, hyperlink, entry.merchant);
    return {merchant == entry.merchant ? exportTextCell(entry.merchant) : merchant,
            exportTextCell(QStringList(entry.items).join(QStringLiteral(", ")))};
}

} // namespace


MonthCashbookBlock buildMonthCashbookBlock(const std::optional<QString> &name, const QStringList &categories,
                                           const std::optional<QStringList> &canonicalColumnOrder,
                                           const QList<ReceiptEntry> &expenseEntries,
                                           const QString &financialYearLabel, bool hyperlinkMerchant,
                                           const QList<ReceiptEntry> &incomeEntries,
                                           MerchantItemsShape merchantItemsShape, const RegionConfig &region,
                                           const std::optional<QString> &taxHeader)
{
    const QStringList ordered = resolveCategoryOrder(categories, canonicalColumnOrder);
    const int C = int(ordered.size());
    const int S = merchantItemsShape == MerchantItemsShape::separate ? 1 : 0;
    const bool withTax = taxHeader.has_value();
    const int T = withTax ? 1 : 0;
    const QList<ReceiptEntry> income = sortedByDate(incomeEntries);
    const QList<ReceiptEntry> expenses = sortedByDate(expenseEntries);
    // Each table reserves at least six entry rows, so a month with few or no entries still shows a
    // usable table.
    const int I = std::max(int(income.size()), 6);
    const int E = std::max(int(expenses.size()), 6);
    const DateParsingService dates;

    MonthCashbookBlock b;
    CashbookRows &rows = b.rows;
    writeCashbookBanner(rows, name, financialYearLabel);
    // Row 24 + I + E is the expense total, the last row. Padding up to it first lets the code
    // below assign rows by index without going out of range.
    while (rows.size() < 24 + I + E)
        rows.append(QStringList());

    QStringList merchantHeaders = S ? QStringList{QStringLiteral("Merchant"), QStringLiteral("Items")}
                                    : QStringList{QStringLiteral("Merchant - Items")};
    const QString encodedTaxHeader = withTax ? exportTextCell(*taxHeader) : QString();

    // Income table.
    b.amountColumn = 3 + S;
    // Combined with tax gives date 1, merchant and items 2, amount 3, quantity 4, tax 5, notes 6;
    // separate items push everything from the amount on one column right.
    b.incomeQuantityColumn = 4 + S;
    if (withTax)
        b.incomeTaxColumn = 5 + S;
    b.incomeColumnCount = 5 + S + T;
    b.incomeTitleRow = 8;
    b.incomeHeaderRow = 10;
    b.incomeFirstDataRow = 11;
    rows[7] = QStringList{QStringLiteral("Income")};
    QStringList incomeHeader = QStringList{QStringLiteral("Date")} + merchantHeaders
                               + QStringList{QStringLiteral("Amount"), QStringLiteral("Quantity")};
    if (withTax)
        incomeHeader << encodedTaxHeader;
    incomeHeader << QStringLiteral("Notes");
    rows[9] = incomeHeader;
    for (int i = 0; i < income.size(); ++i) {
        const ReceiptEntry &e = income[i];
        QStringList row{dates.format(e.date, region)};
        row << merchantCells(e, hyperlinkMerchant, merchantItemsShape);
        row << formatMoney(e.amount) << dashIfEmpty(e.quantity);
        if (withTax)
            row << formatMoney(e.taxAmount);
        row << exportTextCell(e.notes);
        rows[10 + i] = row;
    }
    b.incomeTotalRow = 15 + I;
    {
        QStringList total(b.incomeColumnCount);
        // Index 1 + S is the last text column, directly left of the amounts.
        total[1 + S] = QStringLiteral("Total");
        total[b.amountColumn - 1] = sumFormula(b.amountColumn, 11, 14 + I);
        total[b.incomeQuantityColumn - 1] = QStringLiteral("–");
        if (withTax)
            total[*b.incomeTaxColumn - 1] = sumFormula(*b.incomeTaxColumn, 11, 14 + I);
        rows[b.incomeTotalRow - 1] = total;
    }

    // Expense table.
    b.expensesTitleRow = 17 + I;
    // Everything from here on shifts with I: for I = 6 the title is row 23, the header 25 and the
    // first entry 26.
    b.expenseHeaderRow = 19 + I;
    b.expenseFirstDataRow = 20 + I;
    b.expenseQuantityColumn = 3 + S + C;
    if (withTax)
        b.expenseTaxColumn = 4 + S + C;
    b.expenseColumnCount = 4 + S + C + T;
    rows[b.expensesTitleRow - 1] = QStringList{QStringLiteral("Expenses")};
    QStringList expenseHeader = QStringList{QStringLiteral("Date")} + merchantHeaders;
    for (int k = 0; k < C; ++k) {
        // The map keeps the raw category name, while the header cell may carry the guard, so
        // entries can be matched by their own category text.
        b.categoryColumns.insert(ordered[k], 3 + S + k);
        expenseHeader << exportTextCell(ordered[k]);
    }
    expenseHeader << QStringLiteral("Quantity");
    if (withTax)
        expenseHeader << encodedTaxHeader;
    expenseHeader << QStringLiteral("Notes");
    rows[b.expenseHeaderRow - 1] = expenseHeader;
    for (int i = 0; i < expenses.size(); ++i) {
        const ReceiptEntry &e = expenses[i];
        // Starts at full width with empty cells, so categories the entry doesn't use stay blank.
        QStringList row(b.expenseColumnCount);
        row[0] = dates.format(e.date, region);
        const QStringList merchant = merchantCells(e, hyperlinkMerchant, merchantItemsShape);
        for (int m = 0; m < merchant.size(); ++m)
            row[1 + m] = merchant[m];
        if (e.isCategorySplit()) {
            for (const CategorySplit &split : e.categorySplits) {
                const auto column = b.categoryColumns.constFind(split.category);
                if (column == b.categoryColumns.constEnd())
                    continue;
                // Several splits may name the same category, so each adds to what the cell holds.
                // An empty cell doesn't parse and counts as 0: splits of 10 and 5 add up to 15.
                const double current = parseDecimalStrict(row[*column - 1]).value_or(0.0);
                row[*column - 1] = formatMoney(current + split.amount);
            }
        } else if (const auto column = b.categoryColumns.constFind(e.category); column != b.categoryColumns.constEnd()) {
            row[*column - 1] = formatMoney(e.amount);
        }
        row[b.expenseQuantityColumn - 1] = dashIfEmpty(e.quantity);
        if (withTax)
            row[*b.expenseTaxColumn - 1] = formatMoney(e.taxAmount);
        row[b.expenseColumnCount - 1] = exportTextCell(e.notes);
        rows[b.expenseFirstDataRow - 1 + i] = row;
    }
    b.expenseTotalRow = 24 + I + E;
    {
        QStringList total(b.expenseColumnCount);
        total[1 + S] = QStringLiteral("Total");
        for (int column : b.categoryColumns)
            total[column - 1] = sumFormula(column, 20 + I, 23 + I + E);
        // Quantities are free text such as "3 Hours", so the total row shows a dash instead of a
        // sum.
        total[b.expenseQuantityColumn - 1] = QStringLiteral("–");
        if (withTax)
            total[*b.expenseTaxColumn - 1] = sumFormula(*b.expenseTaxColumn, 20 + I, 23 + I + E);
        rows[b.expenseTotalRow - 1] = total;
    }
    return b;
}

} // namespace pq
