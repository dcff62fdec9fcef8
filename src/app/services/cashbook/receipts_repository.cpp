#include "services/cashbook/receipts_repository.h"
#include "services/cashbook/row_id_not_found.h"

#include "core/cell_text.h"
#include "base/error_info.h"
#include "base/exceptions.h"
#include "base/join_tasks.h"
#include "core/number_text.h"
#include "core/sheet_columns.h"
#include "services/google/lost_answer.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <memory>

namespace pq {

namespace {

const QString invoicesTabTitle = QStringLiteral("Invoices");
const QString resolveLayoutLabel = QStringLiteral("Resolve layout");
const QString duplicateCheckLabel = QStringLiteral("Duplicate check");
constexpr auto readRetryDelay = std::chrono::seconds(2);
// Attempts at deleting the row of a row id while the rows around it move.
constexpr int deleteAttempts = 5;
const QString deleteCheckLabel = QStringLiteral("Delete check");
const QString writeCheckLabel = QStringLiteral("Append check");
// Writes of one row, each checked under the header as stored, while the columns keep moving.
constexpr int writeRounds = 3;

// Runs a read; after a lost response (outcome unknown, nothing written) it logs the loss under
// label, pauses, and runs the read once more. read is a plain callable, not a coroutine: it
// starts the read afresh on each call.
template<typename T, typename Read>
QCoro::Task<T> readRetryingLostResponseOnce(DiagnosticLog &log, Clock &clock, QString label, Read read)
{
    std::exception_ptr lost;
    try {
        T value = co_await read();
        co_return value;
    } catch (...) {
        if (!isLostResponse(std::current_exception()))
            throw;
        lost = std::current_exception();
    }
    log.log(QStringLiteral("%1: lost response (%2) — retrying once").arg(label, errorSummary(lost)));
    co_await clock.sleep(readRetryDelay);
    T value = co_await read();
    co_return value;
}

QString valueText(const SheetValue &value)
{
    return value.isNull() ? QString() : value.toString();
}

QStringList rowTexts(const SheetRow &row)
{
    QStringList texts;
    texts.reserve(row.size());
    for (const auto &value : row)
        texts << valueText(value);
    return texts;
}

SheetRow sheetRow(const QStringList &cells)
{
    SheetRow row;
    row.reserve(cells.size());
    for (const auto &cell : cells)
        row << SheetValue(cell);
    return row;
}

bool sameDay(const QDateTime &a, const QDateTime &b)
{
    return a.date() == b.date();
}

QString normalisedMerchant(const QString &merchant)
{
    return merchant.trimmed().toLower();
}

bool isDuplicate(const ReceiptEntry &entry, const DuplicateCandidate &candidate,
                 const std::optional<QString> &excludeRowId)
{
    if (excludeRowId && entry.rowId == *excludeRowId)
        return false;
    if (!sameDay(entry.date, candidate.date))
        return false;
    return std::abs(entry.amount - candidate.amount) < 0.005
           || normalisedMerchant(entry.merchant) == normalisedMerchant(candidate.merchant);
}

QCoro::Task<> columnCountsInto(SheetsService &sheets, QString spreadsheetId, QMap<QString, int> *counts)
{
    *counts = co_await sheets.getTabColumnCounts(std::move(spreadsheetId));
}

QCoro::Task<> tabIdsInto(SheetsService &sheets, QString spreadsheetId, SheetTabIds *tabIds)
{
    *tabIds = co_await sheets.getTabIds(std::move(spreadsheetId));
}

QCoro::Task<> taxHeadersInto(DriveService &drive, QString spreadsheetId, QString referenceListsSpreadsheetId,
                             ReceiptsRepository::LayoutFetchContext *context)
{
    std::optional<QString> referenceLists = std::move(referenceListsSpreadsheetId);
    const std::optional<RegionConfig> config = co_await drive.findRegionConfig(std::move(spreadsheetId), std::move(referenceLists));
    if (config && !config->taxName.isEmpty())
        context->expectedTaxHeader = config->taxName;
    if (config && !config->replacedTaxName.isEmpty())
        context->replacedTaxHeader = config->replacedTaxName;
}

// Rows under a header the app cannot recognise could never be read back: nothing is written.
StateError unreadableHeader(const QString &tabTitle)
{
    return StateError(UserWords(u"The tab \"%1\" has no column titles the app can read (Date, Income, RowId and "
                                     "the others), so the receipt was not saved. Restore its header row, then save "
                                     "again.")
                          .arg(tabTitle));
}

// The id the insert of a tab's tax column claims: the same on every device for that tab,
// positive and never 0 (the service reads 0 as "none given").
int taxColumnClaimId(int sheetId)
{
    return int((quint32(sheetId) * 2654435761u) & 0x7FFFFFFFu) | 1;
}

// No row holds anything at that position.
bool columnIsEmpty(const SheetRows &rows, int position)
{
    return std::all_of(rows.cbegin(), rows.cend(), [position](const SheetRow &row) {
        return row.size() <= position || valueText(row.at(position)).isEmpty();
    });
}

// The 0-based positions, right to left, of the empty columns titled as the tax right before the
// tax column (more than one device added it); none without a tax column.
QList<int> emptyExtraTaxColumns(const ReceiptsRepository::YearTab &tab)
{
    QList<int> extras;
    if (!tab.layout || !tab.layout->taxHeader)
        return extras;
    const VisibleColumn sameTitle = CategoryColumnEntry{*tab.layout->taxHeader};
    const auto &columns = tab.layout->visibleColumns;
    for (qsizetype k = columns.size() - 1; k >= 0 && columns.at(k) == sameTitle; --k) {
        if (columnIsEmpty(tab.rows, int(k) + 1))
            extras << int(k) + 1;
    }
    return extras;
}

// The number formed by the first four digits of a title (2024 for "FY2024-25").
int firstFourDigits(const QString &title)
{
    QString digits;
    for (const QChar c : title) {
        if (c.isDigit() && c.unicode() < 128) {
            digits += c;
            if (digits.size() == 4)
                break;
        }
    }
    return digits.toInt();
}

} // namespace

ReceiptsRepository::ReceiptsRepository(SheetsService &sheets, CanonicalColumnOrderReader canonicalColumnOrder,
                                       DriveService &drive, FinancialYearService financialYears,
                                       ReceiptRowMapper mapper, Clock &clock, DiagnosticLog &log)
    : _sheets(sheets)
    , _canonicalColumnOrder(std::move(canonicalColumnOrder))
    , _drive(drive)
    , _financialYears(financialYears)
    , _mapper(std::move(mapper))
    , _clock(clock)
    , _log(log)
{
}

// ---- Layout ----

QCoro::Task<ReceiptsRepository::LayoutFetchContext> ReceiptsRepository::fetchLayoutContext(
    QString spreadsheetId, QString referenceListsSpreadsheetId)
{
    // Neither read needs the other's answer.
    LayoutFetchContext context;
    std::vector<QCoro::Task<>> running;
    running.push_back(columnCountsInto(_sheets, spreadsheetId, &context.columnCounts));
    running.push_back(taxHeadersInto(_drive, spreadsheetId, referenceListsSpreadsheetId, &context));
    co_await joinTasks(std::move(running));
    co_return context;
}

QCoro::Task<ReceiptsRepository::LayoutFetchContext> ReceiptsRepository::fetchLayoutContextAndTabIds(
    QString spreadsheetId, QString referenceListsSpreadsheetId, SheetTabIds *tabIds)
{
    LayoutFetchContext context;
    std::vector<QCoro::Task<>> running;
    running.push_back(tabIdsInto(_sheets, spreadsheetId, tabIds));
    running.push_back(columnCountsInto(_sheets, spreadsheetId, &context.columnCounts));
    running.push_back(taxHeadersInto(_drive, spreadsheetId, referenceListsSpreadsheetId, &context));
    co_await joinTasks(std::move(running));
    co_return context;
}

QCoro::Task<std::optional<LedgerLayoutConfig>> ReceiptsRepository::readLayout(QString tabTitle, QString spreadsheetId,
                                                                             QString referenceListsSpreadsheetId)
{
    LayoutFetchContext context = co_await fetchLayoutContext(spreadsheetId, referenceListsSpreadsheetId);
    auto layout = co_await readLayoutWith(std::move(context), std::move(tabTitle), std::move(spreadsheetId));
    co_return layout;
}

QCoro::Task<std::optional<LedgerLayoutConfig>> ReceiptsRepository::readLayoutWith(LayoutFetchContext context,
                                                                                 QString tabTitle,
                                                                                 QString spreadsheetId)
{
    const auto count = context.columnCounts.constFind(tabTitle);
    if (count == context.columnCounts.constEnd())
        co_return std::nullopt;
    QString range = QStringLiteral("A1:") + columnLetter(*count) + QStringLiteral("20");
    const SheetRows rows = co_await _sheets.getRows(std::move(range), spreadsheetId, tabTitle);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        auto layout = _mapper.layoutFromHeaderRow(rowTexts(rows.at(i)), int(i) + 1, context.expectedTaxHeader,
                                                 context.replacedTaxHeader);
        if (layout)
            co_return layout;
    }
    co_return std::nullopt;
}

