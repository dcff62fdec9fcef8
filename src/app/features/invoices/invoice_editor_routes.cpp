/*
 * Ties the two editor paths to a screen and to a factory that builds its controller from the
 * location being opened. What a screen needs to know travels in the query string and is read when
 * the factory runs. Each factory holds its own copy of the context, so it does not depend on the
 * caller's object once registration has returned.
 */
#include "features/invoices/invoice_editor_routes.h"

#include "core/drive_id.h"
#include "features/invoices/invoice_create_controller.h"
#include "features/invoices/invoice_preview_controller.h"
#include "platform/router/router.h"
#include "ui/screen_component.h"

#include <QUrlQuery>

namespace pq {

namespace {

// Gives the decoded value of a key, so "id=a%20b" reads as "a b", and an empty string when the key
// is missing.
QString editorQueryValue(const QString &location, const QString &key)
{
    return QUrlQuery(QUrl(location).query()).queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

void registerInvoiceEditorRoutes(Router &router, const ScreenContext &context)
{
    router.addRoute({routes::invoiceCreate, QStringLiteral("InvoiceCreateScreen"),
                     screenComponent(QStringLiteral("features/invoices/InvoiceCreateScreen.qml")),
                     [context](const QString &location) {
                         InvoiceCreateRequest request;
                         if (editorQueryValue(location, QStringLiteral("kind")) == QLatin1String("quote"))
                             request.kind = InvoiceRecordKind::quote;
                         const QString id = editorQueryValue(location, QStringLiteral("id"));
                         // A missing id and an empty one look the same here, and neither sets
                         // recordId.
                         if (!id.isEmpty())
                             request.recordId = id;
                         return new InvoiceCreateController(context, std::move(request));
                     }});
    router.addRoute({routes::invoicePreview, QStringLiteral("InvoicePreviewScreen"),
                     screenComponent(QStringLiteral("features/invoices/InvoicePreviewScreen.qml")),
                     [context](const QString &location) {
                         return new InvoicePreviewController(context, editorQueryValue(location, QStringLiteral("id")));
                     }});
}

} // namespace pq
