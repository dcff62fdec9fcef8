#pragma once
// A1 notation for the fake Sheets: "'Tab ''x'''!A2:L", "Sheet1!B4:F6", "A:A", "2:5", "A2:L"
// (open to the end of the tab), a bare tab title (the whole tab), or a cell part alone (the
// first tab). Indices are 0-based; end indices are exclusive; an absent end is open.
#include <QString>

#include <functional>
#include <optional>

namespace pq::fake {

struct A1Range
{
    std::optional<QString> sheetTitle; // absent: the first tab
    int startRow = 0;
    int startColumn = 0;
    std::optional<int> endRow;    // exclusive
    std::optional<int> endColumn; // exclusive
    bool singleCell = false;      // written as one cell ("A5"): a write anchor, not a bound

    // Parses text; isSheetTitle tells whether an unquoted text without "!" names a tab (then
    // the range is that whole tab, as the service reads "Sheet1"). Nothing when invalid.
    static std::optional<A1Range> parse(const QString &text,
                                        const std::function<bool(const QString &)> &isSheetTitle = {});
};

// 0 → "A", 25 → "Z", 26 → "AA".
QString columnLetters(int index);
// "A" → 0; nothing for anything that is not 1–3 letters.
std::optional<int> columnIndex(const QString &letters);

// The title as the service writes it in a range: quoted (inner quotes doubled) unless it is a
// plain word that cannot be read as a cell.
QString quotedSheetTitle(const QString &title);

// "'Tab'!A1:C3" from a bounded 0-based rectangle (end exclusive); one cell is written "A1".
QString formatA1(const QString &title, int startRow, int startColumn, int endRow, int endColumn);

} // namespace pq::fake
