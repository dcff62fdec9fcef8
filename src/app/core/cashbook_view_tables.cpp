/*
 * Computes the cashbook as ready-to-show text tables, with the sums worked out here and not by
 * sheet formulas. buildCashbookYearData sorts entries into month buckets and moves unlisted
 * expense categories to the uncategorised one. buildCashbookSummary then reads that result for the
 * yearly tables and, when tax is shown, adds the quarterly one from buildTaxSummaryTable.
 * buildCashbookMonth makes the tables of one month from entry lists it is handed. They all take
 * category amounts from cashbookAmountFor, which is what makes split entries count the same
 * everywhere.
 */
#include "core/cashbook_view_tables.h"

#include "core/date_parsing_service.h"
#include "core/merchant_cell_formatting.h"
#include "core/number_text.h"

#include <algorithm>
#include <cmath>

namespace pq {

// Only expenses can have an unknown category. For a split entry just the parts are looked at, and
// one unlisted part is enough; the entry's own category is ignored.
bool hasUnknownCategory(const ReceiptEntry &entry, const QStringList &listed)
{
    if (entry.type != ReceiptType::expense)
        return false;
    if (!entry.isCategorySplit())
        return !listed.contains(entry.category);
    return std::any_of(entry.categorySplits.begin(), entry.categorySplits.end(),
                       [&](const CategorySplit &s) { return !listed.contains(s.category); });
}

// Changes the copy it was given and returns it, so the caller's entry keeps its category. Amounts
// are untouched: two unlisted parts of a split both become uncategorised and are added up later by
// cashbookAmountFor.
ReceiptEntry withKnownCategories(ReceiptEntry entry, const QStringList &listed)
{
    if (!entry.isCategorySplit()) {
        if (!listed.contains(entry.category))
            entry.category = uncategorisedCategory;
        return entry;
    }
    for (CategorySplit &split : entry.categorySplits)
        if (!listed.contains(split.category))
            split.category = uncategorisedCategory;
    return entry;
}

// Blank quantities are skipped, the others keep their text as entered: "2", " " and "3 kg" give
// "2, 3 kg". The result is empty if no entry has one, and callers turn that into a dash.
QString joinedQuantities(const QList<ReceiptEntry> &entries)
{
    QStringList parts;
    for (const ReceiptEntry &e : entries)
        if (!e.quantity.trimmed().isEmpty())
            parts << e.quantity;
    return parts.join(QStringLiteral(", "));
}

namespace {

// Money, or the dash for exactly zero.
QString moneyOrDash(double amount, const RegionConfig &region)
{
    return amount == 0.0 ? cashbookDash : cashbookMoney(amount, region);
}

double sumAmounts(const QList<ReceiptEntry> &entries)
{
    double sum = 0.0;
    for (const ReceiptEntry &e : entries)
        sum += e.amount;
    return sum;
}

double sumTax(const QList<ReceiptEntry> &entries)
{
    double sum = 0.0;
    for (const ReceiptEntry &e : entries)
        sum += e.taxAmount;
    return sum;
}

double categorySum(const QList<ReceiptEntry> &entries, const QString &category)
{
    double sum = 0.0;
    for (const ReceiptEntry &e : entries)
        sum += cashbookAmountFor(e, category);
    return sum;
}

// The wording matches taxColumnTitle of the exported summary tab, so a change of text belongs in
// both places.
QString taxColumnHeading(TaxSummaryColumn column, const QString &tax)
{
    switch (column) {
    case TaxSummaryColumn::totalSales: return QStringLiteral("Total Sales");
    case TaxSummaryColumn::collected: return tax + QStringLiteral(" Collected");
    case TaxSummaryColumn::paid: return tax + QStringLiteral(" Paid");
    case TaxSummaryColumn::net: return QStringLiteral("Net ") + tax;
    }
    return QString();
}

// Compares the calendar day only. The sort is stable, so entries of the same day stay in the order
// they were given whatever their time.
QList<ReceiptEntry> byDate(QList<ReceiptEntry> entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ReceiptEntry &a, const ReceiptEntry &b) { return a.date.date() < b.date.date(); });
    return entries;
}

