/*
 * Keeps invoice records as rows of one spreadsheet tab, with the record id in the first cell. The
 * public operations make sure the tab exists, read its rows and find a record by scanning for its
 * id, so no row number is remembered between calls. Adding skips the scan and appends. When an
 * append or update fails, the tab is read back where needed to learn whether the write landed
 * before the failure is passed on.
 */
#include "services/cashbook/invoice_tracking_service.h"

#include "base/exceptions.h"
#include "core/concurrent_edit.h"
#include "services/google/list_tab_rows.h"
#include "services/google/lost_answer.h"

namespace pq {

namespace {

UserWords recordNotFound(const QString &id)
{
    return UserWords(u"No invoice record with id \"%1\" found.").arg(id);
}

// The first row whose first cell is exactly the id; -1 when none.
qsizetype findRecordRow(const SheetRows &rows, const QString &id)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // An empty row is skipped but still counted, so the index keeps matching the row's place
        // in the sheet.
        if (!rows[i].isEmpty() && rows[i].front().toString() == id)
            return i;
    }
    return -1;
}

} // namespace

InvoiceTrackingService::InvoiceTrackingService(std::shared_ptr<SheetsService> sheets, Clock &clock, DiagnosticLog &log)
    : _sheets(std::move(sheets)), _clock(clock), _log(log)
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
    QString title = tabTitle;
    QStringList header = headers();
    SheetRows rows = co_await getListRows(*_sheets, std::move(spreadsheetId), std::move(title), std::move(header), 2);
    co_return rows;
}

QCoro::Task<QList<InvoiceRecord>> InvoiceTrackingService::listRecords(QString spreadsheetId)
{
    co_await ensureTab(spreadsheetId);
    const SheetRows rows = co_await readRows(spreadsheetId);
    // Taken once, so that all rows of one listing share the same fallback time.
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
    // C++ does not allow co_await inside a catch block, so the exception is stored there and dealt
    // with after it.
    std::exception_ptr failure;
    try {
        co_await _sheets->appendRow(std::move(row), spreadsheetId, std::move(title));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Never sent twice: the record's id tells whether the lost append had landed.
    AppendedRowLookup lookup = [this, spreadsheetId, id = record.id] { return rowNumberOf(spreadsheetId, id); };
    QString tab = tabTitle;
    QString key = record.id;
    co_await reconcileLostAppend(failure, _log, _clock, std::move(tab), std::move(key), std::move(lookup));
}

QCoro::Task<std::optional<int>> InvoiceTrackingService::rowNumberOf(QString spreadsheetId, QString recordId)
{
    // The tab is not ensured here, since addRecord has done so before its append.
    const SheetRows rows = co_await readRows(std::move(spreadsheetId));
    const qsizetype index = findRecordRow(rows, recordId);
    if (index < 0)
        co_return std::nullopt;
    // Index 0 is sheet row 2, the first below the header; index 3 gives row 5.
    co_return int(index) + 2;
}

QCoro::Task<std::optional<InvoiceRecord>> InvoiceTrackingService::findRecord(QString spreadsheetId, QString recordId)
{
    co_await ensureTab(spreadsheetId);
    const SheetRows rows = co_await readRows(spreadsheetId);
    const qsizetype index = findRecordRow(rows, recordId);
    if (index < 0)
        co_return std::nullopt;
    co_return InvoiceRecord::fromRow(rows[index], _clock.now());
}

// Works in three steps: compare the stored row with the one the caller opened, overwrite it, and,
// only if the answer was lost, read the tab again to see which state it is in.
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
    // A stored row that no longer decodes enters the comparison as an empty row.
    assertRowUnchanged(stored ? stored->toRow() : SheetRow{}, QStringLiteral("This invoice"), opened.toRow());
    SheetRow row = record.toRow();
    QString title = tabTitle;
    std::exception_ptr failure;
    try {
        // updateRow takes the row number counted from 1, so index 3 is written to row 5.
        co_await _sheets->updateRow(std::move(row), int(index) + 2, spreadsheetId, std::move(title));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure with a known outcome goes to the caller as it is; reading back is only worth it
    // when the write may have landed.
    if (!writeOutcomeUnknown(failure))
        std::rethrow_exception(failure);
    // A lost answer: the row tells whether the update landed, so a retry is never refused as
    // a change made elsewhere.
    auto read = [this, spreadsheetId] { return readRows(spreadsheetId); };
    QString label = QStringLiteral("Invoice update check");
    const SheetRows after = co_await readRetryingWithin<SheetRows>(_log, _clock, std::move(label), std::move(read));
    // Searched by id again rather than reusing index, because rows may have moved since the first
    // read.
    const qsizetype landed = findRecordRow(after, record.id);
    const QDateTime now = _clock.now();
    // Compared as the unchanged-row check does: the row read back, encoded again, against the
    // row sent (the sent cells carry the text guard the read ones have lost).
    const std::optional<InvoiceRecord> written = landed < 0 ? std::nullopt : InvoiceRecord::fromRow(after[landed], now);
    if (written && written->toRow() == record.toRow())
        co_return;
    // The record is missing or differs from what was sent, so the caller gets the write's own
    // failure, not one from the check.
    std::rethrow_exception(failure);
}

QCoro::Task<> InvoiceTrackingService::deleteRecord(QString spreadsheetId, QString recordId)
{
    co_await ensureTab(spreadsheetId);
    // The id column is enough to find the row, and starting at row 2 keeps the header out of the
    // search.
    QString range = QStringLiteral("A2:A");
    QString title = tabTitle;
    const SheetRows rows = co_await _sheets->getRows(std::move(range), spreadsheetId, std::move(title));
    const qsizetype index = findRecordRow(rows, recordId);
    if (index < 0)
        throw StateError(recordNotFound(recordId));
    const SheetTabIds tabs = co_await _sheets->getTabIds(spreadsheetId);
    // value() would return 0 for a missing title, and 0 can be the id of a real tab, so the delete
    // could hit the wrong one.
    if (!tabs.contains(tabTitle))
        throw StateError(UserWords(u"Tab \"%1\" not found.").arg(tabTitle));
    // deleteRow counts rows from 0, unlike updateRow: index 3 is sheet row 5, passed here as 4.
    co_await _sheets->deleteRow(int(index) + 1, tabs.value(tabTitle), std::move(spreadsheetId));
}

} // namespace pq