QCoro::Task<ReceiptsRepository::YearTab> ReceiptsRepository::readYearTabWith(LayoutFetchContext context,
                                                                             QString tabTitle, QString spreadsheetId)
{
    YearTab tab = co_await readWholeTab(std::move(context), std::move(tabTitle), std::move(spreadsheetId));
    if (!tab.layout)
        co_return tab;
    // The rows as wide as a read of the layout's data range would give them.
    const qsizetype width = ReceiptRowMapper::totalColumnCount(*tab.layout);
    for (auto &row : tab.rows)
        if (row.size() > width)
            row.resize(width);
    co_return tab;
}

QCoro::Task<ReceiptsRepository::YearTab> ReceiptsRepository::readWholeTab(LayoutFetchContext context, QString tabTitle,
                                                                          QString spreadsheetId)
{
    YearTab tab;
    const auto count = context.columnCounts.constFind(tabTitle);
    if (count == context.columnCounts.constEnd())
        co_return tab;
    // Header and rows in one read: the header is looked for where readLayoutWith looks.
    QString range = QStringLiteral("A1:") + columnLetter(std::max(*count, 1));
    SheetRows rows = co_await _sheets.getRows(std::move(range), spreadsheetId, tabTitle);
    const qsizetype headerRows = std::min<qsizetype>(rows.size(), 20);
    for (qsizetype i = 0; i < headerRows && !tab.layout; ++i)
        tab.layout = _mapper.layoutFromHeaderRow(rowTexts(rows.at(i)), int(i) + 1, context.expectedTaxHeader,
                                                 context.replacedTaxHeader);
    for (qsizetype i = 0; i < rows.size() && tab.blank; ++i)
        for (const auto &value : rows.at(i))
            if (!valueText(value).isEmpty()) {
                tab.blank = false;
                break;
            }
    if (!tab.layout)
        co_return tab;
    rows.remove(0, std::min<qsizetype>(rows.size(), tab.layout->headerRow));
    tab.rows = std::move(rows);
    co_return tab;
}

QCoro::Task<ReceiptsRepository::YearTab> ReceiptsRepository::readWholeTabOnce(QString tabTitle, QString spreadsheetId,
                                                                              QString referenceListsSpreadsheetId)
{
    LayoutFetchContext context = co_await fetchLayoutContext(spreadsheetId, referenceListsSpreadsheetId);
    YearTab tab = co_await readWholeTab(std::move(context), std::move(tabTitle), std::move(spreadsheetId));
    co_return tab;
}

QCoro::Task<ReceiptsRepository::StoredTab> ReceiptsRepository::readStoredTab(QString tabTitle, QString spreadsheetId,
                                                                             QString referenceListsSpreadsheetId)
{
    // Fresh column counts: the grid may have grown or shrunk since the layout was read.
    LayoutFetchContext context = co_await fetchLayoutContext(spreadsheetId, referenceListsSpreadsheetId);
    StoredTab stored;
    stored.taxExpected = context.expectedTaxHeader.has_value();
    stored.tab = co_await readWholeTab(std::move(context), std::move(tabTitle), std::move(spreadsheetId));
    co_return stored;
}

QCoro::Task<ReceiptsRepository::YearTab> ReceiptsRepository::readYearTabOnce(QString tabTitle, QString spreadsheetId,
                                                                             QString referenceListsSpreadsheetId)
{
    LayoutFetchContext context = co_await fetchLayoutContext(spreadsheetId, referenceListsSpreadsheetId);
    YearTab tab = co_await readYearTabWith(std::move(context), std::move(tabTitle), std::move(spreadsheetId));
    co_return tab;
}

QCoro::Task<ReceiptsRepository::YearTab> ReceiptsRepository::readYearTab(QString tabTitle, QString spreadsheetId,
                                                                         QString referenceListsSpreadsheetId)
{
    auto read = [this, tabTitle, spreadsheetId, referenceListsSpreadsheetId] {
        return readYearTabOnce(tabTitle, spreadsheetId, referenceListsSpreadsheetId);
    };
    YearTab tab = co_await readRetryingLostResponseOnce<YearTab>(_log, _clock, resolveLayoutLabel, std::move(read));
    co_return tab;
}

QCoro::Task<ReceiptsRepository::YearTab> ReceiptsRepository::readYearTabForDelete(QString tabTitle,
                                                                                  QString spreadsheetId,
                                                                                  QString referenceListsSpreadsheetId)
{
    SheetTabIds tabIds;
    LayoutFetchContext context = co_await fetchLayoutContextAndTabIds(spreadsheetId, referenceListsSpreadsheetId, &tabIds);
    YearTab tab = co_await readYearTabWith(std::move(context), tabTitle, std::move(spreadsheetId));
    const auto sheetId = tabIds.constFind(tabTitle);
    if (sheetId != tabIds.constEnd())
        tab.sheetId = *sheetId;
    co_return tab;
}

