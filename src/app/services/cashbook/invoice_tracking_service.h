#pragma once
// The only reader and writer of the cashbook's "Invoices" tab (one invoice or quote per row).
// Every operation takes the cashbook spreadsheet id, so one instance serves any workspace.
// Sheets failures reach the caller unchanged; nothing is retried.
#include "base/clock.h"
#include "core/invoice_record.h"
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
    static const QStringList &headers() { return InvoiceRecord::headers(); }

    // The clock gives the fallback time of rows whose dates cannot be read.
    InvoiceTrackingService(std::shared_ptr<SheetsService> sheets, const Clock &clock);

    // Adds the tab with its header row when no tab has that title; an existing tab is left as
    // it is, whatever its header holds.
    QCoro::Task<> ensureTab(QString spreadsheetId);
    // The records in sheet order; rows without an id are skipped.
    QCoro::Task<QList<InvoiceRecord>> listRecords(QString spreadsheetId);
    QCoro::Task<> addRecord(QString spreadsheetId, InvoiceRecord record);
    // Overwrites the first row with the record's id, unless that row no longer reads as
    // `opened` did (ConcurrentEditException, nothing written). No such row: StateError.
    QCoro::Task<> updateRecord(QString spreadsheetId, InvoiceRecord record, InvoiceRecord opened);
    // Deletes the first row with that id (the rows below move up). No such row: StateError.
    QCoro::Task<> deleteRecord(QString spreadsheetId, QString recordId);

private:
    QCoro::Task<SheetRows> readRows(QString spreadsheetId);

    std::shared_ptr<SheetsService> _sheets;
    const Clock &_clock;
};

} // namespace pq
