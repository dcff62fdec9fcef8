#pragma once
// What the user decides about a stored receipt that looks like the one being saved, and the
// rule that calls the two the same receipt.
#include "core/receipt_entry.h"

namespace pq {

enum class DuplicateResolution {
    cancel,                // "Skip / Cancel"
    deleteNew,             // "Delete New"
    deleteExistingAndSave, // "Delete Existing & Save New"
    saveAnyway,            // "Save New Anyway"
};

// Texts compare trimmed and ignoring case, money within 0.005: the same merchant, calendar date,
// amount and tax, the same category or the same splits, and the same items in the same order.
bool sameCategorySplits(const QList<CategorySplit> &a, const QList<CategorySplit> &b);
bool isExactDuplicate(const ReceiptEntry &stored, const ReceiptEntry &candidate);

} // namespace pq
