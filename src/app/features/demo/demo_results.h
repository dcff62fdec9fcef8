#pragma once
// What the demo's example receipts become, computed from the list alone: the rows they would
// add to the cashbook spreadsheet, and a cashbook of the current calendar year (a tab per
// month and a Summary) over the eight demo categories. Amounts carry no currency symbol.
#include "services/demo/demo_receipt.h"

#include <QVariantMap>

namespace pq {

struct DemoMiniTable
{
    QStringList headers;
    QList<QStringList> rows;
    QStringList totals;

    QVariantMap toVariant() const; // {headers, rows, totals}
    bool operator==(const DemoMiniTable &) const = default;
};

struct DemoLedgerPreview
{
    QStringList columns; // "Merchant", "Items", the categories, "Income", "Quantity", "Notes"
    QList<QStringList> rows; // one per receipt, a cell per column ("" where it has none)

    QVariantMap toVariant() const; // as the set-up's ledger preview takes it
};
DemoLedgerPreview demoLedgerPreview(const QList<DemoReceipt> &receipts);

struct DemoSummaryContent
{
    DemoMiniTable income;
    DemoMiniTable expenses;
    QString netProfit;
    bool netProfitNonNegative = true;

    QVariantMap toVariant() const;
};
// The receipts of `year` by calendar month; other years count nowhere.
DemoSummaryContent demoSummary(const QList<DemoReceipt> &receipts, int year);

struct DemoMonthContent
{
    bool empty = true; // "No receipts added for this month yet."
    std::optional<DemoMiniTable> income; // nothing: "No income receipts this month."
    DemoMiniTable expenses;
    QString netProfit;
    bool netProfitNonNegative = true;

    QVariantMap toVariant() const;
};
DemoMonthContent demoMonth(const QList<DemoReceipt> &receipts, int year, int month);

// "January" … "December", then "Summary".
QStringList demoCashbookTabs();

} // namespace pq
