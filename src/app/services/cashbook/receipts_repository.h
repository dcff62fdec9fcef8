#pragma once
// The ledger: stores ReceiptEntry records as rows of the cashbook's financial-year tabs, reads
// them back, finds duplicates and linked rows, deletes rows and keeps the year tabs in order.
// It keeps no cache: every operation reads what it needs from the spreadsheet. The only state
// is the set of deletes whose outcome stayed unknown, so that their retry can tell "already
// gone" from "never there".
//
// Another device may change a tab's columns (a category column, the tax column) between the
// layout read and the write, and a row written for the old header then stands under the new one
// one column off. So every row write ends with a check of the row under the header as stored;
// a row that does not stand as written is taken out and written again under that header. When
// the rounds run out, the save's rows are taken out before it reports that it failed.
// Two devices adding a tab's tax column at once: the insert claims an id of the tab, so only
// the first lands and the other uses it.
//
// Lost responses: the layout read and the duplicate check's data read are retried once after
// 2 s; an append is never sent twice but reconciled by looking its row id up. An append is
// idempotent by its row id: a row id already in the tab is not written again, so a retry of
// an entry whose first append landed unseen writes nothing. Row-id look-ups are retried on
// transient failures (lost responses, rate limits, 5xx) with growing pauses within lookupTimeLimit.
//
// g++ 12: pass every argument as a named value of the exact parameter type (std::move it).
#include "core/financial_year_service.h"
#include "core/ledger_layout_config.h"
#include "core/receipt_entry.h"
#include "core/receipt_row_mapper.h"
#include "core/region_config.h"
#include "base/clock.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/google/drive_service.h"
#include "services/google/lost_answer.h"
#include "services/google/sheets_service.h"

#include <QCoro/QCoroTask>
#include <QSet>

#include <exception>
#include <functional>
#include <optional>

namespace pq {

// A receipt about to be saved, as the duplicate check compares it.
struct DuplicateCandidate
{
    double amount = 0.0;
    QDateTime date;
    QString merchant;
};

// What the duplicate check found: one list of duplicates per candidate, and the rows that
// already name the receipt's file, in sheet order.
struct DuplicateCheck
{
    QList<QList<ReceiptEntry>> duplicates;
    QList<ReceiptEntry> rowsOfSourceFile;
    // The layout of the first candidate's tab; nothing when the tab or its header is missing.
    std::optional<LedgerLayoutConfig> layout;
};

class ReceiptsRepository
{
public:
    // The pauses of a row-id look-up between attempts: the first pause, doubled each time, while
    // the pauses together stay within the limit.
    static constexpr milliseconds lookupFirstRetryDelay = lostAnswerFirstRetryDelay;
    static constexpr milliseconds lookupTimeLimit = lostAnswerLookupTimeLimit;

    // The canonical order of the visible columns kept in the Reference Lists spreadsheet
    // (CategoryService::listCanonicalColumnOrder).
    using CanonicalColumnOrderReader = std::function<QCoro::Task<QStringList>(QString referenceListsSpreadsheetId)>;

    ReceiptsRepository(SheetsService &sheets, CanonicalColumnOrderReader canonicalColumnOrder, DriveService &drive,
                       FinancialYearService financialYears, ReceiptRowMapper mapper, Clock &clock,
                       DiagnosticLog &log);

    // The layout of the tab of the date's financial year; nothing when the tab or a header row
    // is missing.
    QCoro::Task<std::optional<LedgerLayoutConfig>> resolveLayoutForDate(QDateTime date,
                                                                        QString referenceListsSpreadsheetId,
                                                                        RegionConfig region, QString spreadsheetId);

    // One list of duplicates per candidate, in the candidates' order. Each candidate is looked
    // up in the tab of its own financial year; knownLayout is the layout of the first
    // candidate's tab.
    QCoro::Task<QList<QList<ReceiptEntry>>> findDuplicatesForCandidates(
        QList<DuplicateCandidate> candidates, std::optional<QString> excludeRowId,
        std::optional<LedgerLayoutConfig> knownLayout, QString referenceListsSpreadsheetId, RegionConfig region,
        QString spreadsheetId);

