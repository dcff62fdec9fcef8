#pragma once
// The re-edit screen is opened with a saved row, so it has no path of its own: the cashbook
// view and the receipt log push it and await its answer (true after a save or a deletion).
#include "core/receipt_entry.h"

#include <QFuture>
#include <QString>
#include <QVariant>

namespace pq {

struct ScreenContext;

QFuture<QVariant> openReprocessReceipt(const ScreenContext &context, ReceiptEntry entry, QString financialYearLabel);

} // namespace pq
