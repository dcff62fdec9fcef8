/*
 * Makes a new controller from the screen context, the saved entry and the year label, then pushes
 * it with its QML screen; the router's future is returned as is for the caller to await.
 */
#include "features/reprocess/reprocess_routes.h"

#include "features/reprocess/reprocess_receipt_controller.h"
#include "platform/router/router.h"
#include "ui/screen_component.h"

namespace pq {

QFuture<QVariant> openReprocessReceipt(const ScreenContext &context, ReceiptEntry entry, QString financialYearLabel)
{
    auto *controller = new ReprocessReceiptController(context, std::move(entry), std::move(financialYearLabel));
    return context.router.push(QStringLiteral("ReprocessReceiptScreen"),
                               screenComponent(QStringLiteral("features/reprocess/ReprocessReceiptScreen.qml")),
                               controller);
}

} // namespace pq
