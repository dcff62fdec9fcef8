#pragma once
// The only reader and writer of the cashbook's "Invoices" tab (one invoice or quote per row).
// Every operation takes the cashbook spreadsheet id, so one instance serves any workspace.
#include "services/google/sheets_service.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <memory>

namespace pq {

class InvoiceTrackingService
{
public:
    static inline const QString tabTitle = QStringLiteral("Invoices");

    // The header row of the tab: 27 column names, A to AA.
    static const QStringList &headers();

    explicit InvoiceTrackingService(std::shared_ptr<SheetsService> sheets);

    // Adds the tab with its header row when no tab has that title; an existing tab is left as
    // it is, whatever its header holds. Sheets failures propagate.
    QCoro::Task<> ensureTab(QString spreadsheetId);

private:
    std::shared_ptr<SheetsService> _sheets;
};

} // namespace pq
