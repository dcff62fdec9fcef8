/*
 * Adds the cashbook and receipt-log routes to the router. Each route's factory builds a new
 * controller and gives it the same function for opening a receipt in the editor.
 */
#include "features/cashbook/cashbook_routes.h"

#include "features/cashbook/cashbook_view_controller.h"
#include "features/cashbook/receipt_log_controller.h"
#include "features/home/home_routes.h"
#include "features/reprocess/reprocess_routes.h"
#include "platform/router/router.h"
#include "ui/screen_component.h"

namespace pq {

void registerCashbookRoutes(Router &router, const ScreenContext &context)
{
    // The context is captured by value here and in the factories: they can run after this function
    // has returned, when its reference parameter may no longer be valid.
    const auto openEditor = [context](ReceiptEntry entry, QString label) {
        return openReprocessReceipt(context, std::move(entry), std::move(label));
    };
    router.addRoute({routes::cashbook, QStringLiteral("CashbookViewScreen"),
                     screenComponent(QStringLiteral("features/cashbook/CashbookViewScreen.qml")),
                     [context, openEditor](const QString &) { return new CashbookViewController(context, openEditor); }});
    router.addRoute({routes::receiptLog, QStringLiteral("ReceiptLogScreen"),
                     screenComponent(QStringLiteral("features/cashbook/ReceiptLogScreen.qml")),
                     [context, openEditor](const QString &) { return new ReceiptLogController(context, openEditor); }});
}

} // namespace pq