// Must return as many headers as merchantCells returns cells for the same shape, or the columns
// after them shift.
QStringList merchantHeaders(MerchantItemsShape shape)
{
    if (shape == MerchantItemsShape::separate)
        return {QStringLiteral("Merchant"), QStringLiteral("Items")};
    return {QStringLiteral("Merchant")};
}

QStringList merchantCells(const ReceiptEntry &entry, MerchantItemsShape shape)
{
    if (shape == MerchantItemsShape::separate)
        return {entry.merchant, QStringList(entry.items).join(QStringLiteral(", "))};
    return {mergedMerchantItemsText(entry)};
}

// Empty cells under the date and merchant columns but the last, which reads "Total".
QStringList totalRowPrefix(MerchantItemsShape shape)
{
    // One cell more than the merchant headers, for the date column. The separate shape gives two
    // empty cells and "Total", the other shape one empty cell and "Total".
    QStringList prefix(merchantHeaders(shape).size() + 1, QString());
    prefix.last() = QStringLiteral("Total");
    return prefix;
}

} // namespace

// Prepares what the summary and month tables read. year.entries keeps the input unchanged, while
// the month lists hold the entries that fall in the financial year, with expense categories
// already mapped.
CashbookYearData buildCashbookYearData(const QList<ReceiptEntry> &entries, const QStringList &listedCategories,
                                       const QStringList &columnOrder,
                                       const QMap<QString, double> &businessPercentages,
                                       const QString &financialYearLabel, const RegionConfig &region)
{
    CashbookYearData year;
    year.entries = entries;
    year.listedCategories = listedCategories;
    year.columnOrder = columnOrder;
    year.businessPercentages = businessPercentages;

    QStringList display = listedCategories;
    const bool anyUnknown = std::any_of(entries.begin(), entries.end(), [&](const ReceiptEntry &e) {
        return hasUnknownCategory(e, listedCategories);
    });
    // The extra column appears only when some expense needs it. Without it the amounts that
    // withKnownCategories moves there would have no column and drop out of the totals.
    if (anyUnknown && !display.contains(uncategorisedCategory))
        display << uncategorisedCategory;
    year.categories = resolveCategoryOrder(display, columnOrder);

    year.months = monthBucketsForFinancialYear(financialYearStartFromLabel(financialYearLabel, region));
    // Both lists get one slot per month, so the same index addresses the month, its income and its
    // expenses.
    year.incomeByMonth = QList<QList<ReceiptEntry>>(year.months.size());
    year.expensesByMonth = QList<QList<ReceiptEntry>>(year.months.size());
    for (const ReceiptEntry &entry : entries) {
        const std::optional<int> month = monthBucketIndexFor(entry.date.date(), year.months);
        // An entry dated outside the financial year belongs to no bucket and is left out of the
        // month lists.
        if (!month)
            continue;
        if (entry.type == ReceiptType::income)
            year.incomeByMonth[*month].append(entry);
        else
            year.expensesByMonth[*month].append(withKnownCategories(entry, listedCategories));
    }
    return year;
}

// The share of an entry that belongs to one category. Parts of a split with the same category are
// added: 10 and 5 for one category and 20 for another give 15 for the first. A category the entry
// does not have gives 0.
double cashbookAmountFor(const ReceiptEntry &entry, const QString &category)
{
    if (!entry.isCategorySplit())
        return entry.category == category ? entry.amount : 0.0;
    double sum = 0.0;
    for (const CategorySplit &split : entry.categorySplits)
        if (split.category == category)
            sum += split.amount;
    return sum;
}

QString cashbookMoney(double amount, const RegionConfig &region)
{
    return region.currencySymbol + formatMoney(amount);
}

// Tax columns need both a region that names a tax and the user's setting; every table here asks
// this one function, so they agree.
bool cashbookShowsTax(const RegionConfig &region, const CashbookConversionSettings &settings)
{
    return !region.taxName.isEmpty() && settings.includeTax;
}

