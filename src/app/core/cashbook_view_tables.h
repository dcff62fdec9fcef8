#pragma once
// The on-screen cashbook: one financial year's receipts sorted into month buckets (the year
// data), and the tables the view shows from it — the Summary, one month, the business shares
// and the quarterly tax summary — as texts ready to display. Nothing here does I/O.
#include "core/cashbook_conversion_settings.h"
#include "core/cashbook_layout.h"
#include "core/receipt_entry.h"
#include "core/region_config.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace pq {

inline const QString uncategorisedCategory = QStringLiteral("Uncategorised");
inline const QString summaryTabLabel = QStringLiteral("Summary");
// Stands for an empty or zero cell.
inline const QString cashbookDash = QStringLiteral("\u2013");

// An expense whose category, or any split's, is not listed; income is never checked.
bool hasUnknownCategory(const ReceiptEntry &entry, const QStringList &listed);
// The entry with each unlisted category (or split category) made "Uncategorised".
ReceiptEntry withKnownCategories(ReceiptEntry entry, const QStringList &listed);
// The non-blank quantity texts, joined with ", " in entry order.
QString joinedQuantities(const QList<ReceiptEntry> &entries);

struct CashbookYearData
{
    QList<MonthBucket> months;
    QStringList categories; // display order, with "Uncategorised" added when needed
    QMap<QString, double> businessPercentages;
    QList<QList<ReceiptEntry>> incomeByMonth;
    QList<QList<ReceiptEntry>> expensesByMonth; // unknown categories read "Uncategorised"
    QList<ReceiptEntry> entries;                // every row of the tab as read
    QStringList listedCategories;
    QStringList columnOrder;

    bool operator==(const CashbookYearData &) const = default;
};

// Sorts the year's rows into its twelve months. Rows dated outside the year go into no month
// but stay in entries.
CashbookYearData buildCashbookYearData(const QList<ReceiptEntry> &entries, const QStringList &listedCategories,
                                       const QStringList &columnOrder,
                                       const QMap<QString, double> &businessPercentages,
                                       const QString &financialYearLabel, const RegionConfig &region);

// What a receipt puts in one expense category: its splits of that category, or its amount
// when it is not split and has that category.
double cashbookAmountFor(const ReceiptEntry &entry, const QString &category);

// The currency symbol and the amount with two decimals: $ and −5 give "$-5.00".
QString cashbookMoney(double amount, const RegionConfig &region);

// Tax columns and tables appear only with a tax name and includeTax on.
bool cashbookShowsTax(const RegionConfig &region, const CashbookConversionSettings &settings);

struct CashbookTable
{
    QStringList headers;
    QList<QStringList> rows;
    QStringList totals;
    std::optional<int> tappableColumn;
    // The receipt behind each row (month tables), in row order.
    QList<ReceiptEntry> rowEntries;

    bool operator==(const CashbookTable &) const = default;
};

struct CashbookSummary
{
    CashbookTable income;
    CashbookTable expenses;
    std::optional<CashbookTable> businessPercent; // only with categories
    QString totalExpensesText;                    // money
    QString netProfitText;
    bool netProfitNonNegative = true;
    std::optional<CashbookTable> taxSummary; // only with tax shown over twelve months
    QString taxSummaryHeading;
};

CashbookSummary buildCashbookSummary(const CashbookYearData &year, const RegionConfig &region,
                                     const CashbookConversionSettings &settings);

// The quarterly tax table: quarters of the financial year (not calendar quarters) and "Full Year".
CashbookTable buildTaxSummaryTable(const CashbookYearData &year, const RegionConfig &region,
                                   const QList<TaxSummaryColumn> &columns);

struct CashbookMonth
{
    bool empty = true; // neither income nor expenses
    CashbookTable income;
    CashbookTable expenses;
    QString netProfitText;
    bool netProfitNonNegative = true;
};

CashbookMonth buildCashbookMonth(const QList<ReceiptEntry> &income, const QList<ReceiptEntry> &expenses,
                                 const QStringList &categories, const RegionConfig &region,
                                 const CashbookConversionSettings &settings);

// The tax-summary columns after ticking or unticking one box. The set never becomes empty:
// unticking the last column leaves it ticked.
QList<TaxSummaryColumn> toggledTaxSummaryColumns(const QList<TaxSummaryColumn> &columns, TaxSummaryColumn column,
                                                 bool ticked);

// The view's tabs: the month labels in order, then "Summary".
QStringList cashbookTabs(const CashbookYearData &year);

} // namespace pq
