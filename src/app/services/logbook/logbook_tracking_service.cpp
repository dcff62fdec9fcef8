/*
 * Keeps each logbook trip as one row of a spreadsheet tab and does all reading and writing through
 * the shared SheetsService. The trip operations first await ensureTab, which creates the tab on
 * first use and then has writeBanner and writeTotals fill in its fixed parts. Updating and
 * deleting both look the row up by id, turn its list position into a sheet row and call
 * confirmIdAt as the last step before the write. No row position or trip is held between calls, so
 * every operation starts from what the sheet contains at that moment.
 */
#include "services/logbook/logbook_tracking_service.h"

#include "base/exceptions.h"
#include "core/cashbook_layout.h"
#include "core/concurrent_edit.h"
#include "core/sheet_columns.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/google/list_tab_rows.h"

namespace pq {

namespace {

const QString logbookBusinessLabel = QStringLiteral("Total Business Distance");
const QString logbookPersonalLabel = QStringLiteral("Total Personal Distance");
constexpr int logbookColumnCount = 8;
constexpr int logbookTotalsFirstRow = 11;

QString logbookSumIf(const QString &type)
{
    // indexOf counts from 0 and columnLetter from 1, hence the + 1. Taking the letters from the
    // headers keeps the formula in step with the column order. The ranges cover whole columns, so
    // trips appended later are counted without touching the formula, and it gives the same sum
    // from whatever row it stands in.
    const QStringList &headers = LogbookTrip::headers();
    const QString criteria = columnLetter(int(headers.indexOf(QStringLiteral("TripType"))) + 1);
    const QString sum = columnLetter(int(headers.indexOf(QStringLiteral("Distance"))) + 1);
    return QStringLiteral("=SUMIF(%1:%1,\"%2\",%3:%3)").arg(criteria, type, sum);
}

QString logbookLabelWithUnit(const QString &label, std::optional<DistanceUnit> unit)
{
    // For example "Total Business Distance (km)". isLogbookLabel relies on this exact " (" between
    // label and unit, so the two must change together.
    return unit ? label + QStringLiteral(" (") + distanceUnitShortLabel(*unit) + QLatin1Char(')') : label;
}

// The label itself, or the label followed by an earlier unit suffix.
bool isLogbookLabel(const QString &text, const QString &label)
{
    // The " (" is part of the prefix so that a label written with another unit is still found,
    // while a longer text that merely begins with the same words is not.
    return text == label || text.startsWith(label + QStringLiteral(" ("));
}

UserWords logbookTripNotFound(const QString &id)
{
    return UserWords(u"No logbook trip with id \"%1\" found.").arg(id);
}

ConcurrentEditException logbookTripChanged()
{
    // Thrown when the id cell is not the expected one, so that callers can tell a row that moved
    // or changed from a trip that was not found, which is a StateError.
    return concurrentEditError(QStringLiteral("This trip"));
}

} // namespace

LogbookTrackingService::LogbookTrackingService(std::shared_ptr<SheetsService> sheets, const Clock &clock,
                                               DiagnosticLog &log, AccountName accountName)
    : _sheets(std::move(sheets)), _clock(clock), _log(log), _accountName(std::move(accountName))
{
}

SheetRows LogbookTrackingService::totalsRows(std::optional<DistanceUnit> unit)
{
    // The order matters twice. Written from row 11, the two sums land in B12 and B13, which the
    // percentage formulas name outright, and updateDistanceUnitLabels picks the sums by index 1
    // and 2. With 30 business and 10 personal the shares are 0.75 and 0.25; with no distance at
    // all the division fails and IFERROR gives 0.
    return {{QStringLiteral("Totals")},
            {logbookLabelWithUnit(logbookBusinessLabel, unit), logbookSumIf(QStringLiteral("business"))},
            {logbookLabelWithUnit(logbookPersonalLabel, unit), logbookSumIf(QStringLiteral("personal"))},
            {QStringLiteral("Business %"), QStringLiteral("=IFERROR(B12/(B12+B13),0)")},
            {QStringLiteral("Personal %"), QStringLiteral("=IFERROR(B13/(B12+B13),0)")}};
}

QCoro::Task<> LogbookTrackingService::ensureTab(QString spreadsheetId)
{
    SheetTabIds existing = co_await _sheets->getTabIds(spreadsheetId);
    // Has to be worked out before the map is moved into the call below, since it decides
    // afterwards whether this call is the one that created the tab.
    const bool missing = !existing.contains(LogbookTrip::tabTitle);
    QStringList headers = LogbookTrip::headers();
    QString title = LogbookTrip::tabTitle;
    QString id = spreadsheetId;
    co_await _sheets->ensureTab(std::move(existing), std::move(headers), std::move(id), std::move(title),
                                LogbookTrip::headerRow);
    // A tab that was already there keeps its banner and totals as they stand, including a totals
    // block that appended trips have pushed down.
    if (!missing)
        co_return;
    co_await writeBanner(spreadsheetId);
    co_await writeTotals(spreadsheetId);
}

QCoro::Task<> LogbookTrackingService::writeBanner(QString spreadsheetId)
{
    // A failure is caught and logged at the end rather than thrown, so ensureTab, and with it the
    // trip operation that called it, carries on without a complete banner.
    std::exception_ptr failure;
    try {
        // Read afresh because the map ensureTab fetched earlier was taken before the tab existed
        // and has no id for it.
        const SheetTabIds tabs = co_await _sheets->getTabIds(spreadsheetId);
        if (!tabs.contains(LogbookTrip::tabTitle))
            co_return;
        const int sheetId = tabs.value(LogbookTrip::tabTitle);
        // Each pair is a sheet row and its text. Row 3 is left out when there is no account name
        // callback, or when it yields nothing or an empty name.
        QList<std::pair<int, QString>> lines{{1, QStringLiteral("Vehicle Logbook")}};
        if (const std::optional<QString> name = _accountName ? _accountName() : std::nullopt; name && !name->isEmpty())
            lines.append({3, QStringLiteral("Name: ") + *name});
        lines.append({5, appWebsiteLinkFormula()});
        lines.append({6, QStringLiteral("Receipt processor, cashbooks, invoicing, logbooks.")});
        for (const auto &[rowNumber, text] : lines) {
            // Two empty cells first: the text lands in column C and A:B (the logo) stay untouched.
            SheetRow row{QVariant(), QVariant(), text};
            // Fresh copies on every pass, because the call consumes its arguments and
            // spreadsheetId is needed again for the next row and the styling.
            QString id = spreadsheetId;
            QString title = LogbookTrip::tabTitle;
            co_await _sheets->updateRow(std::move(row), rowNumber, std::move(id), std::move(title));
        }
        // Sent on its own before the fixed widths below. Fitting afterwards would undo them; in
        // this order columns 2, 4 and 5 keep their fitted width and the others get the set one.
        std::vector<CashbookStyleOp> fit{AutoFitColumnsOp{sheetId, logbookColumnCount}};
        QString id = spreadsheetId;
        co_await _sheets->applyCashbookStyling(QColor(Qt::transparent), std::move(fit), std::move(id));

        // Ranges are given as first and last row, then first and last column, counted from 1: {1,
        // 7, 1, 2} is A1:B7, the logo's cell. The font sizes go to rows 1, 3, 5 and 6 of column C,
        // the same rows as the lines written above, so moving a line means changing both.
        std::vector<CashbookStyleOp> ops{
            SetFontSizeOp{sheetId, 1, 1, 3, 3, 20, true, true},
            SetFontSizeOp{sheetId, 3, 3, 3, 3, 20, true, false},
            SetFontSizeOp{sheetId, 5, 5, 3, 3, 20, false, false},
            SetFontSizeOp{sheetId, 6, 6, 3, 3, 20, false, false},
            BorderBottomOp{sheetId, 7, logbookColumnCount},
            HideGridlinesOp{sheetId},
            SetColumnWidthOp{sheetId, 3, 110},
            SetColumnWidthOp{sheetId, 1, 230},
            SetColumnWidthOp{sheetId, 6, 220},
            SetColumnWidthOp{sheetId, 7, 120},
            SetColumnWidthOp{sheetId, 8, 260},
            MergeCellsOp{sheetId, 1, 7, 1, 2},
            StyleLogoCellOp{sheetId, 1, 7, 1, 2, 36},
            StyleBannerTitleOp{sheetId, 1, 7, 3, 8},
        };
        // Each of the rows 1 to 6 is merged from C to H, so its text can run across the table's
        // width instead of being held to column C.
        for (int row = 1; row <= 6; ++row) {
            ops.push_back(SetRowHeightOp{sheetId, row, 30});
            ops.push_back(MergeCellsOp{sheetId, row, row, 3, 8});
        }
        QString styleId = spreadsheetId;
        co_await _sheets->applyCashbookStyling(QColor(Qt::transparent), std::move(ops), std::move(styleId));

        // Goes to A1, the upper left cell of the merged A1:B7, whose content is the one a merged
        // range shows.
        SheetRows logo{{QStringLiteral("Plumquill")}};
        QString logoId = spreadsheetId;
        QString title = LogbookTrip::tabTitle;
        co_await _sheets->writeRange(std::move(logoId), 1, 1, std::move(title), std::move(logo));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        _log.log(QStringLiteral("Vehicle Logbook: banner/logo setup failed for %1 — %2 (the tab itself is unaffected)")
                     .arg(spreadsheetId, errorMessage(failure)));
}

QCoro::Task<> LogbookTrackingService::writeTotals(QString spreadsheetId)
{
    // Handled as in writeBanner: a failure is logged and not thrown, and rows written before it
    // stay in the sheet.
    std::exception_ptr failure;
    try {
        const SheetTabIds tabs = co_await _sheets->getTabIds(spreadsheetId);
        if (!tabs.contains(LogbookTrip::tabTitle))
            co_return;
        const int sheetId = tabs.value(LogbookTrip::tabTitle);
        // Called without a unit, so the labels come out plain, also after a reset;
        // updateDistanceUnitLabels adds the unit.
        const SheetRows rows = totalsRows();
        for (int i = 0; i < rows.size(); ++i) {
            SheetRow row = rows[i];
            QString id = spreadsheetId;
            QString title = LogbookTrip::tabTitle;
            // Index 1 goes to row 12 and index 2 to row 13, the cells that the percentage formulas
            // refer to.
            co_await _sheets->updateRow(std::move(row), logbookTotalsFirstRow + i, std::move(id), std::move(title));
        }
        // The shares are stored as fractions in the second column of rows 14 and 15, so 0.75 needs
        // the percent format to show as 75%.
        std::vector<CashbookStyleOp> ops{SetFontSizeOp{sheetId, 11, 11, 1, 1, 20, true, false},
                                         SetPercentFormatOp{sheetId, 14, {2}}, SetPercentFormatOp{sheetId, 15, {2}}};
        QString id = spreadsheetId;
        co_await _sheets->applyCashbookStyling(QColor(Qt::transparent), std::move(ops), std::move(id));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        _log.log(QStringLiteral("Vehicle Logbook: totals section setup failed for %1 — %2 (the tab itself is unaffected)")
                     .arg(spreadsheetId, errorMessage(failure)));
}

QCoro::Task<> LogbookTrackingService::addTrip(QString spreadsheetId, LogbookTrip trip)
{
    // Gets a copy of the id, which is only moved away in the last call below.
    co_await ensureTab(spreadsheetId);
    SheetRow row = trip.toRow();
    QString title = LogbookTrip::tabTitle;
    // The header's first cell, A8. Anchoring there makes the append extend the trip table rather
    // than the banner text above it.
    QString anchor = QStringLiteral("A") + QString::number(LogbookTrip::headerRow);
    co_await _sheets->appendRow(std::move(row), std::move(spreadsheetId), std::move(title), std::move(anchor));
}

QCoro::Task<> LogbookTrackingService::appendTripRows(QString spreadsheetId, SheetRows rows)
{
    co_await ensureTab(spreadsheetId);
    QString title = LogbookTrip::tabTitle;
    QString anchor = QStringLiteral("A") + QString::number(LogbookTrip::headerRow);
    co_await _sheets->appendRows(std::move(rows), std::move(spreadsheetId), std::move(title), std::move(anchor));
}

QCoro::Task<SheetRows> LogbookTrackingService::readTripRows(QString spreadsheetId)
{
    // Position i of the result is read as sheet row firstTripRow + i by updateTrip, so rows that
    // are not trips must stay in the list. Filtering is left to listTrips.
    QString title = LogbookTrip::tabTitle;
    QStringList headers = LogbookTrip::headers();
    SheetRows rows = co_await getListRows(*_sheets, std::move(spreadsheetId), std::move(title), std::move(headers),
                                          LogbookTrip::firstTripRow);
    co_return rows;
}

QCoro::Task<QList<LogbookTrip>> LogbookTrackingService::listTrips(QString spreadsheetId)
{
    co_await ensureTab(spreadsheetId);
    const SheetRows rows = co_await readTripRows(spreadsheetId);
    // The clock is read once so that all rows are parsed against the same moment. Rows that
    // fromRow does not accept as a trip are skipped.
    const QDateTime now = _clock.now();
    QList<LogbookTrip> trips;
    for (const SheetRow &row : rows)
        if (std::optional<LogbookTrip> trip = LogbookTrip::fromRow(row, now))
            trips << *trip;
    co_return trips;
}

QCoro::Task<QStringList> LogbookTrackingService::listTripIds(QString spreadsheetId)
{
    co_await ensureTab(spreadsheetId);
    // Builds the open-ended range H9:H, so only the id column is fetched, down to the end of the
    // sheet.
    const QString h = columnLetter(logbookColumnCount);
    QString range = h + QString::number(LogbookTrip::firstTripRow) + QLatin1Char(':') + h;
    QString title = LogbookTrip::tabTitle;
    const SheetRows rows = co_await _sheets->getRows(std::move(range), std::move(spreadsheetId), std::move(title));
    QStringList ids;
    // An empty row adds an empty string instead of being skipped. deleteTrip computes the sheet
    // row from the position in this list, and one missing entry would shift all later ones.
    for (const SheetRow &row : rows)
        ids << (row.isEmpty() ? QString() : row.front().toString());
    co_return ids;
}

QCoro::Task<> LogbookTrackingService::confirmIdAt(QString spreadsheetId, int sheetRow, QString tripId)
{
    const QString h = columnLetter(logbookColumnCount);
    QString range = h + QString::number(sheetRow) + QLatin1Char(':') + h + QString::number(sheetRow);
    QString title = LogbookTrip::tabTitle;
    const SheetRows rows = co_await _sheets->getRows(std::move(range), std::move(spreadsheetId), std::move(title));
    // A row that has gone or has a blank id cell reads as an empty string, which differs from the
    // id of a real trip and so stops the write.
    const QString now = rows.isEmpty() || rows.front().isEmpty() ? QString() : rows.front().front().toString();
    if (now != tripId)
        throw logbookTripChanged();
}

QCoro::Task<> LogbookTrackingService::updateTrip(QString spreadsheetId, LogbookTrip updated, LogbookTrip previous)
{
    co_await ensureTab(spreadsheetId);
    const SheetRows rows = co_await readTripRows(spreadsheetId);
    // The id is the last cell, and rows with fewer than eight cells are passed over because their
    // last cell is some other column. If an id occurs twice, the first row is used.
    qsizetype index = -1;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (!rows[i].isEmpty() && rows[i].size() >= logbookColumnCount && rows[i].last().toString() == updated.id) {
            index = i;
            break;
        }
    if (index < 0)
        throw StateError(logbookTripNotFound(updated.id));
    // A row that no longer parses as a trip is compared below as an empty row, so it does not pass
    // for the trip the caller last saw.
    const std::optional<LogbookTrip> stored = LogbookTrip::fromRow(rows[index], _clock.now());
    // A row with cells that do not read would be compared and rewritten with stand-in values.
    if (previous.unreadable || (stored && stored->unreadable))
        throw StateError(UserWords(u"This trip's row can't be read. Correct it in the spreadsheet first."));
    // Both sides pass through the same row form, so formatting alone ("100" for "100.0") is no change.
    assertRowUnchanged(stored ? stored->toRow() : SheetRow{}, QStringLiteral("This trip"), previous.toRow());
    // Index 0 is row 9. The id is confirmed only after all other checks, to keep the time between
    // that reading and the write short.
    const int sheetRow = LogbookTrip::firstTripRow + int(index);
    co_await confirmIdAt(spreadsheetId, sheetRow, updated.id);
    SheetRow row = updated.toRow();
    QString title = LogbookTrip::tabTitle;
    co_await _sheets->updateRow(std::move(row), sheetRow, std::move(spreadsheetId), std::move(title));
}

QCoro::Task<> LogbookTrackingService::deleteTrip(QString spreadsheetId, QString tripId)
{
    const QStringList ids = co_await listTripIds(spreadsheetId);
    const qsizetype index = ids.indexOf(tripId);
    // Blank rows appear as empty strings in the ids, so an empty tripId would match the first of
    // them and delete a row that is not a trip.
    if (tripId.isEmpty() || index < 0)
        throw StateError(logbookTripNotFound(tripId));
    // Fetched before the id is confirmed, so that no other request comes between that check and
    // the deletion.
    const SheetTabIds tabs = co_await _sheets->getTabIds(spreadsheetId);
    if (!tabs.contains(LogbookTrip::tabTitle))
        throw StateError(UserWords(u"Tab \"%1\" not found.").arg(LogbookTrip::tabTitle));
    const int sheetRow = LogbookTrip::firstTripRow + int(index);
    co_await confirmIdAt(spreadsheetId, sheetRow, tripId);
    // deleteRow counts rows from 0, unlike updateRow: list index 4 is sheet row 13 and is passed
    // as 12. It also takes the tab's numeric id instead of its title.
    co_await _sheets->deleteRow(sheetRow - 1, tabs.value(LogbookTrip::tabTitle), std::move(spreadsheetId));
}

QCoro::Task<> LogbookTrackingService::resetLogbook(QString spreadsheetId)
{
    co_await ensureTab(spreadsheetId);
    QString id = spreadsheetId;
    QString title = LogbookTrip::tabTitle;
    // Clears the cells wherever the totals block had moved to, which is why it can then be written
    // at its starting rows, where B12 and B13 in its formulas are right again. A failed clear
    // reaches the caller and the totals are not written.
    co_await _sheets->clearFromRow(logbookColumnCount, LogbookTrip::firstTripRow, std::move(id), std::move(title));
    co_await writeTotals(spreadsheetId);
}

QCoro::Task<> LogbookTrackingService::updateDistanceUnitLabels(QString spreadsheetId, DistanceUnit unit)
{
    std::exception_ptr failure;
    try {
        // Reads A9:A without calling ensureTab, so changing the unit does not create a logbook
        // tab. If the read fails, that is only logged.
        QString range = QStringLiteral("A") + QString::number(LogbookTrip::firstTripRow) + QStringLiteral(":A");
        QString title = LogbookTrip::tabTitle;
        const SheetRows column = co_await _sheets->getRows(std::move(range), spreadsheetId, std::move(title));
        const SheetRows totals = totalsRows(unit);
        // 1 and 2 are the indexes of the two sums in totalsRows. Only these rows are rewritten:
        // their formulas use whole columns and are valid in any row, whereas the percentage
        // formulas name fixed cells.
        for (const int which : {1, 2}) {
            const QString &label = which == 1 ? logbookBusinessLabel : logbookPersonalLabel;
            for (qsizetype i = 0; i < column.size(); ++i) {
                if (column[i].isEmpty() || !isLogbookLabel(column[i].front().toString(), label))
                    continue;
                // Replaces label and formula together. A label found at i = 7 stands in row 16,
                // and the search ends at the first match.
                SheetRow row = totals[which];
                QString id = spreadsheetId;
                QString tab = LogbookTrip::tabTitle;
                co_await _sheets->updateRow(std::move(row), LogbookTrip::firstTripRow + int(i), std::move(id),
                                            std::move(tab));
                break;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        _log.log(QStringLiteral("Vehicle Logbook: could not label the Totals section with the chosen distance unit for "
                                "%1 — %2 (cosmetic only; the totals themselves are unaffected)")
                     .arg(spreadsheetId, errorMessage(failure)));
}

} // namespace pq
