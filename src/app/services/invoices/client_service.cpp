/*
 * Keeps the client list in one spreadsheet tab and holds no rows between calls. Listing, saving
 * and deleting each make sure of the tab, read its rows afresh and find a client by lower-cased
 * name. The index found is then turned into a sheet position, which holds only as long as the rows
 * have not moved since that read.
 */
#include "services/invoices/client_service.h"

#include "core/concurrent_edit.h"
#include "services/google/list_tab_rows.h"
#include "services/google/lost_answer.h"
#include "services/reference_lists/reference_list_rows.h"

#include <algorithm>

namespace pq {

namespace {

// The first row whose first cell, lower-cased (not trimmed), equals the name lower-cased.
qsizetype findClientRow(const SheetRows &rows, const QString &name)
{
    // Only the wanted name is trimmed by the callers, so a stored "Acme " is not found for "acme".
    const QString wanted = name.toLower();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!rows[i].isEmpty() && rows[i].front().toString().toLower() == wanted)
            return i;
    }
    return -1;
}

} // namespace

ClientService::ClientService(std::shared_ptr<SheetsService> sheets, Clock &clock, DiagnosticLog &log)
    : _sheets(std::move(sheets)), _clock(clock), _log(log)
{
}

QCoro::Task<> ClientService::ensureTab(QString spreadsheetId)
{
    SheetTabIds existing = co_await _sheets->getTabIds(spreadsheetId);
    QStringList header = Client::headers();
    QString title = tabTitle;
    co_await _sheets->ensureTab(std::move(existing), std::move(header), std::move(spreadsheetId), std::move(title));
}

QCoro::Task<SheetRows> ClientService::readRows(QString spreadsheetId)
{
    QString title = tabTitle;
    QStringList headers = Client::headers();
    SheetRows rows = co_await getListRows(*_sheets, std::move(spreadsheetId), std::move(title), std::move(headers), 2);
    co_return rows;
}

QCoro::Task<std::optional<int>> ClientService::rowNumberOf(QString spreadsheetId, QString name)
{
    const SheetRows rows = co_await readRows(std::move(spreadsheetId));
    const qsizetype index = findClientRow(rows, name);
    if (index < 0)
        co_return std::nullopt;
    // Index 0 is sheet row 2, below the header: a client at index 3 is on row 5.
    co_return int(index) + 2;
}

QCoro::Task<QList<Client>> ClientService::listClients(QString spreadsheetId)
{
    co_await ensureTab(spreadsheetId);
    const SheetRows rows = co_await readRows(spreadsheetId);
    QList<Client> clients;
    for (const SheetRow &row : rows) {
        if (std::optional<Client> client = Client::fromRow(row))
            clients << *client;
    }
    // Names that differ only in case keep their order in the sheet, because the sort is stable.
    std::stable_sort(clients.begin(), clients.end(),
                     [](const Client &a, const Client &b) { return a.name.toLower() < b.name.toLower(); });
    co_return clients;
}

QCoro::Task<> ClientService::saveClient(QString spreadsheetId, Client client, std::optional<Client> expectedPrevious)
{
    const QString name = client.name.trimmed();
    if (name.isEmpty())
        co_return;
    co_await ensureTab(spreadsheetId);
    const SheetRows rows = co_await readRows(spreadsheetId);
    const qsizetype index = findClientRow(rows, name);
    Client toWrite = client.copyWith(name);
    QString title = tabTitle;
    if (index < 0) {
        SheetRow row = toWrite.toRow();
        QString anchor = appendAnchorBelow(rows);
        // A handler may not contain co_await, so the exception is kept and dealt with after the
        // catch block.
        std::exception_ptr failure;
        try {
            // The id is copied here and not moved, because the look-up after a failure needs it
            // again.
            co_await _sheets->appendRow(std::move(row), spreadsheetId, std::move(title), std::move(anchor));
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        // Never sent twice: the name tells whether the lost append had landed.
        AppendedRowLookup lookup = [this, spreadsheetId, name] { return rowNumberOf(spreadsheetId, name); };
        // The first copy of the title was moved into the append, so a fresh one is made.
        QString tab = tabTitle;
        QString key = name;
        co_await reconcileLostAppend(failure, _log, _clock, std::move(tab), std::move(key), std::move(lookup));
        co_return;
    }
    // A stored row that does not read as a client is compared as an empty row below, or adds
    // nothing to the blank fields.
    const std::optional<Client> stored = Client::fromRow(rows[index]);
    if (expectedPrevious)
        assertRowUnchanged(stored ? stored->toRow() : SheetRow{}, QStringLiteral("This client"), expectedPrevious->toRow());
    else if (stored)
        toWrite = toWrite.filledFrom(*stored);
    SheetRow row = toWrite.toRow();
    co_await _sheets->updateRow(std::move(row), int(index) + 2, std::move(spreadsheetId), std::move(title));
}

QCoro::Task<> ClientService::deleteClient(QString spreadsheetId, QString name)
{
    co_await ensureTab(spreadsheetId);
    // Read after ensureTab, so that the id of a tab it has just created can be found as well.
    const SheetTabIds tabs = co_await _sheets->getTabIds(spreadsheetId);
    if (!tabs.contains(tabTitle))
        co_return;
    const SheetRows rows = co_await readRows(spreadsheetId);
    const qsizetype index = findClientRow(rows, name.trimmed());
    if (index < 0)
        co_return;
    // Dimension indexes count from 0 with the header at 0, hence + 1 where updateRow takes + 2:
    // index 3 is sheet row 5, dimension index 4.
    QList<SheetDimensionOp> ops{DeleteDimensionOp{tabs.value(tabTitle), SheetDimension::rows, int(index) + 1}};
    co_await _sheets->applyStructuralOps(std::move(ops), std::move(spreadsheetId));
}

} // namespace pq
