#pragma once
// The routes of the invoice editor: "/invoices/create" (a new invoice; "?kind=quote" for a
// quote; "?id=<record id>" to edit a saved record) and "/invoices/preview?id=<record id>" (the
// stored PDF of a saved record). The screens they link to belong to the invoices hub's area and
// are reached by path only.
#include <QString>

namespace pq {

class Router;
struct ScreenContext;

namespace routes {
inline const QString invoiceCreate = QStringLiteral("/invoices/create");
inline const QString invoicePreview = QStringLiteral("/invoices/preview");
} // namespace routes

// Paths of the invoicing screens the editor opens.
namespace invoiceEditorLinks {
inline const QString hub = QStringLiteral("/invoices");
inline const QString settings = QStringLiteral("/invoices/settings");
inline const QString clients = QStringLiteral("/invoices/clients");
inline const QString appearance = QStringLiteral("/invoices/appearance");
} // namespace invoiceEditorLinks

void registerInvoiceEditorRoutes(Router &router, const ScreenContext &context);

} // namespace pq
