/*
 * Builds a new spreadsheet from one financial year's entries, with one tab per month and a summary
 * tab, and puts it in place of the previous export. Control runs through `convert`: gather entries
 * and reference lists, sort the entries into months, build the blocks, create and fill the file,
 * wait for the cells to read back, style, tag, and only then retire the old export. Tab titles,
 * written rows and styling plans are separate lists matched by position, so their order must
 * agree. A failed tab write ends the export with an exception, whereas failures in styling or in
 * retiring the old file are caught and logged.
 */
#include "services/export/cashbook_export_service.h"

#include "base/error_info.h"
#include "base/join_tasks.h"
#include "core/cashbook_export_styling.h"
#include "core/cashbook_view_tables.h"
#include "core/receipt_entry.h"
#include "core/sheet_columns.h"
#include "services/cashbook/receipts_repository.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/google/drive_service.h"
#include "services/google/sheets_service.h"
#include "services/reference_lists/category_business_percent_service.h"
#include "services/reference_lists/category_service.h"

#include <exception>

namespace pq {

// Added to the new file's title when writing its tabs fails. Such a file is never tagged as the
// year's export, because the exception leaves `convert` before the tagging step.
const QString CashbookExportService::incompleteSuffix = QStringLiteral(" (INCOMPLETE \u2014 please delete and retry)");

namespace {

// Written on its own into the first cell of each tab once styling has succeeded.
const QString exportLogoText = QStringLiteral("Plumquill");

// Each cell goes out as a string variant; nothing is parsed into numbers or dates here. Rows keep
// their own lengths, so a ragged block stays ragged.
SheetRows sheetRowsOf(const CashbookRows &rows)
{
    SheetRows out;
    out.reserve(rows.size());
    for (const QStringList &row : rows) {
        SheetRow cells;
        cells.reserve(row.size());
        for (const QString &cell : row)
            cells << QVariant(cell);
        out << cells;
    }
    return out;
}

// Sheets leaves trailing empty rows and cells out of what it returns, so a read may be smaller
// than the block that was written. A position beyond its end therefore counts as empty text
// instead of indexing out of bounds.
QString readCellText(const QList<QList<QVariant>> &read, qsizetype row, qsizetype column)
{
    if (row >= read.size() || column >= read[row].size())
        return {};
    return read[row][column].toString();
}

// The strings and rows are taken by value so that they live in the coroutine's frame while several
// writes run side by side; `sheets` is only a reference and must outlive the task.
QCoro::Task<> writeTab(SheetsService &sheets, QString spreadsheetId, QString tabTitle, SheetRows rows)
{
    co_await sheets.writeRange(std::move(spreadsheetId), 1, 1, std::move(tabTitle), std::move(rows));
}

} // namespace

// The range runs from A1 to the widest row's last column and the last row. Rows of 2, 5 and 4
// cells give columnLetter(5) and row 3. Both counts are held at 1 or more, so an empty block still
// yields a valid one-row range.
QString writtenRange(const CashbookRows &rows)
{
    qsizetype widest = 1;
    for (const QStringList &row : rows)
        widest = std::max(widest, row.size());
    return QStringLiteral("A1:") + columnLetter(int(widest)) + QString::number(std::max<qsizetype>(rows.size(), 1));
}

// Compares presence, not content: Sheets may show a value differently from the text sent, so
// equality would be too strict. Cells written empty are skipped, and one non-empty cell that still
// reads blank is enough to return true.
bool hasUnsettledCell(const CashbookRows &written, const QList<QList<QVariant>> &read)
{
    for (qsizetype r = 0; r < written.size(); ++r)
        for (qsizetype c = 0; c < written[r].size(); ++c)
            if (!written[r][c].isEmpty() && readCellText(read, r, c).trimmed().isEmpty())
                return true;
    return false;
}

// `accountName` may be an empty function; `convert` tests it before calling, and asks it only when
// the region has no business name.
CashbookExportService::CashbookExportService(SheetsService &sheets, DriveService &drive, ReceiptsRepository &receipts,
                                             CategoryService &categories,
                                             CategoryBusinessPercentService &businessPercentages, DiagnosticLog &log,
                                             Clock &clock, std::function<std::optional<QString>()> accountName)
    : _sheets(sheets)
    , _drive(drive)
    , _receipts(receipts)
    , _categories(categories)
    , _businessPercentages(businessPercentages)
    , _log(log)
    , _clock(clock)
    , _accountName(std::move(accountName))
{
}

// Passes on the repository's labels without looking at the entries behind them, so a listed year
// can still make `convert` return an empty result.
QCoro::Task<QStringList> CashbookExportService::listConvertibleFinancialYears(QString cashbookSpreadsheetId)
{
    QStringList labels = co_await _receipts.listFinancialYearLabels(std::move(cashbookSpreadsheetId));
    co_return labels;
}

// Asks Drive once per year, one after another, so the result follows the label order. Years
// without an export are left out, and a lookup that throws fails the whole listing.
QCoro::Task<QList<CashbookExportInfo>> CashbookExportService::listExistingExports(QString cashbookSpreadsheetId)
{
    // Copied first because the parameter is moved into the next call, while the loop needs the id
    // for each lookup.
    QString cashbookId = cashbookSpreadsheetId;
    const QStringList labels = co_await listConvertibleFinancialYears(std::move(cashbookSpreadsheetId));
    QList<CashbookExportInfo> exports;
    for (const QString &label : labels) {
        QString year = label;
        QString project = cashbookId;
        const std::optional<QString> id = co_await _drive.findCashbookExport(std::move(year), std::move(project));
        if (id)
            exports.append({label, *id});
    }
    co_return exports;
}

// The previous export is touched last, so an exception from any earlier step leaves it in place.
// An empty result means there was nothing to export.
QCoro::Task<CashbookExportResult> CashbookExportService::convert(CashbookExportRequest request)
{
    const QString label = request.financialYearLabel;
    const RegionConfig region = request.region;

    // 1-2: the entries and the reference lists, from the caller when it has them.
    QList<ReceiptEntry> entries;
    QStringList categories;
    std::optional<QStringList> columnOrder;
    QMap<QString, double> percentages;
    if (request.prefetched) {
        // Prefetched entries are not checked against the year here; those dated outside it drop
        // out when the months are filled.
        entries = request.prefetched->entries;
    } else {
        QString year = label;
        QString referenceLists = request.referenceListsSpreadsheetId;
        RegionConfig regionCopy = region;
        QString cashbook = request.spreadsheetId;
        entries = co_await _receipts.listAllReceipts(std::move(year), std::move(referenceLists), std::move(regionCopy),
                                                     std::move(cashbook));
    }
    // Returns before any lookup or file creation, so an empty year neither makes a blank
    // spreadsheet nor retires an existing export.
    if (entries.isEmpty())
        co_return CashbookExportResult{};
    if (request.prefetched) {
        categories = request.prefetched->listedCategories;
        columnOrder = request.prefetched->columnOrder;
        percentages = request.prefetched->businessPercentages;
    } else {
        // Each read shares ownership of its result holder, so the target of the assignment stays
        // alive for as long as that coroutine does.
        auto categoryRead = std::make_shared<QStringList>();
        auto orderRead = std::make_shared<QStringList>();
        auto percentRead = std::make_shared<QMap<QString, double>>();
        std::vector<QCoro::Task<>> reads;
        // These lambdas capture nothing on purpose. The lambda object is gone at the end of the
        // statement while its coroutine may still be suspended; parameters are kept in the
        // coroutine frame, captures would not be.
        reads.push_back([](CategoryService &service, QString id, std::shared_ptr<QStringList> out) -> QCoro::Task<> {
            *out = co_await service.listCategories(std::move(id));
        }(_categories, request.referenceListsSpreadsheetId, categoryRead));
        reads.push_back([](CategoryService &service, QString id, std::shared_ptr<QStringList> out) -> QCoro::Task<> {
            *out = co_await service.listCanonicalColumnOrder(std::move(id));
        }(_categories, request.referenceListsSpreadsheetId, orderRead));
        reads.push_back([](CategoryBusinessPercentService &service, QString id,
                           std::shared_ptr<QMap<QString, double>> out) -> QCoro::Task<> {
            *out = co_await service.listBusinessPercentages(std::move(id));
        }(_businessPercentages, request.referenceListsSpreadsheetId, percentRead));
        // The holders may be read only after this point, when the three reads have finished.
        co_await joinTasks(std::move(reads));
        categories = *categoryRead;
        columnOrder = *orderRead;
        percentages = *percentRead;
    }

    // 3-4: the tax column, and "Uncategorised" only when an expense needs it.
    std::optional<QString> taxHeader;
    // Without a tax name in the region no tax header is set, even when the caller asked for tax.
    if (request.includeTax && !region.taxName.isEmpty())
        taxHeader = region.taxName;
    // Kept apart from `categories`, which may gain the uncategorised entry below: expenses must be
    // judged against the user's own list, not the extended one.
    const QStringList listedCategories = categories;
    bool needsUncategorised = false;
    for (const ReceiptEntry &entry : entries)
        needsUncategorised = needsUncategorised || hasUnknownCategory(entry, listedCategories);
    // The `contains` test prevents a duplicate when the user's list already has a category of that
    // name.
    if (needsUncategorised && !categories.contains(uncategorisedCategory))
        categories.append(uncategorisedCategory);

    // 5-6: months of the year, entries sorted into them.
    const QList<MonthBucket> buckets = monthBucketsForFinancialYear(financialYearStartFromLabel(label, region));
    // One list per bucket, empty to begin with, so a month without entries still gets its block
    // and its tab.
    QList<QList<ReceiptEntry>> incomeByMonth(buckets.size());
    QList<QList<ReceiptEntry>> expensesByMonth(buckets.size());
    for (const ReceiptEntry &entry : entries) {
        // An entry that fits no bucket is logged and skipped without stopping the export. If this
        // happens to all entries, the file is still created, with empty months.
        const std::optional<int> month = monthBucketIndexFor(entry.date.date(), buckets);
        if (!month) {
            _log.log(QStringLiteral("Cashbook export: entry dated %1 falls outside financial year %2 \u2014 excluded.")
                         .arg(isoLocalDateTime(entry.date), label));
            continue;
        }
        // Only expenses have their categories mapped onto the known ones; income entries are kept
        // as they came.
        if (entry.type == ReceiptType::income)
            incomeByMonth[*month].append(entry);
        else
            expensesByMonth[*month].append(withKnownCategories(entry, listedCategories));
    }

    // 7-10: the blocks.
    std::optional<QString> owner;
    // The region's business name wins over the account name. An empty account name is turned into
    // no owner at all, so the blocks never receive a blank one.
    if (!region.businessName.isEmpty())
        owner = region.businessName;
    else if (_accountName)
        owner = _accountName();
    if (owner && owner->isEmpty())
        owner.reset();
    QList<MonthCashbookBlock> monthBlocks;
    QStringList incomeQuantities;
    QStringList expenseQuantities;
    // Blocks and quantities are appended in bucket order, so index m means the same month in each
    // list handed to the summary.
    for (qsizetype m = 0; m < buckets.size(); ++m) {
        monthBlocks.append(buildMonthCashbookBlock(owner, categories, columnOrder, expensesByMonth[m], label,
                                                   request.hyperlinkMerchant, incomeByMonth[m],
                                                   request.merchantItemsShape, region, taxHeader));
        incomeQuantities << joinedQuantities(incomeByMonth[m]);
        expenseQuantities << joinedQuantities(expensesByMonth[m]);
    }
    const SummaryCashbookBlock summary =
        buildSummaryBlock(owner, percentages, categories, columnOrder, expenseQuantities, label, incomeQuantities,
                          monthBlocks, buckets, taxHeader, request.taxSummaryColumns);

    // 11: the previous export of this project's year, asked for before the new one exists so
    // the new one can never be taken for it.
    QString lookUpYear = label;
    QString lookUpProject = request.spreadsheetId;
    const std::optional<QString> previous =
        co_await _drive.findCashbookExport(std::move(lookUpYear), std::move(lookUpProject));

    // 12: the new spreadsheet in the destination folder.
    QStringList tabTitles;
    // This order, months first and summary last, must be repeated in `written` and `plans`. With
    // twelve buckets the summary has index 12 in all three.
    for (const MonthBucket &bucket : buckets)
        tabTitles << bucket.label;
    tabTitles << summaryTabLabel;
    const QString title = QStringLiteral("Cashbook ") + label;
    QStringList createTabs = tabTitles;
    QString createTitle = title;
    const QString newId = co_await _sheets.createSpreadsheet(std::move(createTabs), std::move(createTitle));
    QString movedId = newId;
    QString destination = request.rootFolderId;
    co_await _drive.moveNewFileToFolder(std::move(movedId), std::move(destination));

    // 13: all tabs written side by side.
    QList<CashbookRows> written;
    // The rows are kept after the write because the read-back check compares the sheet with them.
    for (const MonthCashbookBlock &block : monthBlocks)
        written << block.rows;
    written << summary.rows;
    {
        std::vector<QCoro::Task<>> writes;
        for (qsizetype t = 0; t < tabTitles.size(); ++t) {
            QString id = newId;
            QString tab = tabTitles[t];
            SheetRows rows = sheetRowsOf(written[t]);
            writes.push_back(writeTab(_sheets, std::move(id), std::move(tab), std::move(rows)));
        }
        // The exception is carried out of the handler because `co_await` is not allowed inside a
        // catch block, and the rename below has to be awaited.
        std::exception_ptr failure;
        try {
            co_await joinTasks(std::move(writes));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            try {
                QString renamedId = newId;
                QString incompleteTitle = title + incompleteSuffix;
                co_await _drive.renameFile(std::move(renamedId), std::move(incompleteTitle));
            } catch (...) {
                // The write's failure is what the user needs to hear about.
            }
            // Leaves before tagging and retiring, so the previous export remains the current one.
            std::rethrow_exception(failure);
        }
    }

    // 14: Sheets may answer a write before every cell reads back; styling unsettled cells
    // would misjudge their sizes.
    {
        std::vector<QCoro::Task<>> waits;
        for (qsizetype t = 0; t < tabTitles.size(); ++t) {
            QString id = newId;
            QString tab = tabTitles[t];
            CashbookRows rows = written[t];
            waits.push_back(waitUntilSettled(std::move(id), std::move(tab), std::move(rows)));
        }
        co_await joinTasks(std::move(waits));
    }

    // 15: styling and the logo text, best effort.
    std::vector<std::function<std::vector<CashbookStyleOp>(int)>> plans;
    // The sheet ids are not known yet, so each plan is a function to be called with its id later.
    // It holds its own copy of the block and does not depend on this loop.
    for (const MonthCashbookBlock &block : monthBlocks)
        plans.push_back([block, shape = request.merchantItemsShape](int sheetId) {
            return monthTabStylingOps(sheetId, block, shape);
        });
    plans.push_back([summary](int sheetId) { return summaryTabStylingOps(sheetId, summary); });
    QColor accent = request.accentColor;
    QString styledId = newId;
    QStringList styledTabs = tabTitles;
    co_await styleAndLabel(std::move(accent), std::move(styledId), std::move(styledTabs), std::move(plans));

    // 16-17: the new export becomes current, then the previous one goes.
    QString taggedYear = label;
    QString taggedId = newId;
    QString taggedProject = request.spreadsheetId;
    // Tagging waits until the data is written, and comes before the old export is retired, so a
    // failure here does not leave the year without an export.
    co_await _drive.tagAsCashbookExport(std::move(taggedYear), std::move(taggedId), std::move(taggedProject));

    CashbookExportResult result;
    result.spreadsheetId = newId;
    if (previous) {
        QString previousId = *previous;
        QString year = label;
        result.notice = co_await retirePreviousExport(std::move(previousId), std::move(year));
    }
    co_return result;
}

// Yields a notice only when link sharing could not be turned off. Failures of the Drive calls are
// caught here, so they cannot cost the caller the result of a finished export.
QCoro::Task<std::optional<QString>> CashbookExportService::retirePreviousExport(QString previousId, QString label)
{
    std::optional<QString> notice;
    // A link to the old export must stop working: the trash alone keeps links alive until
    // the trash is emptied.
    bool shared = true;
    try {
        QString checked = previousId;
        const std::optional<QString> role = co_await _drive.anyonePermissionRole(std::move(checked));
        shared = role.has_value();
    } catch (...) {
        // If the sharing state cannot be read, the file is treated as shared: an unneeded attempt
        // to unshare costs little, a link left working does not.
        shared = true;
    }
    if (shared) {
        try {
            QString unshared = previousId;
            co_await _drive.unshareFolderFromAnyone(std::move(unshared));
        } catch (...) {
            _log.log(QStringLiteral("Cashbook export: could not stop sharing previous export %1 \u2014 %2")
                         .arg(previousId, ErrorInfo::current().rawText));
            notice = QStringLiteral("The link to the previous cashbook for %1 could not be turned off. It is in your "
                                    "Drive trash: empty the trash to make sure the old link stops working.")
                         .arg(label);
        }
    }
    // Tried whether or not unsharing worked. A failure here is logged but adds no notice.
    try {
        QString trashed = previousId;
        co_await _drive.trashFile(std::move(trashed));
    } catch (...) {
        _log.log(QStringLiteral("Cashbook export: could not trash previous export %1 \u2014 %2")
                     .arg(previousId, ErrorInfo::current().rawText));
    }
    co_return notice;
}

// Polls one tab until its written cells read back. Running out of attempts is not an error: the
// export carries on to styling. A read that throws does reach the caller.
QCoro::Task<> CashbookExportService::waitUntilSettled(QString spreadsheetId, QString tabTitle, CashbookRows written)
{
    const QString range = writtenRange(written);
    for (int attempt = 1; attempt <= readBackAttempts; ++attempt) {
        QString cells = range;
        QString id = spreadsheetId;
        QString tab = tabTitle;
        const SheetRows read = co_await _sheets.getRows(std::move(cells), std::move(id), std::move(tab));
        // Testing for the last attempt here avoids a pointless final pause: n attempts make at
        // most n reads and n - 1 pauses.
        if (!hasUnsettledCell(written, read) || attempt == readBackAttempts)
            co_return;
        co_await _clock.sleep(readBackPause);
    }
}

// Needs a plan for each tab title, at the same index. Failures are logged and swallowed, because
// the data is already in the sheet and should still become the current export.
QCoro::Task<> CashbookExportService::styleAndLabel(QColor accent, QString spreadsheetId, QStringList tabTitles,
                                                   std::vector<std::function<std::vector<CashbookStyleOp>(int)>> plans)
{
    try {
        QString idForTabs = spreadsheetId;
        const SheetTabIds tabIds = co_await _sheets.getTabIds(std::move(idForTabs));
        std::vector<CashbookStyleOp> ops;
        for (qsizetype t = 0; t < tabTitles.size(); ++t) {
            const auto id = tabIds.constFind(tabTitles[t]);
            // A title with no matching tab loses only its own styling; the other tabs go on.
            if (id == tabIds.constEnd())
                continue;
            for (CashbookStyleOp &op : plans[size_t(t)](*id))
                ops.push_back(std::move(op));
        }
        QString styled = spreadsheetId;
        // The operations of all tabs go out in one call, so there is a single outcome to handle
        // for the whole spreadsheet.
        co_await _sheets.applyCashbookStyling(accent, std::move(ops), std::move(styled));
    } catch (...) {
        _log.log(QStringLiteral("Cashbook export: styling failed for %1 \u2014 %2 (the data itself is unaffected)")
                     .arg(spreadsheetId, ErrorInfo::current().rawText));
        // Ends the function, so the logo text is not written either when styling fails.
        co_return;
    }
    try {
        std::vector<QCoro::Task<>> logos;
        for (const QString &tab : tabTitles) {
            QString id = spreadsheetId;
            QString title = tab;
            SheetRows logo;
            // A single row with a single cell, so this write covers just the top-left cell and
            // leaves the rest of the tab as it is.
            logo.append(SheetRow{QVariant(exportLogoText)});
            logos.push_back(writeTab(_sheets, std::move(id), std::move(title), std::move(logo)));
        }
        co_await joinTasks(std::move(logos));
    } catch (...) {
        _log.log(QStringLiteral("Cashbook export: logo write failed for %1 \u2014 %2 (the data itself is unaffected)")
                     .arg(spreadsheetId, ErrorInfo::current().rawText));
    }
}

} // namespace pq