QCoro::Task<std::optional<LedgerLayoutConfig>> ReceiptsRepository::resolveForRead(QString tabTitle,
                                                                                 QString spreadsheetId,
                                                                                 QString referenceListsSpreadsheetId)
{
    auto read = [this, tabTitle, spreadsheetId, referenceListsSpreadsheetId] {
        return readLayout(tabTitle, spreadsheetId, referenceListsSpreadsheetId);
    };
    auto layout = co_await readRetryingLostResponseOnce<std::optional<LedgerLayoutConfig>>(_log, _clock, resolveLayoutLabel,
                                                                                           std::move(read));
    co_return layout;
}

QCoro::Task<ReceiptsRepository::WriteTarget> ReceiptsRepository::resolveForWrite(QString tabTitle,
                                                                               QString spreadsheetId,
                                                                               QString referenceListsSpreadsheetId)
{
    // Whether the tab exists, its column counts and the tax header: read together, since a new
    // tab's layout needs the tax header too.
    SheetTabIds tabIds;
    LayoutFetchContext context = co_await fetchLayoutContextAndTabIds(spreadsheetId, referenceListsSpreadsheetId, &tabIds);
    const bool isNewTab = !tabIds.contains(tabTitle);
    if (!isNewTab) {
        const YearTab existing = co_await readYearTabWith(context, tabTitle, spreadsheetId);
        if (existing.layout && !existing.layout->taxHeader && context.expectedTaxHeader) {
            LedgerLayoutConfig layout = *existing.layout;
            QString taxHeader = *context.expectedTaxHeader;
            LedgerLayoutConfig withTax = co_await addTaxColumn(std::move(layout), std::move(taxHeader),
                                                               tabIds.value(tabTitle), tabTitle, spreadsheetId,
                                                               referenceListsSpreadsheetId);
            co_return WriteTarget{withTax, false};
        }
        if (existing.layout)
            co_return WriteTarget{*existing.layout, false};
        // A tab begun by an earlier save whose later steps failed holds nothing at all: finish
        // it. Rows under a header the app cannot recognise could never be read back: refuse.
        if (!existing.blank)
            throw unreadableHeader(tabTitle);
        _log.log(QStringLiteral("Year tab: \"%1\" has no header row and no rows — finishing it").arg(tabTitle));
    }

    const QStringList canonicalOrder = co_await _canonicalColumnOrder(referenceListsSpreadsheetId);
    LedgerLayoutConfig layout;
    for (const auto &key : canonicalOrder)
        layout.visibleColumns << ReceiptRowMapper::columnForCanonicalEntry(key);
    layout.headerRow = 1;
    layout.hasAppUseDivider = true;
    if (context.expectedTaxHeader)
        layout.taxHeader = *context.expectedTaxHeader;

    // The header row goes in last: a tab with a header is a finished tab, and one without is
    // finished by the next save, whichever step failed.
    if (isNewTab) {
        bool madeElsewhere = false;
        try {
            QStringList noHeader;
            co_await _sheets.ensureTab(tabIds, std::move(noHeader), spreadsheetId, tabTitle, layout.headerRow);
        } catch (const ApiException &e) {
            // Another window or device made the tab since it was looked up: not a failure.
            if (e.status() != 400 || !e.serverMessage().contains(QLatin1String("already exists")))
                throw;
            madeElsewhere = true;
        }
        if (madeElsewhere) {
            _log.log(QStringLiteral("Year tab: \"%1\" was just made elsewhere — using it").arg(tabTitle));
            WriteTarget target = co_await resolveForWrite(tabTitle, spreadsheetId, referenceListsSpreadsheetId);
            co_return target;
        }
    }
    SheetTabIds updated;
    QMap<QString, int> columnCounts;
    {
        std::vector<QCoro::Task<>> running;
        running.push_back(tabIdsInto(_sheets, spreadsheetId, &updated));
        running.push_back(columnCountsInto(_sheets, spreadsheetId, &columnCounts));
        co_await joinTasks(std::move(running));
    }
    const auto sheetId = updated.constFind(tabTitle);
    std::vector<QCoro::Task<>> finishing;
    // Ordering starts first: its read of the tab order is then served by the read above,
    // before the writes beside it make that read stale (they change nothing it depends on).
    finishing.push_back(reorderFinancialYearTabs(spreadsheetId));
    if (sheetId != updated.constEnd()) {
        const int totalColumns = ReceiptRowMapper::totalColumnCount(layout);
        const int columns = columnCounts.value(tabTitle, totalColumns);
        if (columns > 0 && columns < totalColumns) {
            // The app columns are hidden before the header exists, so the grid must reach them.
            QList<SheetDimensionOp> widen;
            for (int c = columns; c < totalColumns; ++c)
                widen << InsertDimensionOp{*sheetId, SheetDimension::columns, columns - 1};
            co_await _sheets.applyStructuralOps(std::move(widen), spreadsheetId);
        }
        // Protecting, hiding and ordering touch different things: they go together.
        const int headerRow = layout.headerRow;
        const int tabId = *sheetId;
        const int firstHidden = ReceiptRowMapper::appUseSectionStartColumn(layout);
        finishing.push_back(_sheets.protectHeaderRow(headerRow, tabId, spreadsheetId));
        finishing.push_back(_sheets.setColumnsHidden(totalColumns, tabId, spreadsheetId, firstHidden));
    }
    co_await joinTasks(std::move(finishing));

    // Header texts include category names the user typed: keep them text.
    SheetRow header;
    for (const auto &text : _mapper.headersFor(layout))
        header << SheetValue(textCell(text));
    co_await _sheets.updateRow(std::move(header), layout.headerRow, spreadsheetId, tabTitle);
    co_return WriteTarget{layout, true};
}