// Goes through the months once, building rows and running totals together, then derives the total
// rows, the business table and net profit from those totals. Later parts rely on categoryTotals
// being complete.
CashbookSummary buildCashbookSummary(const CashbookYearData &year, const RegionConfig &region,
                                     const CashbookConversionSettings &settings)
{
    const bool tax = cashbookShowsTax(region, settings);
    const QString dash = cashbookDash;
    CashbookSummary s;

    s.income.headers = {QStringLiteral("Month"), QStringLiteral("Income"), QStringLiteral("Quantity")};
    s.expenses.headers = {QStringLiteral("Month")};
    s.expenses.headers << year.categories << QStringLiteral("Quantity");
    if (tax) {
        s.income.headers << region.taxName;
        s.expenses.headers << region.taxName;
    }

    double totalIncome = 0.0;
    double totalIncomeTax = 0.0;
    double totalExpenseTax = 0.0;
    // Runs parallel to year.categories, so index c means the same category in the rows, the totals
    // and the business table.
    QList<double> categoryTotals(year.categories.size(), 0.0);
    for (int i = 0; i < year.months.size(); ++i) {
        // value() returns a temporary whose life the const reference extends to the end of the
        // loop body; a missing index gives an empty list.
        const QList<ReceiptEntry> &income = year.incomeByMonth.value(i);
        const QList<ReceiptEntry> &expenses = year.expensesByMonth.value(i);
        const double monthIncome = sumAmounts(income);
        const double monthIncomeTax = sumTax(income);
        const double monthExpenseTax = sumTax(expenses);
        totalIncome += monthIncome;
        totalIncomeTax += monthIncomeTax;
        totalExpenseTax += monthExpenseTax;

        const QString incomeQuantity = joinedQuantities(income);
        // Months with nothing show a dash, while the total rows use cashbookMoney and print a zero
        // amount.
        QStringList incomeRow{year.months[i].label, moneyOrDash(monthIncome, region),
                              incomeQuantity.isEmpty() ? dash : incomeQuantity};
        if (tax)
            incomeRow << moneyOrDash(monthIncomeTax, region);
        s.income.rows << incomeRow;

        QStringList expenseRow{year.months[i].label};
        for (int c = 0; c < year.categories.size(); ++c) {
            const double amount = categorySum(expenses, year.categories[c]);
            categoryTotals[c] += amount;
            expenseRow << moneyOrDash(amount, region);
        }
        const QString expenseQuantity = joinedQuantities(expenses);
        expenseRow << (expenseQuantity.isEmpty() ? dash : expenseQuantity);
        if (tax)
            expenseRow << moneyOrDash(monthExpenseTax, region);
        s.expenses.rows << expenseRow;
    }

    s.income.totals = {QStringLiteral("Total"), cashbookMoney(totalIncome, region), dash};
    if (tax)
        s.income.totals << cashbookMoney(totalIncomeTax, region);
    double totalExpenses = 0.0;
    s.expenses.totals = {QStringLiteral("Total")};
    // Total expenses are summed from the category columns, so the figure agrees with the totals
    // shown under them.
    for (double total : categoryTotals) {
        totalExpenses += total;
        s.expenses.totals << cashbookMoney(total, region);
    }
    s.expenses.totals << dash;
    if (tax)
        s.expenses.totals << cashbookMoney(totalExpenseTax, region);

    // Without categories there would be no columns to show, so businessPercent is left unset.
    if (!year.categories.isEmpty()) {
        CashbookTable business;
        business.headers = {QString()};
        business.headers << year.categories;
        QStringList row{QStringLiteral("Business %")};
        business.totals = {QStringLiteral("Business-Adjusted Total")};
        for (int c = 0; c < year.categories.size(); ++c) {
            const auto percent = year.businessPercentages.constFind(year.categories[c]);
            const bool known = percent != year.businessPercentages.constEnd();
            // Only the display is rounded; the total below uses the exact percentage. With 33.4 on
            // 200 the cell reads 33% and the adjusted amount is 66.80. A category without a
            // percentage shows a dash and counts as zero.
            row << (known ? QString::number(std::llround(*percent)) + QLatin1Char('%') : dash);
            business.totals << cashbookMoney(categoryTotals[c] * (known ? *percent : 0.0) / 100.0, region);
        }
        business.rows << row;
        s.businessPercent = business;
    }

    s.totalExpensesText = cashbookMoney(totalExpenses, region);
    // Uses the full expenses; the business-adjusted amounts are informative and do not enter net
    // profit.
    const double netProfit = totalIncome - totalExpenses;
    s.netProfitText = cashbookMoney(netProfit, region);
    s.netProfitNonNegative = netProfit >= 0;

    // The tax table groups months into four quarters by index, which needs exactly twelve of them.
    if (tax && year.months.size() == 12) {
        s.taxSummaryHeading = region.taxName + QStringLiteral(" Summary");
        s.taxSummary = buildTaxSummaryTable(year, region, settings.taxSummaryColumns);
    }
    return s;
}

