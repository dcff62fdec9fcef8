#pragma once
// Clears whole financial years: moves a year's processed receipt files out of its "Processed
// Receipts" subfolder and then deletes the year's tab, and deletes the year's quotes, voided
// and paid invoices from the Invoices tab (their PDFs to Rubbish). Invoices still awaiting
// payment are never deleted. Strictly sequential; a year whose files or records could not all
// be handled stops the run before its tab is deleted and before any later year is touched.
#include "base/exceptions.h"
#include "base/clock.h"
#include "core/app_workspace.h"
#include "core/financial_year_service.h"
#include "core/invoice_record.h"
#include "core/region_config.h"
#include "services/cashbook/invoice_tracking_service.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/google/drive_service.h"
#include "services/google/sheets_service.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace pq {

enum class ClearPhase { listingFiles, movingFiles, updatingSpreadsheet, clearingInvoices };
QString clearPhaseLabel(ClearPhase phase);

// Where a cleared year's receipt files go.
enum class ClearDestination { rubbish, inbox };

// One step of a run. done/total: files in movingFiles, records in clearingInvoices, both 0 in
// listingFiles, both the year's number of files in updatingSpreadsheet.
struct ClearProgress
{
    QString yearLabel;
    int yearIndex = 0; // 1-based
    int yearCount = 0;
    ClearPhase phase = ClearPhase::listingFiles;
    int done = 0;
    int total = 0;
    bool operator==(const ClearProgress &) const = default;
};

struct ClearRequest
{
    bool includeInvoices = false;
    bool includeReceipts = true;
    QStringList years; // in list order
    AppWorkspace workspace;
    std::optional<RegionConfig> region;
    ClearDestination destination = ClearDestination::rubbish;
};

struct ClearSummary
{
    int movedFiles = 0;
    int deletedRecords = 0;
    int keptOutstanding = 0;
    bool operator==(const ClearSummary &) const = default;
};

class ClearSpreadsheetService
{
public:
    // The pauses of a move's retries: after the first and the second failure.
    static constexpr milliseconds firstRetryPause{1000};
    static constexpr milliseconds secondRetryPause{3000};
    static constexpr int moveAttempts = 3;

    using ProgressSink = std::function<void(const ClearProgress &)>;

    ClearSpreadsheetService(std::shared_ptr<DriveService> drive, std::shared_ptr<SheetsService> sheets,
                            std::shared_ptr<InvoiceTrackingService> invoices, Clock &clock, DiagnosticLog &log);

    // Runs the whole clear; failures stop it (StateError with the user's message for missing
    // folders, tabs and the summaries of files or records that could not be handled).
    QCoro::Task<ClearSummary> clear(ClearRequest request, ProgressSink progress);

    // The destination's name in texts: Rubbish, or the inbox's name in double quotes.
    static QString destinationText(ClearDestination destination);
    // "Cleared 2024 — moved 5 receipt files to Rubbish."
    static QString finishedMessage(const QStringList &years, ClearDestination destination, const ClearSummary &summary);
    // The stop after a year's files: counts, up to three names and how many more.
    static UserWords filesFailedMessage(int failed, int total, const QString &year, const QStringList &names);
    static UserWords recordsFailedMessage(int failed, int total, const QString &year);

private:
    QCoro::Task<> withRetry(std::function<QCoro::Task<>()> operation);
    QCoro::Task<int> clearReceipts(ClearRequest request, QString year, int index, ProgressSink progress);

    std::shared_ptr<DriveService> _drive;
    std::shared_ptr<SheetsService> _sheets;
    std::shared_ptr<InvoiceTrackingService> _invoices;
    FinancialYearService _years;
    Clock &_clock;
    DiagnosticLog &_log;
};

} // namespace pq