    // findDuplicatesForCandidates, which also collects the rows of the first candidate's tab
    // whose source file is sourceFileId (none when empty). Without knownLayout the first tab's
    // layout and rows come from one read, and the layout is passed back.
    QCoro::Task<DuplicateCheck> checkForDuplicates(QList<DuplicateCandidate> candidates,
                                                   std::optional<QString> excludeRowId,
                                                   std::optional<LedgerLayoutConfig> knownLayout, QString sourceFileId,
                                                   QString referenceListsSpreadsheetId, RegionConfig region,
                                                   QString spreadsheetId);

    // The row ids of the rows of the date's tab whose source file is sourceFileId, in sheet
    // order; empty when the tab is missing. Transient failures are retried.
    QCoro::Task<QStringList> rowIdsOfSourceFile(QDateTime date, QString sourceFileId,
                                                std::optional<LedgerLayoutConfig> knownLayout,
                                                QString referenceListsSpreadsheetId, RegionConfig region,
                                                QString spreadsheetId);

    // Writes one row into the tab of the entry's financial year, creating the tab when needed.
    // firstTry: no append of this row id was ever sent, so the look-up that keeps a retry from
    // writing the row twice is left out. Completes only once the row stands under the tab's
    // header as stored, and yields that header's layout, so later steps of the same save (more
    // rows, the check after it) need not read it again.
    QCoro::Task<LedgerLayoutConfig> append(ReceiptEntry entry, QString referenceListsSpreadsheetId,
                                           RegionConfig region, QString spreadsheetId,
                                           std::optional<LedgerLayoutConfig> knownLayout = std::nullopt,
                                           bool firstTry = false);

    // Every readable row of the tab in sheet order; empty when the tab or its header is missing.
    QCoro::Task<QList<ReceiptEntry>> listAllReceipts(QString financialYearLabel, QString referenceListsSpreadsheetId,
                                                     RegionConfig region, QString spreadsheetId);

    // The other entries of the date's tab sharing the linked group id, without rowId itself.
    QCoro::Task<QList<ReceiptEntry>> findLinkedEntries(QDateTime date, QString rowId, QString linkedReceiptGroupId,
                                                       QString referenceListsSpreadsheetId, RegionConfig region,
                                                       QString spreadsheetId);

    // Deletes the one sheet row holding the row id (the ledger's "delete"). It checks itself
    // against rows moved by other devices meanwhile: it succeeds only once the row id is gone,
    // and puts back a row it removed by mistake (after the table).
    QCoro::Task<> deleteReceipt(QString referenceListsSpreadsheetId, QString rowId, QString spreadsheetId,
                                QString tabTitle);

    // Heads the tax column of every year tab with taxName where the tab still heads it with
    // another name the layout reader takes for the tax (the name taxName replaced), all tabs in
    // one request so that they change together. Nothing for an empty name.
    QCoro::Task<> renameTaxColumns(QString taxName, QString referenceListsSpreadsheetId, QString spreadsheetId);

    // Titles of the financial-year tabs, newest first.
    QCoro::Task<QStringList> listFinancialYearLabels(QString spreadsheetId);

    // Year tabs first in ascending order, then "Invoices". Never fails: failures are logged.
    QCoro::Task<> reorderFinancialYearTabs(QString spreadsheetId);

    // What every layout read of one spreadsheet needs: the tabs' column counts, the tax header
    // the region expects and the one that name replaced. Work over several year tabs reads it
    // once and shares it.
    struct LayoutFetchContext
    {
        QMap<QString, int> columnCounts;
        std::optional<QString> expectedTaxHeader;
        std::optional<QString> replacedTaxHeader;
    };

