#pragma once
// The "Clients" tab of the Reference Lists spreadsheet: the customers the invoice editor offers
// and records. Every operation takes the Reference Lists spreadsheet id first; Sheets failures
// reach the caller unchanged.
#include "base/clock.h"
#include "core/client.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/google/sheets_service.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace pq {

class ClientService
{
public:
    static inline const QString tabTitle = QStringLiteral("Clients");

    // The clock and the log serve the look-up after a lost answer.
    ClientService(std::shared_ptr<SheetsService> sheets, Clock &clock, DiagnosticLog &log);

    QCoro::Task<> ensureTab(QString spreadsheetId);
    // Sorted by the lower-cased name; rows without a name are skipped.
    QCoro::Task<QList<Client>> listClients(QString spreadsheetId);
    // Inserts or updates by the trimmed name (ignoring case); a blank name writes nothing.
    // With `expectedPrevious` (an edit of a client as it was opened) the stored row must still
    // read as that client (ConcurrentEditException otherwise, nothing written) and the client
    // is written as given. Without it (a document save recording its customer), blank fields
    // keep the stored client's details.
    QCoro::Task<> saveClient(QString spreadsheetId, Client client, std::optional<Client> expectedPrevious = std::nullopt);
    // Deletes the first row of the name (trimmed, ignoring case); nothing when it is not there.
    QCoro::Task<> deleteClient(QString spreadsheetId, QString name);

private:
    QCoro::Task<SheetRows> readRows(QString spreadsheetId);
    // The sheet row number of the client of that name; none when there is none.
    QCoro::Task<std::optional<int>> rowNumberOf(QString spreadsheetId, QString name);

    std::shared_ptr<SheetsService> _sheets;
    Clock &_clock;
    DiagnosticLog &_log;
};

} // namespace pq
