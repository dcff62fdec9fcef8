#pragma once
// The invoicing area's screens: the hub (its path is the home area's), the two full lists,
// the invoice settings, the appearance screen and the clients. The create and preview screens
// register themselves in their own file.
#include <QString>

namespace pq {

class Router;
struct ScreenContext;

namespace routes {
inline const QString quotesList = QStringLiteral("/invoices/quotes");
inline const QString invoicesList = QStringLiteral("/invoices/all");
inline const QString invoiceSettingsScreen = QStringLiteral("/invoices/settings");
inline const QString invoiceAppearance = QStringLiteral("/invoices/appearance");
inline const QString manageClients = QStringLiteral("/invoices/clients");
} // namespace routes

void registerInvoicesRoutes(Router &router, const ScreenContext &context);

} // namespace pq
