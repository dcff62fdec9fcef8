#include "services/cashbook/receipts_repository.h"

#include "core/cell_text.h"
#include "base/error_info.h"
#include "base/exceptions.h"
#include "core/sheet_columns.h"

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
// Attempts at catching the row of a row id still in place right before deleting it.
constexpr int deleteAttempts = 3;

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

QString cellText(const SheetValue &value)
{
    return value.isNull() ? QString() : value.toString();
}

QStringList rowTexts(const SheetRow &row)
{
    QStringList texts;
    texts.reserve(row.size());
    for (const auto &value : row)
        texts << cellText(value);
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

// An append whose outcome is unknown: it failed without an answer carrying an HTTP status, so
// the row may have been written before the response was lost.
bool outcomeUnknown(const std::exception_ptr &error)
{
    if (isLostResponse(error))
        return true;
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &) {
        return false;
    } catch (const std::logic_error &) {
        return false;
    } catch (...) {
        return true;
    }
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
    LayoutFetchContext context;
    context.columnCounts = co_await _sheets.getTabColumnCounts(spreadsheetId);
    std::optional<QString> referenceLists = referenceListsSpreadsheetId;
    const std::optional<RegionConfig> config = co_await _drive.findRegionConfig(spreadsheetId, std::move(referenceLists));
    if (config && !config->taxName.isEmpty())
        context.expectedTaxHeader = config->taxName;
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
        auto layout = _mapper.layoutFromHeaderRow(rowTexts(rows.at(i)), int(i) + 1, context.expectedTaxHeader);
        if (layout)
            co_return layout;
    }
    co_return std::nullopt;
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

QCoro::Task<LedgerLayoutConfig> ReceiptsRepository::resolveForWrite(QString tabTitle, QString spreadsheetId,
                                                                    QString referenceListsSpreadsheetId)
{
    SheetTabIds tabIds = co_await _sheets.getTabIds(spreadsheetId);
    const bool isNewTab = !tabIds.contains(tabTitle);
    if (!isNewTab) {
        auto existing = co_await readLayout(tabTitle, spreadsheetId, referenceListsSpreadsheetId);
        if (existing)
            co_return *existing;
        // Rows written under a header the app cannot recognise could never be read back.
        throw StateError(QStringLiteral("The tab \"%1\" has no column titles the app can read (Date, Income, "
                                        "RowId and the others), so the receipt was not saved. Restore its "
                                        "header row, then save again.")
                             .arg(tabTitle));
    }

    std::optional<QString> referenceLists = referenceListsSpreadsheetId;
    const std::optional<RegionConfig> config = co_await _drive.findRegionConfig(spreadsheetId, std::move(referenceLists));
    const QStringList canonicalOrder = co_await _canonicalColumnOrder(referenceListsSpreadsheetId);
    LedgerLayoutConfig layout;
    for (const auto &key : canonicalOrder)
        layout.visibleColumns << ReceiptRowMapper::columnForCanonicalEntry(key);
    layout.headerRow = 1;
    layout.hasAppUseDivider = true;
    if (config && !config->taxName.isEmpty())
        layout.taxHeader = config->taxName;

    // Header texts include category names the user typed: keep them text.
    QStringList headers;
    for (const auto &header : _mapper.headersFor(layout))
        headers << textCell(header);
    co_await _sheets.ensureTab(tabIds, std::move(headers), spreadsheetId, tabTitle, layout.headerRow);

    const SheetTabIds updated = co_await _sheets.getTabIds(spreadsheetId);
    const auto sheetId = updated.constFind(tabTitle);
    if (sheetId != updated.constEnd()) {
        co_await _sheets.protectHeaderRow(layout.headerRow, *sheetId, spreadsheetId);
        co_await _sheets.setColumnsHidden(ReceiptRowMapper::totalColumnCount(layout), *sheetId, spreadsheetId,
                                          ReceiptRowMapper::appUseSectionStartColumn(layout));
    }
    co_await reorderFinancialYearTabs(spreadsheetId);
    co_return layout;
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
    QList<ReceiptEntry> entries;
    entries.reserve(rows.size());
    for (const auto &row : rows) {
        if (auto entry = _mapper.fromRow(rowTexts(row), region, layout))
            entries << std::move(*entry);
    }
    return entries;
}

QCoro::Task<QList<ReceiptEntry>> ReceiptsRepository::listAllReceipts(QString financialYearLabel,
                                                                     QString referenceListsSpreadsheetId,
                                                                     RegionConfig region, QString spreadsheetId)
{
    const auto layout = co_await resolveForRead(financialYearLabel, spreadsheetId, referenceListsSpreadsheetId);
    if (!layout)
        co_return QList<ReceiptEntry>{};
    const SheetRows rows = co_await readDataRows(*layout, financialYearLabel, spreadsheetId);
    co_return entriesFrom(rows, region, *layout);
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
    QList<QList<ReceiptEntry>> result;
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
        std::optional<LedgerLayoutConfig> layout;
        if (label == firstLabel && knownLayout)
            layout = knownLayout;
        else
            layout = co_await resolveForRead(label, spreadsheetId, referenceListsSpreadsheetId);
        QList<ReceiptEntry> entries;
        if (layout) {
            const SheetRows rows = co_await readDataRowsWithRetry(*layout, label, spreadsheetId);
            entries = entriesFrom(rows, region, *layout);
        }
        entriesByTab.insert(label, std::move(entries));
    }

    for (qsizetype i = 0; i < candidates.size(); ++i) {
        QList<ReceiptEntry> duplicates;
        for (const auto &entry : entriesByTab.value(labels.at(i))) {
            if (isDuplicate(entry, candidates.at(i), excludeRowId))
                duplicates << entry;
        }
        result << std::move(duplicates);
    }
    co_return result;
}