QCoro::Task<LedgerLayoutConfig> ReceiptsRepository::addTaxColumn(LedgerLayoutConfig layout, QString taxHeader,
                                                                 int sheetId, QString tabTitle, QString spreadsheetId,
                                                                 QString referenceListsSpreadsheetId)
{
    // Made while tax tracking was off: the tax column goes where a new tab has it, after the
    // visible columns, before anything is written under the tax turned on again. The rows
    // already there read as before (an empty cell is no tax).
    const int column = int(layout.visibleColumns.size()) + 2;
    _log.log(QStringLiteral("Year tab: \"%1\" has no tax column — adding \"%2\" as column %3")
                 .arg(tabTitle, taxHeader, QString::number(column)));
    // Two devices saving at once would each insert one. The insert claims an id of the tab in
    // the same request, so only the first lands; the other's is refused whole.
    bool claimed = true;
    try {
        QString header = taxHeader;
        std::optional<int> claim = taxColumnClaimId(sheetId);
        co_await _sheets.insertTextColumn(std::move(header), column, layout.headerRow, sheetId, spreadsheetId, tabTitle,
                                          std::move(claim));
    } catch (const ApiException &e) {
        if (e.status() != 400)
            throw;
        claimed = false;
    }
    YearTab tab = co_await readWholeTabOnce(tabTitle, spreadsheetId, referenceListsSpreadsheetId);
    if (!claimed) {
        if (tab.layout && tab.layout->taxHeader) {
            _log.log(QStringLiteral("Year tab: \"%1\" was just given its tax column elsewhere — using it").arg(tabTitle));
            co_return *tab.layout;
        }
        // Refused, yet no tax column: the claim outlived a column removed since.
        _log.log(QStringLiteral("Year tab: \"%1\" holds an old claim of its tax column — adding it unclaimed").arg(tabTitle));
        QString header = taxHeader;
        std::optional<int> noClaim;
        co_await _sheets.insertTextColumn(std::move(header), column, layout.headerRow, sheetId, spreadsheetId, tabTitle,
                                          std::move(noClaim));
        tab = co_await readWholeTabOnce(tabTitle, spreadsheetId, referenceListsSpreadsheetId);
    }
    // Looked at again: a device that inserts without a claim may have added one as well. The
    // one kept is the one the header reader takes for the tax (the last before the divider);
    // those of its title right before it go when no row holds anything in them. A column is
    // deleted by its number, which a column added, removed or moved on another device shifts:
    // the numbers come from a read made right before the delete, and only while it agrees with
    // the read before it on the whole header and on those columns being empty.
    for (int attempt = 0; attempt < deleteAttempts && tab.layout && tab.layout->taxHeader; ++attempt) {
        const QList<int> extras = emptyExtraTaxColumns(tab);
        if (extras.isEmpty())
            break;
        YearTab fresh = co_await readWholeTabOnce(tabTitle, spreadsheetId, referenceListsSpreadsheetId);
        const bool unchanged = fresh.layout == tab.layout && emptyExtraTaxColumns(fresh) == extras;
        tab = std::move(fresh);
        if (!unchanged)
            continue;
        QList<SheetDimensionOp> ops; // right to left, so each index holds when its turn comes
        for (const int position : extras)
            ops << DeleteDimensionOp{sheetId, SheetDimension::columns, position};
        _log.log(QStringLiteral("Year tab: \"%1\" has %2 more \"%3\" column(s) — removing the empty ones")
                     .arg(tabTitle, QString::number(extras.size()), *tab.layout->taxHeader));
        co_await _sheets.applyStructuralOps(std::move(ops), spreadsheetId);
        tab = co_await readWholeTabOnce(tabTitle, spreadsheetId, referenceListsSpreadsheetId);
    }
    if (!tab.layout)
        throw unreadableHeader(tabTitle);
    co_return *tab.layout;
}

QCoro::Task<std::optional<LedgerLayoutConfig>> ReceiptsRepository::resolveLayoutForDate(
    QDateTime date, QString referenceListsSpreadsheetId, RegionConfig region, QString spreadsheetId)
{
    QString tabTitle = _financialYears.sheetLabelFor(date, region);
    auto layout = co_await resolveForRead(std::move(tabTitle), spreadsheetId, referenceListsSpreadsheetId);
    co_return layout;
}

// ---- Reading rows ----

QCoro::Task<SheetRows> ReceiptsRepository::readDataRows(LedgerLayoutConfig layout, QString tabTitle,
                                                        QString spreadsheetId)
{
    QString range = ReceiptRowMapper::fullDataRange(layout);
    SheetRows rows = co_await _sheets.getRows(std::move(range), spreadsheetId, tabTitle);
    co_return rows;
}

QCoro::Task<SheetRows> ReceiptsRepository::readDataRowsWithRetry(LedgerLayoutConfig layout, QString tabTitle,
                                                                 QString spreadsheetId)
{
    auto read = [this, layout, tabTitle, spreadsheetId] { return readDataRows(layout, tabTitle, spreadsheetId); };
    SheetRows rows = co_await readRetryingLostResponseOnce<SheetRows>(_log, _clock, duplicateCheckLabel, std::move(read));
    co_return rows;
}

QList<ReceiptEntry> ReceiptsRepository::entriesFrom(const SheetRows &rows, const RegionConfig &region,
                                                    const LedgerLayoutConfig &layout) const
{
    QList<QStringList> texts;
    texts.reserve(rows.size());
    for (const auto &row : rows)
        texts << rowTexts(row);
    return _mapper.fromRows(texts, region, layout);
}

QCoro::Task<QList<ReceiptEntry>> ReceiptsRepository::listAllReceipts(QString financialYearLabel,
                                                                     QString referenceListsSpreadsheetId,
                                                                     RegionConfig region, QString spreadsheetId)
{
    const YearTab tab = co_await readYearTab(financialYearLabel, spreadsheetId, referenceListsSpreadsheetId);
    if (!tab.layout)
        co_return QList<ReceiptEntry>{};
    co_return entriesFrom(tab.rows, region, *tab.layout);
}

QCoro::Task<QList<ReceiptEntry>> ReceiptsRepository::findLinkedEntries(QDateTime date, QString rowId,
                                                                       QString linkedReceiptGroupId,
                                                                       QString referenceListsSpreadsheetId,
                                                                       RegionConfig region, QString spreadsheetId)
{
    QString tabTitle = _financialYears.sheetLabelFor(date, region);
    QList<ReceiptEntry> all =
        co_await listAllReceipts(std::move(tabTitle), std::move(referenceListsSpreadsheetId), region, spreadsheetId);
    QList<ReceiptEntry> linked;
    for (auto &entry : all) {
        if (entry.linkedReceiptGroupId == linkedReceiptGroupId && entry.rowId != rowId)
            linked << std::move(entry);
    }
    co_return linked;
}

QCoro::Task<QList<QList<ReceiptEntry>>> ReceiptsRepository::findDuplicatesForCandidates(
    QList<DuplicateCandidate> candidates, std::optional<QString> excludeRowId,
    std::optional<LedgerLayoutConfig> knownLayout, QString referenceListsSpreadsheetId, RegionConfig region,
    QString spreadsheetId)
{
    QString noFile;
    DuplicateCheck check = co_await checkForDuplicates(std::move(candidates), std::move(excludeRowId),
                                                       std::move(knownLayout), std::move(noFile),
                                                       std::move(referenceListsSpreadsheetId), std::move(region),
                                                       std::move(spreadsheetId));
    co_return check.duplicates;
}

QCoro::Task<DuplicateCheck> ReceiptsRepository::checkForDuplicates(QList<DuplicateCandidate> candidates,
                                                                   std::optional<QString> excludeRowId,
                                                                   std::optional<LedgerLayoutConfig> knownLayout,
                                                                   QString sourceFileId,
                                                                   QString referenceListsSpreadsheetId,
                                                                   RegionConfig region, QString spreadsheetId)
{
    DuplicateCheck result;
    if (candidates.isEmpty())
        co_return result;

    // Each candidate is compared with the tab of its own financial year; each tab is read once.
    QStringList labels;
    for (const auto &candidate : candidates)
        labels << _financialYears.sheetLabelFor(candidate.date, region);
    const QString firstLabel = labels.front();
    QHash<QString, QList<ReceiptEntry>> entriesByTab;
    for (const auto &label : labels) {
        if (entriesByTab.contains(label))
            continue;
        QList<ReceiptEntry> entries;
        if (label == firstLabel && knownLayout) {
            const SheetRows rows = co_await readDataRowsWithRetry(*knownLayout, label, spreadsheetId);
            entries = entriesFrom(rows, region, *knownLayout);
            result.layout = knownLayout;
        } else {
            const YearTab tab = co_await readYearTab(label, spreadsheetId, referenceListsSpreadsheetId);
            if (tab.layout)
                entries = entriesFrom(tab.rows, region, *tab.layout);
            if (label == firstLabel)
                result.layout = tab.layout;
        }
        entriesByTab.insert(label, std::move(entries));
    }

    for (qsizetype i = 0; i < candidates.size(); ++i) {
        QList<ReceiptEntry> duplicates;
        for (const auto &entry : entriesByTab.value(labels.at(i))) {
            if (isDuplicate(entry, candidates.at(i), excludeRowId))
                duplicates << entry;
        }
        result.duplicates << std::move(duplicates);
    }
    if (!sourceFileId.isEmpty()) {
        for (const auto &entry : entriesByTab.value(firstLabel)) {
            if (entry.sourceFileId == sourceFileId)
                result.rowsOfSourceFile << entry;
        }
    }
    co_return result;
}

