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

// Same merchant, same calendar date, amounts within 0.005, the same category or the same
// splits, and the same items.
bool isExactDuplicate(const ReceiptEntry &stored, const ReceiptEntry &candidate);

} // namespace pq
