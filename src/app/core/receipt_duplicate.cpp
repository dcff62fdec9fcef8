#include "core/receipt_duplicate.h"

#include <cmath>

namespace pq {

bool isExactDuplicate(const ReceiptEntry &stored, const ReceiptEntry &candidate)
{
    // Split entries have an empty category: they compare by their splits.
    const bool split = stored.isCategorySplit() || candidate.isCategorySplit();
    const bool sameCategory =
        split ? stored.categorySplits == candidate.categorySplits : stored.category == candidate.category;
    return stored.merchant == candidate.merchant && stored.date.date() == candidate.date.date()
           && std::abs(stored.amount - candidate.amount) < 0.005 && sameCategory && stored.items == candidate.items;
}

} // namespace pq
