/*
 * Opens the re-edit screen: wraps the entry and its year label in a new controller, pushes it on
 * the router with the QML page, and returns the router's future to the caller.
 */
#include "features/processing/reprocess_routes.h"

#include "features/processing/reprocess_receipt_controller.h"
#include "platform/router/router.h"
#include "ui/screen_component.h"

namespace pq {

QFuture<QVariant> openReprocessReceipt(const ScreenContext &context, ReceiptEntry entry, QString financialYearLabel)
{
    auto *controller = new ReprocessReceiptController(context, std::move(entry), std::move(financialYearLabel));
    return context.router.push(QStringLiteral("ReprocessReceiptScreen"),
                               screenComponent(QStringLiteral("features/processing/ReprocessReceiptScreen.qml")),
                               controller);
}

} // namespace pq
