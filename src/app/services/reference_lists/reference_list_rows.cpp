/*
 * Helpers that read cells as text or numbers, find a row by name and work out where an append must
 * start, on rows read from sheet row 2 onward.
 */
#include "services/reference_lists/reference_list_rows.h"

#include <algorithm>

namespace pq {

QString cellText(const SheetRow &row, qsizetype column)
{
    if (column < 0 || column >= row.size() || row.at(column).isNull())
        return {};
    return row.at(column).toString();
}

int wholeNumberOrZero(const QString &cell)
{
    // Text such as "12.5" or a number too large for an int counts as 0; negative whole numbers
    // pass through.
    bool ok = false;
    const int count = cell.trimmed().toInt(&ok);
    return ok ? count : 0;
}

qsizetype findRowByFirstCell(const SheetRows &rows, const QString &name)
{
    // A name read back from the list keeps the spaces a hand edit left around it.
    const QString wanted = name.trimmed().toLower();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!rows.at(i).isEmpty() && cellText(rows.at(i), 0).trimmed().toLower() == wanted)
            return i;
    }
    return -1;
}

QString appendAnchorBelow(const SheetRows &rows)
{
    // Searches from the end, so blank rows inside the list do not matter: Aldi, blank, Lidl, blank
    // stops at index 2 and gives "A4".
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        const SheetRow &row = rows.at(i);
        const bool filled = std::any_of(row.cbegin(), row.cend(), [](const SheetValue &value) {
            return !value.isNull() && !value.toString().isEmpty();
        });
        if (filled)
            return QStringLiteral("A") + QString::number(i + 2);
    }
    return QStringLiteral("A1");
}

} // namespace pq
