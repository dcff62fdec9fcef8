/*
 * Turns the list of demo receipts into display text for three views: a spreadsheet preview, a
 * yearly summary and a single month. Each builder takes the list by const reference and returns a
 * plain struct, and that struct's toVariant then packs it into the maps and lists QML reads. The
 * category columns follow the order of demoCategories() throughout, so a category's index there
 * also serves as its index in the running totals. Sums are kept as doubles and turned into text
 * only for display.
 */
#include "features/demo/demo_results.h"

#include "core/number_text.h"

#include <QLocale>

#include <algorithm>

namespace pq {

namespace {

const QString demoDash = QStringLiteral("–");

// Marked as a loss only when the figure shown is one: a sum a hair below zero shows as 0.00.
bool demoShownNonNegative(const QString &shown)
{
    return !shown.startsWith(u'-');
}

// The test is for exactly 0.0, so an amount that merely rounds to zero is still formatted as
// money. Totals bypass this helper and always show a figure.
QString demoAmountOrDash(double amount)
{
    return amount == 0.0 ? demoDash : formatMoney(amount);
}

QVariantList demoRowsVariant(const QList<QStringList> &rows)
{
    QVariantList out;
    for (const QStringList &row : rows)
        out.append(QVariant(row));
    return out;
}

// The C locale gives English names whatever the system language, matching the fixed English
// headers. Months count from 1.
QString demoMonthName(int month)
{
    return QLocale::c().standaloneMonthName(month, QLocale::LongFormat);
}

// An invalid date has year 0 and month 0 in Qt, so it falls in none of the months 1 to 12.
bool demoInMonth(const DemoReceipt &r, int year, int month)
{
    return r.date.year() == year && r.date.month() == month;
}

QString demoMerchantCell(const DemoReceipt &r)
{
    return r.itemsText.isEmpty() ? r.merchant : r.merchant + QStringLiteral(" - ") + r.itemsText;
}

// Day first, without padding or year: 5 March gives "5/3".
QString demoDayMonth(const QDate &date)
{
    return QStringLiteral("%1/%2").arg(date.day()).arg(date.month());
}

} // namespace

QVariantMap DemoMiniTable::toVariant() const
{
    return {{QStringLiteral("headers"), headers}, {QStringLiteral("rows"), demoRowsVariant(rows)},
            {QStringLiteral("totals"), totals}};
}

QVariantMap DemoLedgerPreview::toVariant() const
{
    QVariantList columnList;
    for (const QString &c : columns) {
        // A column counts as fixed when its name is not among the demo categories, so a new
        // category needs no change here.
        const bool fixed = !demoCategories().contains(c);
        columnList.append(QVariantMap{{QStringLiteral("name"), c}, {QStringLiteral("fixed"), fixed}});
    }
    return {{QStringLiteral("columns"), columnList},
            {QStringLiteral("headers"), columns},
            {QStringLiteral("rows"), demoRowsVariant(rows)},
            {QStringLiteral("tabTitle"), QStringLiteral("Receipts")},
            {QStringLiteral("footnote"),
             QStringLiteral("This is exactly the layout your own Google Sheet gets — one row per receipt, one column "
                            "per category.")}};
}

DemoLedgerPreview demoLedgerPreview(const QList<DemoReceipt> &receipts)
{
    DemoLedgerPreview preview;
    // The two leading text columns put the first category at index 2, which the bounds check on
    // the category column below relies on.
    preview.columns = QStringList{QStringLiteral("Merchant"), QStringLiteral("Items")} + demoCategories()
                      + QStringList{QStringLiteral("Income"), QStringLiteral("Quantity"), QStringLiteral("Notes")};
    for (const DemoReceipt &r : receipts) {
        // The row starts with an empty string per column, so the indexed writes below are in range
        // and cells left unwritten stay blank.
        QStringList row(preview.columns.size());
        row[0] = r.merchant;
        row[1] = r.itemsText;
        if (r.type == DemoReceiptType::income) {
            row[preview.columns.indexOf(QStringLiteral("Income"))] = formatMoney(r.amount);
        } else if (r.category) {
            const qsizetype column = preview.columns.indexOf(*r.category);
            // indexOf gives -1 for an unknown category, and 0 or 1 would be the merchant or items
            // cell. In those cases the receipt keeps its row but shows no amount.
            if (column >= 2)
                row[column] = formatMoney(r.amount);
        }
        preview.rows.append(row);
    }
    return preview;
}

QVariantMap DemoSummaryContent::toVariant() const
{
    return {{QStringLiteral("income"), income.toVariant()},
            {QStringLiteral("expenses"), expenses.toVariant()},
            {QStringLiteral("netProfit"), netProfit},
            {QStringLiteral("netProfitNonNegative"), netProfitNonNegative}};
}

DemoSummaryContent demoSummary(const QList<DemoReceipt> &receipts, int year)
{
    const QStringList &categories = demoCategories();
    DemoSummaryContent summary;
    summary.income.headers = {QStringLiteral("Month"), QStringLiteral("Income")};
    summary.expenses.headers = QStringList{QStringLiteral("Month")} + categories;
    double totalIncome = 0;
    QList<double> categoryTotals(categories.size(), 0.0);
    for (int month = 1; month <= 12; ++month) {
        double income = 0;
        QList<double> expenses(categories.size(), 0.0);
        // The whole list is scanned once per month, so the receipts may come in any order.
        for (const DemoReceipt &r : receipts) {
            if (!demoInMonth(r, year, month))
                continue;
            if (r.type == DemoReceiptType::income) {
                income += r.amount;
            } else if (r.category) {
                const qsizetype c = categories.indexOf(*r.category);
                // An expense without a known category is added to no column, and so not to the net
                // profit either, which keeps the net equal to the totals shown.
                if (c >= 0)
                    expenses[c] += r.amount;
            }
        }
        totalIncome += income;
        summary.income.rows.append({demoMonthName(month), demoAmountOrDash(income)});
        QStringList row{demoMonthName(month)};
        for (qsizetype c = 0; c < categories.size(); ++c) {
            row.append(demoAmountOrDash(expenses[c]));
            categoryTotals[c] += expenses[c];
        }
        summary.expenses.rows.append(row);
    }
    summary.income.totals = {QStringLiteral("Total"), formatMoney(totalIncome)};
    summary.expenses.totals = {QStringLiteral("Total")};
    double totalExpenses = 0;
    for (double total : categoryTotals) {
        summary.expenses.totals.append(formatMoney(total));
        totalExpenses += total;
    }
    // With income of 100 and category totals of 30 and 20.5, the net is 100 - 50.5 = 49.5.
    const double net = totalIncome - totalExpenses;
    summary.netProfit = formatMoney(net);
    summary.netProfitNonNegative = demoShownNonNegative(summary.netProfit);
    return summary;
}

QVariantMap DemoMonthContent::toVariant() const
{
    // A missing income table is sent as an empty map, with hasIncome telling the two cases apart.
    return {{QStringLiteral("empty"), empty},
            {QStringLiteral("hasIncome"), income.has_value()},
            {QStringLiteral("income"), income ? income->toVariant() : QVariantMap()},
            {QStringLiteral("expenses"), expenses.toVariant()},
            {QStringLiteral("netProfit"), netProfit},
            {QStringLiteral("netProfitNonNegative"), netProfitNonNegative}};
}

DemoMonthContent demoMonth(const QList<DemoReceipt> &receipts, int year, int month)
{
    const QStringList &categories = demoCategories();
    DemoMonthContent content;
    QList<DemoReceipt> incomes;
    QList<DemoReceipt> expenses;
    for (const DemoReceipt &r : receipts) {
        // The conditional yields a reference to one of the two lists, so the append changes that
        // list and not a copy.
        if (demoInMonth(r, year, month))
            (r.type == DemoReceiptType::income ? incomes : expenses).append(r);
    }
    content.empty = incomes.isEmpty() && expenses.isEmpty();
    const auto byDate = [](const DemoReceipt &a, const DemoReceipt &b) { return a.date < b.date; };
    // The sort is stable, so receipts of the same day keep their order in the list.
    std::stable_sort(incomes.begin(), incomes.end(), byDate);
    std::stable_sort(expenses.begin(), expenses.end(), byDate);

    double incomeTotal = 0;
    // Without income receipts the optional table stays unset and the income total stays 0, so the
    // net is then zero or a loss.
    if (!incomes.isEmpty()) {
        DemoMiniTable table;
        table.headers = {QStringLiteral("Date"), QStringLiteral("Merchant"), QStringLiteral("Income")};
        for (const DemoReceipt &r : incomes) {
            table.rows.append({demoDayMonth(r.date), demoMerchantCell(r), formatMoney(r.amount)});
            incomeTotal += r.amount;
        }
        // The empty first cell stands under Date, which puts "Total" under Merchant and the sum
        // under Income.
        table.totals = {QString(), QStringLiteral("Total"), formatMoney(incomeTotal)};
        content.income = table;
    }
    content.expenses.headers = QStringList{QStringLiteral("Date"), QStringLiteral("Merchant")} + categories;
    QList<double> totals(categories.size(), 0.0);
    for (const DemoReceipt &r : expenses) {
        QStringList row{demoDayMonth(r.date), demoMerchantCell(r)};
        // With no category, or an unknown one, column is -1 and matches no c below, so the row
        // shows only dashes and adds nothing to the totals.
        const qsizetype column = r.category ? categories.indexOf(*r.category) : -1;
        for (qsizetype c = 0; c < categories.size(); ++c) {
            const bool here = c == column && r.amount != 0.0;
            row.append(here ? formatMoney(r.amount) : demoDash);
            if (here)
                totals[c] += r.amount;
        }
        content.expenses.rows.append(row);
    }
    content.expenses.totals = {QString(), QStringLiteral("Total")};
    double expenseTotal = 0;
    for (double t : totals) {
        content.expenses.totals.append(formatMoney(t));
        expenseTotal += t;
    }
    const double net = incomeTotal - expenseTotal;
    content.netProfit = formatMoney(net);
    content.netProfitNonNegative = demoShownNonNegative(content.netProfit);
    return content;
}

QStringList demoCashbookTabs()
{
    QStringList tabs;
    // Month m sits at index m - 1, and Summary follows at index 12.
    for (int month = 1; month <= 12; ++month)
        tabs.append(demoMonthName(month));
    tabs.append(QStringLiteral("Summary"));
    return tabs;
}

} // namespace pq
