#pragma once
// The cashbook export: one financial year of the ledger as a new, formatted spreadsheet of
// twelve month tabs and a Summary, tagged as that project's export of the year, replacing the
// previous one. Every run is independent and keeps no state.
#include "base/clock.h"
#include "core/cashbook_layout.h"
#include "core/cashbook_styling.h"
#include "services/cashbook/cashbook_export.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace pq {

class CategoryBusinessPercentService;
class CategoryService;
class DiagnosticLog;
class DriveService;
class ReceiptsRepository;
class SheetsService;

struct CashbookExportInfo
{
    QString financialYearLabel;
    QString spreadsheetId;
    bool operator==(const CashbookExportInfo &) const = default;
};

class CashbookExportService final : public CashbookExporter
{
public:
    // The title suffix of a spreadsheet whose tabs could not all be written.
    static const QString incompleteSuffix;
    // Reads of a tab before the export goes on regardless, and the pause between them.
    static constexpr int readBackAttempts = 8;
    static constexpr milliseconds readBackPause{1500};

    CashbookExportService(SheetsService &sheets, DriveService &drive, ReceiptsRepository &receipts,
                          CategoryService &categories, CategoryBusinessPercentService &businessPercentages,
                          DiagnosticLog &log, Clock &clock, std::function<std::optional<QString>()> accountName);

    QCoro::Task<CashbookExportResult> convert(CashbookExportRequest request) override;
    // The cashbook's year labels, newest first.
    QCoro::Task<QStringList> listConvertibleFinancialYears(QString cashbookSpreadsheetId);
    // The years of this cashbook that have an export, newest first (one look-up at a time).
    QCoro::Task<QList<CashbookExportInfo>> listExistingExports(QString cashbookSpreadsheetId);

private:
    // Turns off the old export's link, then trashes it; a notice when the link stays on.
    QCoro::Task<std::optional<QString>> retirePreviousExport(QString previousId, QString label);
    QCoro::Task<> waitUntilSettled(QString spreadsheetId, QString tabTitle, CashbookRows written);
    QCoro::Task<> styleAndLabel(QColor accent, QString spreadsheetId, QStringList tabTitles,
                                std::vector<std::function<std::vector<CashbookStyleOp>(int)>> plans);

    SheetsService &_sheets;
    DriveService &_drive;
    ReceiptsRepository &_receipts;
    CategoryService &_categories;
    CategoryBusinessPercentService &_businessPercentages;
    DiagnosticLog &_log;
    Clock &_clock;
    std::function<std::optional<QString>()> _accountName;
};

// The widest written row (at least 1 column) and the row count as "A1:<column><rows>".
QString writtenRange(const CashbookRows &rows);
// A cell written with text that reads back missing or blank.
bool hasUnsettledCell(const CashbookRows &written, const QList<QList<QVariant>> &read);

} // namespace pq