QCoro::Task<QStringList> ReceiptsRepository::rowIdsOfSourceFile(QDateTime date, QString sourceFileId,
                                                                std::optional<LedgerLayoutConfig> knownLayout,
                                                                QString referenceListsSpreadsheetId,
                                                                RegionConfig region, QString spreadsheetId)
{
    const QString tabTitle = _financialYears.sheetLabelFor(date, region);
    std::optional<LedgerLayoutConfig> layout = knownLayout;
    if (!layout)
        layout = co_await resolveForRead(tabTitle, spreadsheetId, referenceListsSpreadsheetId);
    QStringList ids;
    if (!layout)
        co_return ids;
    const SheetRows rows = co_await readRowsRetrying(*layout, tabTitle, spreadsheetId);
    for (const ReceiptEntry &entry : entriesFrom(rows, region, *layout)) {
        if (entry.sourceFileId == sourceFileId)
            ids << entry.rowId;
    }
    co_return ids;
}

// ---- Writing ----

QCoro::Task<std::optional<int>> ReceiptsRepository::findRowNumber(LedgerLayoutConfig layout, QString rowId,
                                                                  QString tabTitle, QString spreadsheetId)
{
    const QString letter = columnLetter(ReceiptRowMapper::rowIdColumnIndex(layout));
    QString range = letter + QString::number(layout.headerRow + 1) + u':' + letter;
    const SheetRows rows = co_await _sheets.getRows(std::move(range), spreadsheetId, tabTitle);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString cell = rows.at(i).isEmpty() ? QString() : valueText(rows.at(i).front());
        if (cell == rowId)
            co_return layout.headerRow + 1 + int(i);
    }
    co_return std::nullopt;
}

QCoro::Task<LedgerLayoutConfig> ReceiptsRepository::append(ReceiptEntry entry, QString referenceListsSpreadsheetId,
                                                           RegionConfig region, QString spreadsheetId,
                                                           std::optional<LedgerLayoutConfig> knownLayout, bool firstTry)
{
    const QString tabTitle = _financialYears.sheetLabelFor(entry.date, region);
    // g++ 12 mishandles a co_await inside a conditional expression: keep it a statement.
    LedgerLayoutConfig layout;
    bool tabJustMade = false;
    // A known layout without a tax column is looked at again while the tax is on: the tab may
    // need its tax column before this row, or have been given it since.
    if (knownLayout && !knownLayout->taxHeader && (!region.taxName.isEmpty() || entry.taxAmount != 0))
        knownLayout.reset();
    if (knownLayout) {
        layout = *knownLayout;
    } else {
        WriteTarget target = co_await resolveForWrite(tabTitle, spreadsheetId, referenceListsSpreadsheetId);
        layout = target.layout;
        tabJustMade = target.tabJustMade;
    }

    // A retry of an entry whose earlier append landed unseen (its answer lost, or an error
    // status sent after the row was written) must not write it twice.
    LedgerLayoutConfig stored = co_await writeRowChecked(std::move(entry), std::move(region), std::move(layout),
                                                         !tabJustMade && !firstTry, tabTitle, spreadsheetId,
                                                         referenceListsSpreadsheetId);
    co_return stored;
}