// ---- Writing ----

QCoro::Task<std::optional<int>> ReceiptsRepository::findRowNumber(LedgerLayoutConfig layout, QString rowId,
                                                                  QString tabTitle, QString spreadsheetId)
{
    const QString letter = columnLetter(ReceiptRowMapper::rowIdColumnIndex(layout));
    QString range = letter + QString::number(layout.headerRow + 1) + u':' + letter;
    const SheetRows rows = co_await _sheets.getRows(std::move(range), spreadsheetId, tabTitle);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString cell = rows.at(i).isEmpty() ? QString() : cellText(rows.at(i).front());
        if (cell == rowId)
            co_return layout.headerRow + 1 + int(i);
    }
    co_return std::nullopt;
}

QCoro::Task<> ReceiptsRepository::append(ReceiptEntry entry, QString referenceListsSpreadsheetId, RegionConfig region,
                                         QString spreadsheetId, std::optional<LedgerLayoutConfig> knownLayout)
{
    const QString tabTitle = _financialYears.sheetLabelFor(entry.date, region);
    // g++ 12 mishandles a co_await inside a conditional expression: keep it a statement.
    LedgerLayoutConfig layout;
    if (knownLayout)
        layout = *knownLayout;
    else
        layout = co_await resolveForWrite(tabTitle, spreadsheetId, referenceListsSpreadsheetId);
    SheetRow row = sheetRow(_mapper.toRow(entry, region, layout));
    QString anchor = QStringLiteral("A") + QString::number(layout.headerRow);

    std::exception_ptr failure;
    try {
        co_await _sheets.appendRow(std::move(row), spreadsheetId, tabTitle, std::move(anchor));
        co_return;
    } catch (...) {
        if (!outcomeUnknown(std::current_exception()))
            throw;
        failure = std::current_exception();
    }
    // Never sent twice: the row id tells whether the lost append had landed.
    co_await reconcileAppendOrRethrow(failure, layout, entry.rowId, tabTitle, spreadsheetId);
}

QCoro::Task<> ReceiptsRepository::reconcileAppendOrRethrow(std::exception_ptr failure, LedgerLayoutConfig layout,
                                                           QString rowId, QString tabTitle, QString spreadsheetId)
{
    _log.log(QStringLiteral("Append: lost response (%1) — checking \"%2\" for RowId %3")
                 .arg(errorSummary(failure), tabTitle, rowId));
    const std::optional<int> rowNumber = co_await findRowNumber(layout, rowId, tabTitle, spreadsheetId);
    if (rowNumber) {
        _log.log(QStringLiteral("Append: RowId %1 found at row %2 — append had actually succeeded")
                     .arg(rowId)
                     .arg(*rowNumber));
        co_return;
    }
    _log.log(QStringLiteral("Append: RowId %1 not found — genuinely failed").arg(rowId));
    std::rethrow_exception(failure);
}

QCoro::Task<> ReceiptsRepository::deleteReceipt(QString referenceListsSpreadsheetId, QString rowId,
                                                QString spreadsheetId, QString tabTitle)
{
    const auto layout = co_await resolveForRead(tabTitle, spreadsheetId, referenceListsSpreadsheetId);
    if (!layout)
        throw StateError(QStringLiteral("Tab \"%1\" not found.").arg(tabTitle));

    std::optional<int> sheetId;
    const QString letter = columnLetter(ReceiptRowMapper::rowIdColumnIndex(*layout));
    for (int attempt = 0; attempt < deleteAttempts; ++attempt) {
        const std::optional<int> rowNumber = co_await findRowNumber(*layout, rowId, tabTitle, spreadsheetId);
        if (!rowNumber)
            throw StateError(QStringLiteral("No row with RowId \"%1\" found in tab \"%2\".").arg(rowId, tabTitle));
        if (!sheetId) {
            const SheetTabIds tabIds = co_await _sheets.getTabIds(spreadsheetId);
            const auto found = tabIds.constFind(tabTitle);
            if (found == tabIds.constEnd())
                throw StateError(QStringLiteral("Tab \"%1\" not found.").arg(tabTitle));
            sheetId = *found;
        }
        // Rows move when others are deleted or inserted meanwhile: delete only while the row
        // still holds this row id.
        QString cell = letter + QString::number(*rowNumber);
        QString range = cell + u':' + cell;
        const SheetRows check = co_await _sheets.getRows(std::move(range), spreadsheetId, tabTitle);
        const bool stillThere = !check.isEmpty() && !check.front().isEmpty() && cellText(check.front().front()) == rowId;
        if (stillThere) {
            co_await _sheets.deleteRow(*rowNumber - 1, *sheetId, spreadsheetId);
            co_return;
        }
    }
    throw ConcurrentEditException(
        QStringLiteral("The rows of tab \"%1\" kept changing while deleting, so nothing was deleted. Try again.")
            .arg(tabTitle));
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
