#pragma once
// The pure layout of the cashbook export's tabs: the twelve month buckets of a financial year,
// the order of category columns, and the cells of a month tab and of the summary tab, with the
// row and column numbers the export needs to style them. Nothing here does I/O.
#include "core/cashbook_conversion_settings.h"
#include "core/merchant_cell_formatting.h"
#include "core/region_config.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace pq {

struct ReceiptEntry;

struct MonthBucket
{
    QDate start;   // the first day of the month
    QString label; // "January" … "December"
    bool operator==(const MonthBucket &) const = default;
};

// Free text in an exported cell: kept as typed, with the apostrophe guard only where the text
// would otherwise start a formula or a signed expression.
QString exportTextCell(const QString &text);

// Rows from row 1; a cell is a text ("" = empty); a row may be empty.
using CashbookRows = QList<QStringList>;

QList<MonthBucket> monthBucketsForFinancialYear(QDate start);
std::optional<int> monthBucketIndexFor(QDate date, const QList<MonthBucket> &buckets);
// "FY2024-25" → 2024, "2024" → 2024; the first day of the region's start month that year.
// Throws StateError when the year part is missing or not a whole number.
QDate financialYearStartFromLabel(const QString &label, const RegionConfig &region);
// The order's categories that exist, in its sequence, then the categories it lacks.
QStringList resolveCategoryOrder(const QStringList &categories, const std::optional<QStringList> &order);

// Rows 1-7 shared by the month and summary tabs: title, financial year, name, web-site link.
void writeCashbookBanner(CashbookRows &rows, const std::optional<QString> &name, const QString &financialYearLabel);

// =HYPERLINK("<address>","<label>") of the product web site (build settings).
QString appWebsiteLinkFormula();


struct MonthCashbookBlock
{
    CashbookRows rows;
    int incomeTitleRow = 0;
    int incomeHeaderRow = 0;
    int incomeFirstDataRow = 0;
    int incomeColumnCount = 0;
    int amountColumn = 0;
    int incomeQuantityColumn = 0;
    int incomeTotalRow = 0;
    int expensesTitleRow = 0;
    int expenseHeaderRow = 0;
    int expenseFirstDataRow = 0;
    int expenseColumnCount = 0;
    int expenseQuantityColumn = 0;
    int expenseTotalRow = 0;
    QMap<QString, int> categoryColumns;
    std::optional<int> incomeTaxColumn;
    std::optional<int> expenseTaxColumn;
};


MonthCashbookBlock buildMonthCashbookBlock(const std::optional<QString> &name, const QStringList &categories,
                                           const std::optional<QStringList> &canonicalColumnOrder,
                                           const QList<ReceiptEntry> &expenseEntries,
                                           const QString &financialYearLabel, bool hyperlinkMerchant,
                                           const QList<ReceiptEntry> &incomeEntries,
                                           MerchantItemsShape merchantItemsShape, const RegionConfig &region,
                                           const std::optional<QString> &taxHeader);

struct SummaryCashbookBlock
{
    CashbookRows rows;
    int columnCount = 0;
    int incomeColumnCount = 0;
    int expenseColumnCount = 0;
    int incomeTitleRow = 0;
    int incomeHeaderRow = 0;
    int incomeFirstDataRow = 0;
    int incomeTotalRow = 0;
    int expensesTitleRow = 0;
    int expenseHeaderRow = 0;
    int expenseFirstDataRow = 0;
    int expenseTotalRow = 0;
    QMap<QString, int> categoryColumns;
    std::optional<int> incomeTaxColumn;
    std::optional<int> expenseTaxColumn;
    std::optional<int> quarterHeaderRow;
    std::optional<int> firstQuarterRow;
    std::optional<int> fullYearRow;
    std::optional<int> taxSummaryColumnCount;
};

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
                                       const QList<TaxSummaryColumn> &taxSummaryColumns);

} // namespace pq
