#pragma once
// The name a receipt file gets when it is filed into "Processed Receipts": date, merchant and
// amount, so the folder reads as a list of receipts.
#include "core/receipt_entry.h"

#include <QString>

namespace pq {

// "03-03-2025 - Harbour Hardware - 45.50.JPG"
QString processedFileName(const ReceiptEntry &entry, const QString &currentName, bool isPdf);

} // namespace pq
