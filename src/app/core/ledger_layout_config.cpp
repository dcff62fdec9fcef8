/*
 * Builds a constructor-like text for a ledger column by visiting the variant with a local functor;
 * only the merchant and category columns put a value between the parentheses.
 */
#include "core/ledger_layout_config.h"

namespace pq {

QString visibleColumnText(const VisibleColumn &column)
{
    struct Text
    {
        QString operator()(const MerchantColumnEntry &c) const
        {
            return c.kind == MerchantColumnKind::items ? QStringLiteral("MerchantColumnEntry(items)")
                                                       : QStringLiteral("MerchantColumnEntry(merchant)");
        }
        QString operator()(const CategoryColumnEntry &c) const
        {
            return QStringLiteral("CategoryColumnEntry(") + c.name + QLatin1Char(')');
        }
        QString operator()(const IncomeColumnEntry &) const { return QStringLiteral("IncomeColumnEntry()"); }
        QString operator()(const NotesColumnEntry &) const { return QStringLiteral("NotesColumnEntry()"); }
        QString operator()(const QuantityColumnEntry &) const { return QStringLiteral("QuantityColumnEntry()"); }
    };
    // Visiting needs an overload for each alternative, so a column type added to VisibleColumn
    // without one in Text stops the build.
    return std::visit(Text{}, column);
}

} // namespace pq
