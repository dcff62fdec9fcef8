/*
 * Adds the invoicing area's screens to the router, giving a path its page name, its QML file and a
 * factory that builds the controller. The three list paths share one QML file and one controller
 * class and differ by the filter handed to the controller. The settings screen also gets a
 * callback with which it can put a PDF sample on the preview screen and wait until that closes.
 * The factories hold copies of the screen context, so they don't depend on the caller's reference
 * staying alive.
 */
#include "features/invoices/invoices_routes.h"

#include "features/home/home_routes.h"
#include "features/invoices/clients_screen_controller.h"
#include "features/invoices/invoice_appearance_controller.h"
#include "features/invoices/invoice_list_controller.h"
#include "features/invoices/invoice_preview_controller.h"
#include "features/invoices/invoice_settings_screen_controller.h"
#include "platform/router/router.h"
#include "ui/screen_component.h"

#include <QCoro/QCoroFuture>

namespace pq {

namespace {

// A settings sample on the preview of saved documents ("Close" and "Print", no "Share");
// completes when that screen has closed.
QCoro::Task<> showSettingsSample(ScreenContext context, QByteArray bytes, QString title, QString label)
{
    InvoicePreviewRequest request;
    request.pdf = std::move(bytes);
    request.title = std::move(title);
    request.diagnosticLabel = std::move(label);
    request.savedDocument = true;
    // The QVariant that comes back is not used: the caller learns that the preview has closed, not
    // how.
    QFuture<QVariant> closed = openInvoicePreview(context, std::move(request));
    co_await closed;
}

// Binds the context, so that the settings controller opens a sample from bytes, title and label
// alone. The lambda copies the context because it is called after this function has returned.
InvoiceSettingsScreenController::PreviewOpener openSamplePreview(const ScreenContext &context)
{
    return [context](QByteArray bytes, QString title, QString label) {
        return showSettingsSample(context, std::move(bytes), std::move(title), std::move(label));
    };
}

} // namespace

void registerInvoicesRoutes(Router &router, const ScreenContext &context)
{
    using Filter = InvoiceListController::Filter;
    const QList<std::pair<QString, Filter>> lists{
        {routes::invoices, Filter::unpaidInvoices},
        {routes::quotesList, Filter::quotes},
        {routes::invoicesList, Filter::invoices},
    };
    // The filter is captured by value in each pass, so a path's factory keeps its own: the quotes
    // list builds a controller with Filter::quotes under the page name
    // "InvoicesScreen/invoices/quotes".
    for (const auto &[path, filter] : lists) {
        // One name per route: the page name tells the three lists apart.
        router.addRoute({path, QStringLiteral("InvoicesScreen") + path,
                         screenComponent(QStringLiteral("features/invoices/InvoicesScreen.qml")),
                         [context, filter](const QString &) { return new InvoiceListController(context, filter); }});
    }
    router.addRoute({routes::invoiceSettingsScreen, QStringLiteral("InvoiceSettingsScreen"),
                     screenComponent(QStringLiteral("features/invoices/InvoiceSettingsScreen.qml")),
                     [context](const QString &) {
                         return new InvoiceSettingsScreenController(context, openSamplePreview(context));
                     }});
    router.addRoute({routes::invoiceAppearance, QStringLiteral("InvoiceAppearanceScreen"),
                     screenComponent(QStringLiteral("features/invoices/InvoiceAppearanceScreen.qml")),
                     [context](const QString &) { return new InvoiceAppearanceController(context); }});
    router.addRoute({routes::manageClients, QStringLiteral("ClientsScreen"),
                     screenComponent(QStringLiteral("features/invoices/ClientsScreen.qml")),
                     [context](const QString &) { return new ClientsScreenController(context); }});
}

} // namespace pq