CashbookTable buildTaxSummaryTable(const CashbookYearData &year, const RegionConfig &region,
                                   const QList<TaxSummaryColumn> &columns)
{
    QList<TaxSummaryColumn> shown;
    // Takes the columns in their fixed order, whatever the order in which the user picked them.
    for (TaxSummaryColumn column : allTaxSummaryColumns())
        if (columns.contains(column))
            shown << column;

    CashbookTable table;
    table.headers = {QStringLiteral("Quarter")};
    for (TaxSummaryColumn column : shown)
        table.headers << taxColumnHeading(column, region.taxName);

    // Sums the months first to last, both inclusive, and formats one cell per shown column. Income
    // tax counts as collected and expense tax as paid; net is collected minus paid and can be
    // negative.
    auto cells = [&](int first, int last) {
        double sales = 0.0;
        double collected = 0.0;
        double paid = 0.0;
        for (int i = first; i <= last; ++i) {
            sales += sumAmounts(year.incomeByMonth.value(i));
            collected += sumTax(year.incomeByMonth.value(i));
            paid += sumTax(year.expensesByMonth.value(i));
        }
        QStringList out;
        for (TaxSummaryColumn column : shown) {
            switch (column) {
            case TaxSummaryColumn::totalSales: out << cashbookMoney(sales, region); break;
            case TaxSummaryColumn::collected: out << cashbookMoney(collected, region); break;
            case TaxSummaryColumn::paid: out << cashbookMoney(paid, region); break;
            case TaxSummaryColumn::net: out << cashbookMoney(collected - paid, region); break;
            }
        }
        return out;
    };
    // Quarters follow the financial year and not the calendar: k = 1 covers month indexes 3 to 5,
    // the fourth to sixth month of the year.
    for (int k = 0; k < 4; ++k) {
        const QString label = year.months.value(3 * k).label + QStringLiteral(" \u2013 ")
                              + year.months.value(3 * k + 2).label;
        table.rows << (QStringList{label} << cells(3 * k, 3 * k + 2));
    }
    // Summed again from all twelve months, so no rounding from the printed quarter texts enters
    // the yearly figures.
    table.totals = QStringList{QStringLiteral("Full Year")} << cells(0, 11);
    return table;
}

