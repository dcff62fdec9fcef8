#pragma once
// The receipt processing screen's route. The home screen opens it with the inbox listing as
// its queue (or one file after a camera capture) through openReceiptProcessing; the route path
// also takes one file as "?fileId=…&mimeType=…".
#include "features/processing/receipt_processing_controller.h"

#include <QFuture>
#include <QString>
#include <QVariant>

namespace pq {

class Router;
struct ScreenContext;

namespace routes {
inline const QString processReceipts = QStringLiteral("/process-receipts");
} // namespace routes

void registerProcessingRoutes(Router &router, const ScreenContext &context);

// Pushes the screen over the current one; the future answers when it closes.
QFuture<QVariant> openReceiptProcessing(const ScreenContext &context, ReceiptProcessingRequest request);

} // namespace pq
