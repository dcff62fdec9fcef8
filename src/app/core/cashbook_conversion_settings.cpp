/*
 * Turns the export options into text names and back, and compares two sets of options. An unknown
 * name gives nullopt, so the caller picks the fallback.
 */
#include "core/cashbook_conversion_settings.h"

namespace pq {

QString merchantItemsShapeName(MerchantItemsShape shape)
{
    return shape == MerchantItemsShape::separate ? QStringLiteral("separate") : QStringLiteral("combined");
}

std::optional<MerchantItemsShape> merchantItemsShapeFromName(const QString &name)
{
    if (name == QLatin1String("combined"))
        return MerchantItemsShape::combined;
    if (name == QLatin1String("separate"))
        return MerchantItemsShape::separate;
    return std::nullopt;
}

QString taxSummaryColumnName(TaxSummaryColumn column)
{
    switch (column) {
    case TaxSummaryColumn::totalSales:
        return QStringLiteral("totalSales");
    case TaxSummaryColumn::collected:
        return QStringLiteral("collected");
    case TaxSummaryColumn::paid:
        return QStringLiteral("paid");
    case TaxSummaryColumn::net:
        return QStringLiteral("net");
    }
    // Reached only by a value outside the four enumerators; the switch has no default, so
    // compilers can warn when a new one is left out.
    return QStringLiteral("net");
}

std::optional<TaxSummaryColumn> taxSummaryColumnFromName(const QString &name)
{
    // Searches the forward mapping, so the spelling lives in one place; a new column must also
    // join allTaxSummaryColumns to be recognised here.
    for (auto column : allTaxSummaryColumns()) {
        if (taxSummaryColumnName(column) == name)
            return column;
    }
    return std::nullopt;
}

QList<TaxSummaryColumn> allTaxSummaryColumns()
{
    return {TaxSummaryColumn::totalSales, TaxSummaryColumn::collected, TaxSummaryColumn::paid,
            TaxSummaryColumn::net};
}

bool CashbookConversionSettings::operator==(const CashbookConversionSettings &other) const
{
    if (merchantItemsShape != other.merchantItemsShape || hyperlinkMerchant != other.hyperlinkMerchant
        || includeTax != other.includeTax || taxSummaryColumns.size() != other.taxSummaryColumns.size())
        return false;
    // With equal sizes and no duplicates, one-way containment is enough: {paid, net} equals {net,
    // paid}.
    for (auto column : taxSummaryColumns) {
        if (!other.taxSummaryColumns.contains(column))
            return false;
    }
    return true;
}

} // namespace pq
