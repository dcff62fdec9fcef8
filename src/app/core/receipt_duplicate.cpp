/*
 * Decides whether two receipts count as the same, leaving at the first difference found. Merchant,
 * date and money are compared first, then the category or the splits, then the items position by
 * position; row ids, notes, deductions and quantity play no part.
 */
#include "core/receipt_duplicate.h"

#include <cmath>

namespace pq {

namespace {

bool sameText(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

bool sameMoney(double a, double b)
{
    // Half a cent of slack absorbs binary rounding: 10.10 matches 10.104 but not 10.11.
    return std::abs(a - b) < 0.005;
}

} // namespace

bool sameCategorySplits(const QList<CategorySplit> &a, const QList<CategorySplit> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!sameText(a[i].category, b[i].category) || !sameMoney(a[i].amount, b[i].amount))
            return false;
    }
    return true;
}

bool isExactDuplicate(const ReceiptEntry &stored, const ReceiptEntry &candidate)
{
    if (!sameText(stored.merchant, candidate.merchant) || stored.date.date() != candidate.date.date()
        || !sameMoney(stored.amount, candidate.amount) || !sameMoney(stored.taxAmount, candidate.taxAmount))
        return false;
    // Split entries have an empty category: they compare by their splits.
    const bool split = stored.isCategorySplit() || candidate.isCategorySplit();
    // If just one side is split, the other has no splits, so the size check makes them differ.
    if (split ? !sameCategorySplits(stored.categorySplits, candidate.categorySplits)
              : !sameText(stored.category, candidate.category))
        return false;
    if (stored.items.size() != candidate.items.size())
        return false;
    for (qsizetype i = 0; i < stored.items.size(); ++i) {
        if (!sameText(stored.items[i], candidate.items[i]))
            return false;
    }
    return true;
}

} // namespace pq