    QCoro::Task<LayoutFetchContext> fetchLayoutContext(QString spreadsheetId, QString referenceListsSpreadsheetId);
    // The same, read beside the spreadsheet's tab ids (which tell whether a tab exists).
    QCoro::Task<LayoutFetchContext> fetchLayoutContextAndTabIds(QString spreadsheetId, QString referenceListsSpreadsheetId,
                                                                SheetTabIds *tabIds);
    // The layout of the tab from its first recognisable header row within rows 1–20; nothing
    // when the tab is missing or has none. Not retried.
    QCoro::Task<std::optional<LedgerLayoutConfig>> readLayoutWith(LayoutFetchContext context, QString tabTitle,
                                                                  QString spreadsheetId);
    // Title → sheet id of the financial-year tabs.
    QCoro::Task<SheetTabIds> financialYearTabIds(QString spreadsheetId);

    // A year tab read whole in one request: the layout from its first recognisable header row
    // within rows 1–20 and the data rows under it, each cut to the layout's columns.
    struct YearTab
    {
        std::optional<LedgerLayoutConfig> layout;
        SheetRows rows;
        bool blank = true; // no cell of the tab holds text (also when the tab is missing)
        std::optional<int> sheetId; // read by the delete only
    };
    QCoro::Task<YearTab> readYearTabWith(LayoutFetchContext context, QString tabTitle, QString spreadsheetId);

private:
    struct WriteTarget
    {
        LedgerLayoutConfig layout;
        bool tabJustMade = false; // made by this call: it holds no rows yet
    };
    // A tab as stored right after a write: its header's layout, every row under the header as
    // wide as the grid, and whether the region has a tax the tab should have a column for.
    struct StoredTab
    {
        YearTab tab;
        bool taxExpected = false;
    };
    using RowTest = std::function<bool(const SheetRow &)>;