// Builds the two tables and the net profit of one month. Expenses should already have their
// categories mapped to those in the list, as buildCashbookYearData does: an amount in another
// category gets no column and is missing from the total. Every row must have as many cells as the
// headers, so an optional column has to be added in headers, rows and totals alike.
CashbookMonth buildCashbookMonth(const QList<ReceiptEntry> &income, const QList<ReceiptEntry> &expenses,
                                 const QStringList &categories, const RegionConfig &region,
                                 const CashbookConversionSettings &settings)
{
    const bool tax = cashbookShowsTax(region, settings);
    const MerchantItemsShape shape = settings.merchantItemsShape;
    const DateParsingService dates;
    const QString dash = cashbookDash;
    CashbookMonth m;
    m.empty = income.isEmpty() && expenses.isEmpty();
    // Index 1 is the merchant column, right after the date, in both merchant shapes.
    const std::optional<int> link = settings.hyperlinkMerchant ? std::optional<int>(1) : std::nullopt;

    m.income.headers = QStringList{QStringLiteral("Date")} << merchantHeaders(shape);
    m.income.headers << QStringLiteral("Income") << QStringLiteral("Quantity");
    if (tax)
        m.income.headers << region.taxName;
    m.income.headers << QStringLiteral("Notes");
    m.income.tappableColumn = link;
    for (const ReceiptEntry &e : byDate(income)) {
        QStringList row = QStringList{dates.format(e.date, region)} << merchantCells(e, shape);
        row << cashbookMoney(e.amount, region) << (e.quantity.isEmpty() ? dash : e.quantity);
        if (tax)
            row << cashbookMoney(e.taxAmount, region);
        row << e.notes;
        m.income.rows << row;
        // Appended together with the row, in sorted order, so the entry behind row i is
        // rowEntries[i].
        m.income.rowEntries << e;
    }
    const double incomeTotal = sumAmounts(income);
    m.income.totals = totalRowPrefix(shape) << cashbookMoney(incomeTotal, region) << dash;
    if (tax)
        m.income.totals << cashbookMoney(sumTax(income), region);
    // Empty cell under Notes that keeps the total row as wide as the header.
    m.income.totals << QString();

    m.expenses.headers = QStringList{QStringLiteral("Date")} << merchantHeaders(shape);
    m.expenses.headers << categories << QStringLiteral("Quantity");
    if (tax)
        m.expenses.headers << region.taxName;
    m.expenses.headers << QStringLiteral("Notes");
    m.expenses.tappableColumn = link;
    for (const ReceiptEntry &e : byDate(expenses)) {
        QStringList row = QStringList{dates.format(e.date, region)} << merchantCells(e, shape);
        // One cell per category column. An ordinary entry fills a single column and a split fills
        // several; the rest show a dash.
        for (const QString &category : categories)
            row << moneyOrDash(cashbookAmountFor(e, category), region);
        row << (e.quantity.isEmpty() ? dash : e.quantity);
        if (tax)
            row << cashbookMoney(e.taxAmount, region);
        row << e.notes;
        m.expenses.rows << row;
        m.expenses.rowEntries << e;
    }
    // Added up by category and not from the entries' own amounts, so net profit matches the column
    // totals printed in this table.
    double expenseTotal = 0.0;
    m.expenses.totals = totalRowPrefix(shape);
    for (const QString &category : categories) {
        const double total = categorySum(expenses, category);
        expenseTotal += total;
        m.expenses.totals << cashbookMoney(total, region);
    }
    m.expenses.totals << dash;
    if (tax)
        m.expenses.totals << cashbookMoney(sumTax(expenses), region);
    m.expenses.totals << QString();

    const double net = incomeTotal - expenseTotal;
    m.netProfitText = cashbookMoney(net, region);
    m.netProfitNonNegative = net >= 0;
    return m;
}

// Returns the selection after one tick or untick, leaving the input as it was. Ticking a column
// already present changes nothing, and a new one goes to the end, which does not matter as the
// table has its own order.
QList<TaxSummaryColumn> toggledTaxSummaryColumns(const QList<TaxSummaryColumn> &columns, TaxSummaryColumn column,
                                                 bool ticked)
{
    QList<TaxSummaryColumn> out = columns;
    if (ticked) {
        if (!out.contains(column))
            out << column;
        return out;
    }
    out.removeAll(column);
    // Unticking the last remaining column is refused: the old list is returned, so a selection
    // that had a column never becomes empty.
    return out.isEmpty() ? columns : out;
}

// Month tabs come first in bucket order, so tab i is month i, and the summary is last.
QStringList cashbookTabs(const CashbookYearData &year)
{
    QStringList tabs;
    for (const MonthBucket &month : year.months)
        tabs << month.label;
    tabs << summaryTabLabel;
    return tabs;
}

} // namespace pq
