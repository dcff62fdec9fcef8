#pragma once
// The options of the cashbook export, kept in the workspace's file properties.
#include <QList>
#include <QString>

#include <optional>

namespace pq {

// combined: one column "Merchant - Items"; separate: "Merchant" and "Items".
enum class MerchantItemsShape { combined, separate };

QString merchantItemsShapeName(MerchantItemsShape shape);
std::optional<MerchantItemsShape> merchantItemsShapeFromName(const QString &name);

// The columns the quarterly tax table may show, in this fixed order.
enum class TaxSummaryColumn { totalSales, collected, paid, net };

QString taxSummaryColumnName(TaxSummaryColumn column);
std::optional<TaxSummaryColumn> taxSummaryColumnFromName(const QString &name);
QList<TaxSummaryColumn> allTaxSummaryColumns();

struct CashbookConversionSettings
{
    MerchantItemsShape merchantItemsShape = MerchantItemsShape::combined;
    bool hyperlinkMerchant = true;
    bool includeTax = true;
    // A set in insertion order (no duplicates); equality ignores the order.
    QList<TaxSummaryColumn> taxSummaryColumns = allTaxSummaryColumns();

    bool hasTaxSummaryColumn(TaxSummaryColumn column) const { return taxSummaryColumns.contains(column); }
    bool operator==(const CashbookConversionSettings &other) const;
};

} // namespace pq