    QCoro::Task<std::optional<LedgerLayoutConfig>> readLayout(QString tabTitle, QString spreadsheetId,
                                                              QString referenceListsSpreadsheetId);
    QCoro::Task<std::optional<LedgerLayoutConfig>> resolveForRead(QString tabTitle, QString spreadsheetId,
                                                                  QString referenceListsSpreadsheetId);
    // readYearTabWith after reading the context; a lost response is read again once.
    QCoro::Task<YearTab> readYearTab(QString tabTitle, QString spreadsheetId, QString referenceListsSpreadsheetId);
    QCoro::Task<YearTab> readYearTabOnce(QString tabTitle, QString spreadsheetId, QString referenceListsSpreadsheetId);
    // readYearTabOnce, with the tab's sheet id read beside the context.
    QCoro::Task<YearTab> readYearTabForDelete(QString tabTitle, QString spreadsheetId,
                                              QString referenceListsSpreadsheetId);
    QCoro::Task<WriteTarget> resolveForWrite(QString tabTitle, QString spreadsheetId,
                                                    QString referenceListsSpreadsheetId);
    // Adds the tax column to a tab made while the tax was off; yields the layout of the header
    // as stored afterwards.
    QCoro::Task<LedgerLayoutConfig> addTaxColumn(LedgerLayoutConfig layout, QString taxHeader, int sheetId,
                                                 QString tabTitle, QString spreadsheetId,
                                                 QString referenceListsSpreadsheetId);
    // readYearTabWith without cutting the rows to the layout's columns.
    QCoro::Task<YearTab> readWholeTab(LayoutFetchContext context, QString tabTitle, QString spreadsheetId);
    QCoro::Task<YearTab> readWholeTabOnce(QString tabTitle, QString spreadsheetId, QString referenceListsSpreadsheetId);
    QCoro::Task<StoredTab> readStoredTab(QString tabTitle, QString spreadsheetId, QString referenceListsSpreadsheetId);
    // Appends the row built for the layout, reconciling a lost answer; sent once.
    QCoro::Task<> appendOnce(ReceiptEntry entry, RegionConfig region, LedgerLayoutConfig layout, QString tabTitle,
                             QString spreadsheetId);
    // Writes the entry's row for the layout (unless mayBeThere and it is found) and checks it
    // under the header as stored; a row that does not stand as written is taken out and
    // written again. Yields the layout of the stored header.
    QCoro::Task<LedgerLayoutConfig> writeRowChecked(ReceiptEntry entry, RegionConfig region, LedgerLayoutConfig layout,
                                                    bool mayBeThere, QString tabTitle, QString spreadsheetId,
                                                    QString referenceListsSpreadsheetId);
    // Where the entry's row stands under the layout: every copy as written for it (stands), no
    // row holding its row id (gone), or a row written for another layout (misplaced).
    enum class WrittenRow { stands, gone, misplaced };
    WrittenRow writtenRowUnder(const ReceiptEntry &entry, const RegionConfig &region, const LedgerLayoutConfig &layout,
                               const SheetRows &rows) const;
    // Deletes every data row holding the row id in any cell after Date (a copy written for any
    // header), and nothing else: rows that vanish meanwhile are never written back.
    QCoro::Task<> removeOwnRows(QString rowId, QString tabTitle, QString spreadsheetId,
                                QString referenceListsSpreadsheetId);
    // One try at deleting data row `index` of `before` (read right before): deletes it, reads
    // the rows again and puts back a row the delete took instead. Yields the rows read after.
    // unsettledKey (when not empty) is remembered as unsettled once the delete was sent.
    QCoro::Task<SheetRows> deleteDataRow(SheetRows before, qsizetype index, RowTest isTarget, LedgerLayoutConfig layout,
                                         int sheetId, QString rowId, QString tabTitle, QString spreadsheetId,
                                         QString referenceListsSpreadsheetId, QString unsettledKey);
    // The row of the copy `before` that a delete at data row `position` (the target) removed
    // instead of the target, judged from the rows read afterwards; nothing when no row of the
    // copy is gone.
    static std::optional<qsizetype> rowTakenInstead(const SheetRows &before, const SheetRows &after, int idColumn,
                                                    bool targetGone, qsizetype position);
    static std::optional<qsizetype> indexWhere(const SheetRows &rows, const RowTest &test);
    QCoro::Task<SheetRows> readRowsRetrying(LedgerLayoutConfig layout, QString tabTitle, QString spreadsheetId);
    QCoro::Task<> restoreRow(SheetRow copy, std::optional<RegionConfig> region, LedgerLayoutConfig layout,
                             QString tabTitle, QString spreadsheetId, QString referenceListsSpreadsheetId);
    QCoro::Task<SheetRows> readDataRowsWithRetry(LedgerLayoutConfig layout, QString tabTitle, QString spreadsheetId);
    QCoro::Task<SheetRows> readDataRows(LedgerLayoutConfig layout, QString tabTitle, QString spreadsheetId);
    QCoro::Task<std::optional<int>> findRowNumber(LedgerLayoutConfig layout, QString rowId, QString tabTitle,
                                                  QString spreadsheetId);
    QCoro::Task<std::optional<int>> findRowNumberRetrying(LedgerLayoutConfig layout, QString rowId, QString tabTitle,
                                                          QString spreadsheetId);
    QList<ReceiptEntry> entriesFrom(const SheetRows &rows, const RegionConfig &region,
                                    const LedgerLayoutConfig &layout) const;

    SheetsService &_sheets;
    CanonicalColumnOrderReader _canonicalColumnOrder;
    DriveService &_drive;
    FinancialYearService _financialYears;
    ReceiptRowMapper _mapper;
    Clock &_clock;
    DiagnosticLog &_log;
    // Deletes (spreadsheet, tab, row id) whose outcome stayed unknown: a retry that finds no
    // such row reports success, since the earlier delete had landed.
    QSet<QString> _unsettledDeletes;
};

} // namespace pq
