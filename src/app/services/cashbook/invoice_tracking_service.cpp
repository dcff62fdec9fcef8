#include "services/cashbook/invoice_tracking_service.h"

#include "base/exceptions.h"
#include "core/concurrent_edit.h"
#include "core/sheet_columns.h"

namespace pq {

namespace {

QString recordNotFound(const QString &id)
{
    return QStringLiteral("No invoice record with id \"") + id + QStringLiteral("\" found.");
}

// The first row whose first cell is exactly the id; -1 when none.
qsizetype findRecordRow(const SheetRows &rows, const QString &id)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!rows[i].isEmpty() && rows[i].front().toString() == id)
            return i;
    }
    return -1;
}

} // namespace

InvoiceTrackingService::InvoiceTrackingService(std::shared_ptr<SheetsService> sheets, const Clock &clock)
    : _sheets(std::move(sheets)), _clock(clock)
{
}

QCoro::Task<> InvoiceTrackingService::ensureTab(QString spreadsheetId)
{
    SheetTabIds existing = co_await _sheets->getTabIds(spreadsheetId);
    QStringList header = headers();
    QString title = tabTitle;
    co_await _sheets->ensureTab(std::move(existing), std::move(header), std::move(spreadsheetId), std::move(title));
}

QCoro::Task<SheetRows> InvoiceTrackingService::readRows(QString spreadsheetId)
{
    QString range = QStringLiteral("A2:") + columnLetter(InvoiceRecord::columnCount);
    QString title = tabTitle;
    SheetRows rows = co_await _sheets->getRows(std::move(range), std::move(spreadsheetId), std::move(title));
    blankHeaderCopies(rows, headers());
    co_return rows;
}

QCoro::Task<QList<InvoiceRecord>> InvoiceTrackingService::listRecords(QString spreadsheetId)
{
    co_await ensureTab(spreadsheetId);
    const SheetRows rows = co_await readRows(spreadsheetId);
    const QDateTime now = _clock.now();
    QList<InvoiceRecord> records;
    for (const SheetRow &row : rows) {
        if (std::optional<InvoiceRecord> record = InvoiceRecord::fromRow(row, now))
            records << *record;
    }
    co_return records;
}

QCoro::Task<> InvoiceTrackingService::addRecord(QString spreadsheetId, InvoiceRecord record)
{
    co_await ensureTab(spreadsheetId);
    SheetRow row = record.toRow();
    QString title = tabTitle;
    co_await _sheets->appendRow(std::move(row), std::move(spreadsheetId), std::move(title));
}

QCoro::Task<> InvoiceTrackingService::updateRecord(QString spreadsheetId, InvoiceRecord record, InvoiceRecord opened)
{
    co_await ensureTab(spreadsheetId);
    const SheetRows rows = co_await readRows(spreadsheetId);
    const qsizetype index = findRecordRow(rows, record.id);
    if (index < 0)
        throw StateError(recordNotFound(record.id));
    // Both sides pass through the same decoding, so a cell the spreadsheet shows differently
    // ("12.5" for "12.50") does not count as a change.
    const std::optional<InvoiceRecord> stored = InvoiceRecord::fromRow(rows[index], _clock.now());
    assertRowUnchanged(stored ? stored->toRow() : SheetRow{}, QStringLiteral("This invoice"), opened.toRow());
    SheetRow row = record.toRow();
    QString title = tabTitle;
    co_await _sheets->updateRow(std::move(row), int(index) + 2, std::move(spreadsheetId), std::move(title));
}

QCoro::Task<> InvoiceTrackingService::deleteRecord(QString spreadsheetId, QString recordId)
{
    co_await ensureTab(spreadsheetId);
    QString range = QStringLiteral("A2:A");
    QString title = tabTitle;
    const SheetRows rows = co_await _sheets->getRows(std::move(range), spreadsheetId, std::move(title));
    const qsizetype index = findRecordRow(rows, recordId);
    if (index < 0)
        throw StateError(recordNotFound(recordId));
    const SheetTabIds tabs = co_await _sheets->getTabIds(spreadsheetId);
    if (!tabs.contains(tabTitle))
        throw StateError(QStringLiteral("Tab \"") + tabTitle + QStringLiteral("\" not found."));
    co_await _sheets->deleteRow(int(index) + 1, tabs.value(tabTitle), std::move(spreadsheetId));
}

} // namespace pq
