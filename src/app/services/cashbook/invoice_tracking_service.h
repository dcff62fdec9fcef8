#pragma once
// The only reader and writer of the cashbook's "Invoices" tab (one invoice or quote per row).
// Every operation takes the cashbook spreadsheet id, so one instance serves any workspace.
// Sheets failures reach the caller unchanged; nothing is sent twice. A write whose answer was
// lost is settled by reading the row back: an added record is looked up by its id, an updated
// one compared with what was sent.
#include "base/clock.h"
#include "services/diagnostics/diagnostic_log.h"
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

    // The clock gives the fallback time of rows whose dates cannot be read, and the pauses of
    // the look-ups after a lost answer.
    InvoiceTrackingService(std::shared_ptr<SheetsService> sheets, Clock &clock, DiagnosticLog &log);

    // Adds the tab with its header row when no tab has that title; an existing tab is left as
    // it is, whatever its header holds.
    QCoro::Task<> ensureTab(QString spreadsheetId);
    // The records in sheet order; rows without an id are skipped.
    QCoro::Task<QList<InvoiceRecord>> listRecords(QString spreadsheetId);
    QCoro::Task<> addRecord(QString spreadsheetId, InvoiceRecord record);
    // The first record with that id; none when no row carries it.
    QCoro::Task<std::optional<InvoiceRecord>> findRecord(QString spreadsheetId, QString recordId);
    // Overwrites the first row with the record's id, unless that row no longer reads as
    // `opened` did (ConcurrentEditException, nothing written). No such row: StateError.
    QCoro::Task<> updateRecord(QString spreadsheetId, InvoiceRecord record, InvoiceRecord opened);
    // Deletes the first row with that id (the rows below move up). No such row: StateError.
    QCoro::Task<> deleteRecord(QString spreadsheetId, QString recordId);

private:
    QCoro::Task<SheetRows> readRows(QString spreadsheetId);
    // The sheet row number of the first row with that id; none when no row has it.
    QCoro::Task<std::optional<int>> rowNumberOf(QString spreadsheetId, QString recordId);

    std::shared_ptr<SheetsService> _sheets;
    Clock &_clock;
    DiagnosticLog &_log;
};

} // namespace pq
