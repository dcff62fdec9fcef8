#pragma once
// The row format of the cashbook's financial-year tabs: header row, visible columns, the tax
// column, the "For App Use — do not edit" divider and the twelve hidden app columns that hold
// the whole record. Existing spreadsheets depend on this format: change nothing lightly.
#include "core/date_parsing_service.h"
#include "core/ledger_layout_config.h"
#include "core/receipt_entry.h"
#include "core/region_config.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace pq {

class ReceiptRowMapper
{
public:
    static const QString dividerText; // "For App Use — do not edit"
    // RowId, Merchant, Amount, Category, Type, Items, Deductions, SourceFileId,
    // ProcessedFileId, CreatedAt, LinkedReceiptGroupId, CategorySplits.
    static const QStringList appColumnTitles;

    // "Date", the visible headers, the tax header, the divider, the twelve app titles.
    QStringList headersFor(const LedgerLayoutConfig &layout) const;

    // The layout when the cells form a header row (exact texts, no trimming), else nothing.
    // The last visible cell is the tax column when it equals the expected tax header or the
    // one it replaced (a tab made before the tax was renamed or turned off); the layout's tax
    // header is then the cell's own text.
    std::optional<LedgerLayoutConfig> layoutFromHeaderRow(const QStringList &cells, int headerRow,
                                                          const std::optional<QString> &expectedTaxHeader,
                                                          const std::optional<QString> &replacedTaxHeader
                                                          = std::nullopt) const;

    // One row as USER_ENTERED cell input: amounts with two decimals, free text through the
    // cell encoder, JSON arrays for the lists.
    QStringList toRow(const ReceiptEntry &entry, const RegionConfig &region, const LedgerLayoutConfig &layout) const;

    // The entry of a row as the spreadsheet displays it; nothing when its RowId is blank or its
    // Date does not read. Never throws on bad content.
    std::optional<ReceiptEntry> fromRow(const QStringList &cells, const RegionConfig &region,
                                        const LedgerLayoutConfig &layout) const;
    // fromRow for every row of a tab, readable rows only, in order. A date text is read once for
    // all the rows that hold it (a year tab has a few hundred dates over thousands of rows).
    QList<ReceiptEntry> fromRows(const QList<QStringList> &rows, const RegionConfig &region,
                                 const LedgerLayoutConfig &layout) const;

    // "Merchant"/"Items" → merchant column, "Income", "Quantity", "Notes" → theirs, else a category.
    static VisibleColumn columnForCanonicalEntry(const QString &key);
    // The header text of a visible column.
    static QString canonicalKeyFor(const VisibleColumn &column);

    // 1-based sheet columns.
    static int rowIdColumnIndex(const LedgerLayoutConfig &layout);
    static int appUseSectionStartColumn(const LedgerLayoutConfig &layout);
    static int totalColumnCount(const LedgerLayoutConfig &layout);

    // Row position (index among the visible columns + 1) of the first visible column passing
    // the test, or nothing.
    static std::optional<int> absoluteColumnIndexOf(const LedgerLayoutConfig &layout,
                                                    const std::function<bool(const VisibleColumn &)> &test);

    // A category may not be named like a ledger column (trimmed, ignoring case).
    static bool isReservedCategoryName(const QString &name);
    // What a tax-name field says of a name a ledger column or one of the categories already has
    // (trimmed, ignoring case): the tax column is told apart by its title. Empty otherwise.
    static QString taxNameRefusal(const QString &name, const QStringList &categories);

    // All data rows: "A<header+1>:<last column letter>", e.g. A2:AB.
    static QString fullDataRange(const LedgerLayoutConfig &layout);

private:
    struct RowPositions;
    static RowPositions rowPositions(const LedgerLayoutConfig &layout);
    // The entry of the row with its date already read.
    static ReceiptEntry entryOf(const QStringList &cells, const QDateTime &date, const RowPositions &at);

    DateParsingService _dates;
};

} // namespace pq