QCoro::Task<> ReceiptsRepository::appendOnce(ReceiptEntry entry, RegionConfig region, LedgerLayoutConfig layout,
                                             QString tabTitle, QString spreadsheetId)
{
    SheetRow row = sheetRow(_mapper.toRow(entry, region, layout));
    QString anchor = QStringLiteral("A") + QString::number(layout.headerRow);

    std::exception_ptr failure;
    try {
        co_await _sheets.appendRow(std::move(row), spreadsheetId, tabTitle, std::move(anchor));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Never sent twice: the row id tells whether the lost append had landed.
    AppendedRowLookup lookup = [this, layout, rowId = entry.rowId, tabTitle, spreadsheetId] {
        return findRowNumber(layout, rowId, tabTitle, spreadsheetId);
    };
    QString key = entry.rowId;
    QString tab = tabTitle;
    co_await reconcileLostAppend(failure, _log, _clock, std::move(tab), std::move(key), std::move(lookup));
}

QCoro::Task<LedgerLayoutConfig> ReceiptsRepository::writeRowChecked(ReceiptEntry entry, RegionConfig region,
                                                                    LedgerLayoutConfig layout, bool mayBeThere,
                                                                    QString tabTitle, QString spreadsheetId,
                                                                    QString referenceListsSpreadsheetId)
{
    // Whether the header as stored ever differed from the one a round wrote its row for: only
    // then did the columns move under the save.
    bool headerMoved = false;
    for (int round = 1;; ++round) {
        std::optional<int> existing;
        if (mayBeThere) {
            existing = co_await findRowNumberRetrying(layout, entry.rowId, tabTitle, spreadsheetId);
            if (existing)
                _log.log(QStringLiteral("Append: RowId %1 already at row %2 — not appended again")
                             .arg(entry.rowId)
                             .arg(*existing));
        }
        if (!existing)
            co_await appendOnce(entry, region, layout, tabTitle, spreadsheetId);

        // The row was built for the layout read before the write: another device may have
        // changed the columns since. Only the header as stored now tells where it stands.
        auto read = [this, tabTitle, spreadsheetId, referenceListsSpreadsheetId] {
            return readStoredTab(tabTitle, spreadsheetId, referenceListsSpreadsheetId);
        };
        const StoredTab stored = co_await readRetryingWithin<StoredTab>(_log, _clock, writeCheckLabel, std::move(read));
        if (!stored.tab.layout)
            throw unreadableHeader(tabTitle);
        const LedgerLayoutConfig now = *stored.tab.layout;
        if (!(now == layout))
            headerMoved = true;
        // A tax column gone meanwhile comes back before the row's tax is written again.
        const bool taxKept = now.taxHeader || !stored.taxExpected || entry.taxAmount == 0;
        const WrittenRow state = writtenRowUnder(entry, region, now, stored.tab.rows);
        // A row no longer there at all was deleted by someone else once it had landed: it is
        // not written again against them.
        if (state == WrittenRow::gone || (taxKept && state == WrittenRow::stands))
            co_return now;
        if (round == writeRounds) {
            // The user is told the receipt was not saved: nothing of it may stay in the tab.
            std::exception_ptr removal;
            try {
                QString rowId = entry.rowId;
                co_await removeOwnRows(std::move(rowId), tabTitle, spreadsheetId, referenceListsSpreadsheetId);
            } catch (...) {
                removal = std::current_exception();
            }
            if (removal) {
                _log.log(QStringLiteral("Append: RowId %1 could not be taken out of \"%2\" — %3")
                             .arg(entry.rowId, tabTitle, errorSummary(removal)));
                throw ConcurrentEditException(
                    UserWords(u"The receipt could not be saved in tab \"%1\", and a copy of it that does not read "
                              "back may still stand there. Try again: that copy is then removed.")
                        .arg(tabTitle));
            }
            if (headerMoved)
                throw ConcurrentEditException(UserWords(u"The columns of tab \"%1\" kept changing while saving, so "
                                                        "the receipt was not saved. Try again.")
                                                  .arg(tabTitle));
            throw StateError(UserWords(u"The receipt did not read back from tab \"%1\" as it was written, so it "
                                       "was not saved. Try again.")
                                 .arg(tabTitle));
        }
        _log.log(QStringLiteral("Append: RowId %1 does not stand under the header of \"%2\" as it is now — writing "
                                "it again")
                     .arg(entry.rowId, tabTitle));
        QString rowId = entry.rowId;
        co_await removeOwnRows(std::move(rowId), tabTitle, spreadsheetId, referenceListsSpreadsheetId);
        WriteTarget target = co_await resolveForWrite(tabTitle, spreadsheetId, referenceListsSpreadsheetId);
        layout = target.layout;
        mayBeThere = false;
    }
}

namespace {

// A money cell as whole cents, however the spreadsheet shows the number ("10.13", "1.5").
std::optional<qint64> centsOf(const QString &text)
{
    const std::optional<double> value = parseDecimalStrict(text);
    if (!value || !std::isfinite(*value) || std::abs(*value) >= 1e15)
        return std::nullopt;
    return qint64(std::llround(roundMoney(*value) * 100.0));
}

// The cell holds the amount that was written for it: both empty, or the same cents.
bool holdsWrittenMoney(const QString &cell, const QString &written)
{
    if (written.isEmpty() || cell.isEmpty())
        return written.isEmpty() == cell.isEmpty();
    const std::optional<qint64> held = centsOf(cell);
    return held && held == centsOf(written);
}

} // namespace

ReceiptsRepository::WrittenRow ReceiptsRepository::writtenRowUnder(const ReceiptEntry &entry,
                                                                   const RegionConfig &region,
                                                                   const LedgerLayoutConfig &layout,
                                                                   const SheetRows &rows) const
{
    const int idColumn = ReceiptRowMapper::rowIdColumnIndex(layout) - 1;
    // The cells as written, in the places the header as stored gives them; money compared as
    // the cells hold it, in cents.
    const QStringList expected = _mapper.toRow(entry, region, layout);
    // Positions of the money cells: the app's Amount, the tax, the Income and category columns.
    QList<int> moneyAt{idColumn + 2};
    for (qsizetype i = 0; i < layout.visibleColumns.size(); ++i) {
        const VisibleColumn &column = layout.visibleColumns.at(i);
        if (std::holds_alternative<CategoryColumnEntry>(column) || std::holds_alternative<IncomeColumnEntry>(column))
            moneyAt << int(i) + 1;
    }
    if (layout.taxHeader)
        moneyAt << int(layout.visibleColumns.size()) + 1;
    bool found = false;
    for (const SheetRow &row : rows) {
        const QStringList texts = rowTexts(row);
        if (texts.value(idColumn) != entry.rowId) {
            // A copy written for another header: its row id stands in another column.
            if (texts.indexOf(entry.rowId, 1) > 0)
                return WrittenRow::misplaced;
            continue;
        }
        const std::optional<ReceiptEntry> read = _mapper.fromRow(texts, region, layout);
        if (!read || read->merchant != entry.merchant || read->type != entry.type)
            return WrittenRow::misplaced;
        for (const int position : moneyAt) {
            if (!holdsWrittenMoney(texts.value(position), expected.value(position)))
                return WrittenRow::misplaced;
        }
        // The visible part as written: each cell before the app columns filled where this
        // header wants it filled (a column moved meanwhile leaves an amount under another one).
        for (int position = 1; position < idColumn; ++position) {
            if (texts.value(position).isEmpty() != expected.value(position).isEmpty())
                return WrittenRow::misplaced;
        }
        found = true;
    }
    return found ? WrittenRow::stands : WrittenRow::gone;
}

QCoro::Task<> ReceiptsRepository::removeOwnRows(QString rowId, QString tabTitle, QString spreadsheetId,
                                                QString referenceListsSpreadsheetId)
{
    const SheetTabIds tabIds = co_await _sheets.getTabIds(spreadsheetId);
    const auto sheetId = tabIds.constFind(tabTitle);
    if (sheetId == tabIds.constEnd())
        co_return;
    // Whichever header a copy was written for, its row id is one of its cells after Date.
    const auto holds = [rowId](const SheetRow &row) {
        for (qsizetype c = 1; c < row.size(); ++c)
            if (valueText(row.at(c)) == rowId)
                return true;
        return false;
    };
    // Every round reads the whole grid afresh (a copy written for a wider header reaches past
    // the columns of the one stored now) and deletes the first row holding the row id. Rows that
    // vanish meanwhile are another device's doing or, should the delete have landed on a row
    // moved into that place, not this save's to guess at: nothing is ever written back.
    auto read = [this, tabTitle, spreadsheetId, referenceListsSpreadsheetId] {
        return readWholeTabOnce(tabTitle, spreadsheetId, referenceListsSpreadsheetId);
    };
    for (int attempt = 0; attempt < deleteAttempts; ++attempt) {
        const YearTab tab = co_await readRetryingWithin<YearTab>(_log, _clock, writeCheckLabel, read);
        if (!tab.layout)
            throw unreadableHeader(tabTitle);
        const auto at = std::find_if(tab.rows.cbegin(), tab.rows.cend(), holds);
        if (at == tab.rows.cend())
            co_return;
        const int rowIndex = tab.layout->headerRow + int(at - tab.rows.cbegin()); // 0-based sheet row
        std::exception_ptr failure;
        try {
            co_await _sheets.deleteRow(rowIndex, *sheetId, spreadsheetId);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && !transientFailure(failure))
            std::rethrow_exception(failure); // refused: nothing was deleted
        if (failure)
            _log.log(QStringLiteral("Append: taking RowId %1 out: %2 — checking \"%3\"")
                         .arg(rowId, errorSummary(failure), tabTitle));
    }
    const YearTab last = co_await readRetryingWithin<YearTab>(_log, _clock, writeCheckLabel, read);
    if (std::none_of(last.rows.cbegin(), last.rows.cend(), holds))
        co_return;
    throw ConcurrentEditException(
        UserWords(u"The rows of tab \"%1\" kept changing while saving, so the receipt was not saved. Try again.")
            .arg(tabTitle));
}

QCoro::Task<std::optional<int>> ReceiptsRepository::findRowNumberRetrying(LedgerLayoutConfig layout, QString rowId,
                                                                          QString tabTitle, QString spreadsheetId)
{
    auto read = [this, layout, rowId, tabTitle, spreadsheetId] {
        return findRowNumber(layout, rowId, tabTitle, spreadsheetId);
    };
    QString label = QStringLiteral("RowId look-up");
    auto found = co_await readRetryingWithin<std::optional<int>>(_log, _clock, std::move(label), std::move(read));
    co_return found;
}

QCoro::Task<> ReceiptsRepository::deleteReceipt(QString referenceListsSpreadsheetId, QString rowId,
                                                QString spreadsheetId, QString tabTitle)
{
    // The tab's sheet id, its layout and the rows of the first attempt: two round trips.
    auto readTab = [this, tabTitle, spreadsheetId, referenceListsSpreadsheetId] {
        return readYearTabForDelete(tabTitle, spreadsheetId, referenceListsSpreadsheetId);
    };
    YearTab firstRead = co_await readRetryingWithin<YearTab>(_log, _clock, deleteCheckLabel, std::move(readTab));
    const std::optional<LedgerLayoutConfig> layout = firstRead.layout;
    if (!layout)
        throw StateError(UserWords(u"Tab \"%1\" not found.").arg(tabTitle));
    const std::optional<int> sheetId = firstRead.sheetId;
    if (!sheetId)
        throw StateError(UserWords(u"Tab \"%1\" not found.").arg(tabTitle));

    // Rows move while another device inserts or deletes rows, so a row number read before the
    // delete may name another row by the time the delete lands. Each attempt copies the rows
    // right before deleting, then reads them again: the attempt is done only when the target
    // is gone; a row it removed by mistake is put back from the copy.
    const QString unsettledKey = spreadsheetId + u'\n' + tabTitle + u'\n' + rowId;
    const int idColumn = ReceiptRowMapper::rowIdColumnIndex(*layout) - 1;
    RowTest holdsId = [idColumn, rowId](const SheetRow &row) {
        return row.size() > idColumn && valueText(row.at(idColumn)) == rowId;
    };
    for (int attempt = 0; attempt < deleteAttempts; ++attempt) {
        SheetRows before;
        if (attempt == 0)
            before = std::move(firstRead.rows);
        else
            before = co_await readRowsRetrying(*layout, tabTitle, spreadsheetId);
        const std::optional<qsizetype> index = indexWhere(before, holdsId);
        if (!index) {
            // Gone after an attempt of this call, or after an earlier call whose outcome stayed
            // unknown: that delete had landed.
            if (attempt > 0 || _unsettledDeletes.contains(unsettledKey)) {
                _unsettledDeletes.remove(unsettledKey);
                co_return;
            }
            throw RowIdNotFoundError(UserWords(u"No row with RowId \"%1\" found in tab \"%2\".").arg(rowId, tabTitle));
        }
        const SheetRows after = co_await deleteDataRow(std::move(before), *index, holdsId, *layout, *sheetId, rowId,
                                                       tabTitle, spreadsheetId, referenceListsSpreadsheetId,
                                                       unsettledKey);
        if (!indexWhere(after, holdsId)) {
            _unsettledDeletes.remove(unsettledKey);
            co_return;
        }
    }
    throw ConcurrentEditException(
        UserWords(u"The rows of tab \"%1\" kept changing while deleting, so the row was not deleted. Try again.")
            .arg(tabTitle));
}

QCoro::Task<SheetRows> ReceiptsRepository::deleteDataRow(SheetRows before, qsizetype index, RowTest isTarget,
                                                         LedgerLayoutConfig layout, int sheetId, QString rowId,
                                                         QString tabTitle, QString spreadsheetId,
                                                         QString referenceListsSpreadsheetId, QString unsettledKey)
{
    const int rowIndex = layout.headerRow + int(index); // 0-based sheet row
    std::exception_ptr failure;
    try {
        co_await _sheets.deleteRow(rowIndex, sheetId, spreadsheetId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !transientFailure(failure))
        std::rethrow_exception(failure); // refused: nothing was deleted
    // From here until the target is seen gone, a later call must not report it missing.
    if (!unsettledKey.isEmpty())
        _unsettledDeletes.insert(unsettledKey);
    if (failure)
        _log.log(QStringLiteral("Delete: %1 — checking \"%2\" for RowId %3").arg(errorSummary(failure), tabTitle, rowId));

    SheetRows after;
    std::exception_ptr readFailure;
    try {
        after = co_await readRowsRetrying(layout, tabTitle, spreadsheetId);
    } catch (...) {
        readFailure = std::current_exception();
    }
    if (readFailure)
        std::rethrow_exception(failure ? failure : readFailure);

    // Another row where the delete landed instead (the target may also have been deleted by
    // another device meanwhile): put it back from the copy.
    const auto count = [&isTarget](const SheetRows &rows) { return std::count_if(rows.cbegin(), rows.cend(), isTarget); };
    const bool targetGone = count(after) < count(before);
    const int idColumn = ReceiptRowMapper::rowIdColumnIndex(layout) - 1;
    const std::optional<qsizetype> taken = rowTakenInstead(before, after, idColumn, targetGone, index);
    if (taken) {
        std::optional<QString> referenceLists = referenceListsSpreadsheetId;
        std::optional<RegionConfig> region = co_await _drive.findRegionConfig(spreadsheetId, std::move(referenceLists));
        SheetRow copy = before.at(*taken);
        _log.log(QStringLiteral("Delete: RowId %1 was removed instead of %2 — putting it back")
                     .arg(valueText(copy.value(idColumn)), rowId));
        co_await restoreRow(std::move(copy), std::move(region), layout, tabTitle, spreadsheetId,
                            referenceListsSpreadsheetId);
    }
    co_return after;
}

std::optional<qsizetype> ReceiptsRepository::rowTakenInstead(const SheetRows &before, const SheetRows &after,
                                                             int idColumn, bool targetGone, qsizetype position)
{
    const auto idAt = [idColumn](const SheetRows &rows, qsizetype i) {
        return rows.at(i).size() > idColumn ? valueText(rows.at(i).at(idColumn)) : QString();
    };
    QHash<QString, qsizetype> afterIndex;
    for (qsizetype i = 0; i < after.size(); ++i)
        afterIndex.insert(idAt(after, i), i);
    const auto gone = [&](qsizetype i) {
        const QString id = idAt(before, i);
        return !id.trimmed().isEmpty() && !afterIndex.contains(id);
    };
    const auto survives = [&](qsizetype i) { return !idAt(before, i).trimmed().isEmpty() && !gone(i); };
    // The row this delete took sat at `position` when it landed: the surviving row right above
    // it is now at position - 1, or the one right below it at position.
    const auto fits = [&](qsizetype i) {
        qsizetype above = i - 1;
        while (above >= 0 && !survives(above))
            --above;
        qsizetype below = i + 1;
        while (below < before.size() && !survives(below))
            ++below;
        const bool aboveFits = above >= 0 ? afterIndex.value(idAt(before, above)) == position - 1 : position == 0;
        const bool belowFits = below < before.size() && afterIndex.value(idAt(before, below)) == position;
        return aboveFits || belowFits;
    };

    const qsizetype target = position;
    if (targetGone && fits(target))
        return std::nullopt;
    // Other rows of the copy that are gone now: another device may have deleted some of them,
    // this delete took at most one.
    std::optional<qsizetype> nearest;
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (!gone(i) || i == target)
            continue;
        if (fits(i))
            return i;
        if (!nearest || std::abs(i - position) < std::abs(*nearest - position))
            nearest = i;
    }
    // With the target gone and no other row where this delete landed, the target was it.
    return targetGone ? std::nullopt : nearest;
}

std::optional<qsizetype> ReceiptsRepository::indexWhere(const SheetRows &rows, const RowTest &test)
{
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (test(rows.at(i)))
            return i;
    return std::nullopt;
}

QCoro::Task<SheetRows> ReceiptsRepository::readRowsRetrying(LedgerLayoutConfig layout, QString tabTitle,
                                                            QString spreadsheetId)
{
    auto read = [this, layout, tabTitle, spreadsheetId] { return readDataRows(layout, tabTitle, spreadsheetId); };
    SheetRows rows = co_await readRetryingWithin<SheetRows>(_log, _clock, deleteCheckLabel, std::move(read));
    co_return rows;
}

QCoro::Task<> ReceiptsRepository::restoreRow(SheetRow copy, std::optional<RegionConfig> region,
                                             LedgerLayoutConfig layout, QString tabTitle, QString spreadsheetId,
                                             QString referenceListsSpreadsheetId)
{
    // The copy holds displayed texts: written back as typed they could turn into formulas,
    // numbers or dates. An entry is written as the app writes it, checked under the header as
    // it is by then; anything else as plain text.
    const QStringList texts = rowTexts(copy);
    std::optional<ReceiptEntry> entry;
    if (region)
        entry = _mapper.fromRow(texts, *region, layout);
    if (entry) {
        co_await writeRowChecked(std::move(*entry), std::move(*region), std::move(layout), false, std::move(tabTitle),
                                 std::move(spreadsheetId), std::move(referenceListsSpreadsheetId));
        co_return;
    }
    SheetRow row;
    for (const auto &text : texts)
        row << SheetValue(textCell(text));
    // Appended after the table: an insert and a write could land on a row that moved meanwhile.
    QString anchor = QStringLiteral("A") + QString::number(layout.headerRow);
    co_await _sheets.appendRow(std::move(row), spreadsheetId, tabTitle, std::move(anchor));
}

// ---- Year tabs ----

QCoro::Task<SheetTabIds> ReceiptsRepository::financialYearTabIds(QString spreadsheetId)
{
    const SheetTabIds tabIds = co_await _sheets.getTabIds(spreadsheetId);
    SheetTabIds years;
    for (auto it = tabIds.constBegin(); it != tabIds.constEnd(); ++it) {
        if (_financialYears.isFinancialYearTabTitle(it.key()))
            years.insert(it.key(), it.value());
    }
    co_return years;
}

QCoro::Task<> ReceiptsRepository::renameTaxColumns(QString taxName, QString referenceListsSpreadsheetId,
                                                   QString spreadsheetId)
{
    if (taxName.isEmpty())
        co_return;
    const SheetTabIds years = co_await financialYearTabIds(spreadsheetId);
    const LayoutFetchContext context = co_await fetchLayoutContext(spreadsheetId, referenceListsSpreadsheetId);
    QList<SheetCellWrite> headers;
    for (auto it = years.constBegin(); it != years.constEnd(); ++it) {
        LayoutFetchContext shared = context;
        QString title = it.key();
        const std::optional<LedgerLayoutConfig> layout =
            co_await readLayoutWith(std::move(shared), std::move(title), spreadsheetId);
        if (!layout || !layout->taxHeader || *layout->taxHeader == taxName)
            continue;
        // Date, the visible columns, then the tax column. Header texts stay text.
        headers << SheetCellWrite{it.key(), int(layout->visibleColumns.size()) + 2, layout->headerRow,
                                  SheetValue(textCell(taxName))};
    }
    if (headers.isEmpty())
        co_return;
    _log.log(QStringLiteral("Year tabs: heading the tax column of %1 tab(s) \"%2\"")
                 .arg(QString::number(headers.size()), taxName));
    co_await _sheets.writeCells(std::move(headers), spreadsheetId);
}

QCoro::Task<QStringList> ReceiptsRepository::listFinancialYearLabels(QString spreadsheetId)
{
    const SheetTabIds tabIds = co_await _sheets.getTabIds(spreadsheetId);
    QStringList labels;
    for (auto it = tabIds.constBegin(); it != tabIds.constEnd(); ++it) {
        if (_financialYears.isFinancialYearTabTitle(it.key()))
            labels << it.key();
    }
    std::stable_sort(labels.begin(), labels.end(),
                     [](const QString &a, const QString &b) { return firstFourDigits(a) > firstFourDigits(b); });
    co_return labels;
}

QCoro::Task<> ReceiptsRepository::reorderFinancialYearTabs(QString spreadsheetId)
{
    try {
        QList<SheetTab> tabs = co_await _sheets.getTabOrder(spreadsheetId);
        std::stable_sort(tabs.begin(), tabs.end(), [](const SheetTab &a, const SheetTab &b) { return a.index < b.index; });
        QList<SheetTab> years;
        std::optional<int> invoicesId;
        QList<int> order; // sheet ids by position, kept up to date as moves are planned
        for (const auto &tab : tabs) {
            order << tab.sheetId;
            if (_financialYears.isFinancialYearTabTitle(tab.title))
                years << tab;
            else if (tab.title == invoicesTabTitle && !invoicesId)
                invoicesId = tab.sheetId;
        }
        std::stable_sort(years.begin(), years.end(), [this](const SheetTab &a, const SheetTab &b) {
            return _financialYears.startYearOf(a.title) < _financialYears.startYearOf(b.title);
        });

        // Each move shifts the tabs between its old and new place, so every later move is
        // planned against the order as it will be by then.
        QList<std::pair<int, int>> planned;
        auto moveTo = [&](int sheetId, int target) {
            const int position = int(order.indexOf(sheetId));
            if (position == target)
                return;
            // The API counts an index "before the move": moving right needs one more.
            planned.append({sheetId, target > position ? target + 1 : target});
            order.move(position, target);
        };
        for (int i = 0; i < years.size(); ++i)
            moveTo(years.at(i).sheetId, i);
        if (invoicesId)
            moveTo(*invoicesId, int(years.size()));

        if (!planned.isEmpty())
            co_await _sheets.setTabIndices(std::move(planned), spreadsheetId);
    } catch (...) {
        _log.log(QStringLiteral("Tab order: failed for %1 — %2 (tab order unaffected)")
                     .arg(spreadsheetId, errorSummary(std::current_exception())));
    }
}

} // namespace pq
