#include "services/cashbook/invoice_tracking_service.h"

namespace pq {

const QStringList &InvoiceTrackingService::headers()
{
    static const QStringList names{
        QStringLiteral("InvoiceId"),          QStringLiteral("Kind"),
        QStringLiteral("Number"),             QStringLiteral("Status"),
        QStringLiteral("ClientName"),         QStringLiteral("ClientAddress"),
        QStringLiteral("ClientEmail"),        QStringLiteral("ClientBusinessNumber"),
        QStringLiteral("IssueDate"),          QStringLiteral("DueDate"),
        QStringLiteral("Subtotal"),           QStringLiteral("DiscountAmount"),
        QStringLiteral("TaxAmount"),          QStringLiteral("Total"),
        QStringLiteral("Notes"),              QStringLiteral("LineItems"),
        QStringLiteral("TemplateId"),         QStringLiteral("ProcessedFileId"),
        QStringLiteral("CreatedAt"),          QStringLiteral("PaymentDate"),
        QStringLiteral("LinkedRowId"),        QStringLiteral("ReceiptFileId"),
        QStringLiteral("ClientAddressLine1"), QStringLiteral("ClientAddressLine2"),
        QStringLiteral("ClientCity"),         QStringLiteral("ClientState"),
        QStringLiteral("ClientPostcode"),
    };
    return names;
}

InvoiceTrackingService::InvoiceTrackingService(std::shared_ptr<SheetsService> sheets) : _sheets(std::move(sheets)) {}

QCoro::Task<> InvoiceTrackingService::ensureTab(QString spreadsheetId)
{
    SheetTabIds existing = co_await _sheets->getTabIds(spreadsheetId);
    QStringList header = headers();
    QString title = tabTitle;
    co_await _sheets->ensureTab(std::move(existing), std::move(header), std::move(spreadsheetId), std::move(title));
}

} // namespace pq
