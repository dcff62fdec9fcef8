/*
 * Converts between A1 text and 0-based rectangles with exclusive ends. Reading first splits off
 * the tab title, quoted or bare, and then parses one or two cell endpoints, which may lack a row
 * or a column. Writing goes the other way and quotes the title where it could be misread. Invalid
 * text gives an empty optional instead of an exception.
 */
#include "a1_range.h"

#include <QRegularExpression>

namespace pq::fake {

QString columnLetters(int index)
{
    QString out;
    int n = index + 1;
    while (n > 0) {
        // Letters have no zero digit (A is 1, Z is 26), so 1 is taken off before the remainder and
        // the division. For index 26, n is 27: the remainder 0 gives "A", n becomes 1 and gives
        // another "A", so "AA".
        const int rem = (n - 1) % 26;
        out.prepend(QChar(u'A' + rem));
        n = (n - 1) / 26;
    }
    return out;
}

std::optional<int> columnIndex(const QString &letters)
{
    // Three letters reach index 18277 ("ZZZ") at most, so the sum below cannot overflow.
    if (letters.isEmpty() || letters.size() > 3)
        return std::nullopt;
    int n = 0;
    for (const QChar c : letters) {
        const QChar u = c.toUpper();
        if (u < u'A' || u > u'Z')
            return std::nullopt;
        // "AA" gives 1, then 1 * 26 + 1 = 27, and the final subtraction makes it index 26.
        n = n * 26 + (u.unicode() - u'A' + 1);
    }
    return n - 1;
}

QString quotedSheetTitle(const QString &title)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    // A plain word can still look like a cell: "Tab1" has the form of column TAB, row 1, and
    // "R1C1" is the other cell notation. Both get quoted, while "Sheet1" has five letters and
    // stays bare.
    static const QRegularExpression cellLike(QStringLiteral("^([A-Za-z]{1,3}[0-9]+|[Rr][0-9]*[Cc][0-9]*)$"));
    if (plain.match(title).hasMatch() && !cellLike.match(title).hasMatch())
        return title;
    QString inner = title;
    inner.replace(u'\'', QStringLiteral("''"));
    return u'\'' + inner + u'\'';
}

QString formatA1(const QString &title, int startRow, int startColumn, int endRow, int endColumn)
{
    const QString start = columnLetters(startColumn) + QString::number(startRow + 1);
    QString cells = start;
    // The exclusive 0-based end row equals the included 1-based one, so it is written as it is,
    // while the column needs its 1 taken off. Rows 0 to 3 and columns 0 to 3 give "A1:C3".
    if (endRow - startRow != 1 || endColumn - startColumn != 1)
        cells += u':' + columnLetters(endColumn - 1) + QString::number(endRow);
    return quotedSheetTitle(title) + u'!' + cells;
}

namespace {

struct Endpoint
{
    std::optional<int> column;
    std::optional<int> row; // 0-based
};

// Reads one side of a range, such as "B4", "$B$4", "B" or "4". What is left out stays unset, and
// the caller decides whether that means open or invalid.
std::optional<Endpoint> parseEndpoint(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^\\$?([A-Za-z]{0,3})\\$?([0-9]*)$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    Endpoint e;
    if (!m.captured(1).isEmpty())
        e.column = columnIndex(m.captured(1));
    if (!m.captured(2).isEmpty()) {
        bool ok = false;
        const int row = m.captured(2).toInt(&ok);
        // Rows are numbered from 1, so "A0" is invalid; toInt reports a number too large for int
        // through ok.
        if (!ok || row < 1)
            return std::nullopt;
        e.row = row - 1;
    }
    // The pattern also matches empty text and a bare "$", which are refused here. This is what
    // rejects "A1:" and ":B2".
    if (!e.column && !e.row)
        return std::nullopt;
    return e;
}

} // namespace

std::optional<A1Range> A1Range::parse(const QString &text, const std::function<bool(const QString &)> &isSheetTitle)
{
    A1Range range;
    QString cells;
    if (text.startsWith(u'\'')) {
        QString title;
        int i = 1;
        bool closed = false;
        while (i < text.size()) {
            if (text[i] == u'\'') {
                // A doubled quote stands for one quote inside the title, so this must be tested
                // before a quote is taken as the end.
                if (i + 1 < text.size() && text[i + 1] == u'\'') {
                    title += u'\'';
                    i += 2;
                    continue;
                }
                closed = true;
                ++i;
                break;
            }
            title += text[i++];
        }
        if (!closed || title.isEmpty())
            return std::nullopt;
        range.sheetTitle = title;
        if (i == text.size())
            return range; // the whole tab
        if (text[i] != u'!')
            return std::nullopt;
        cells = text.mid(i + 1);
    } else if (const int bang = text.indexOf(u'!'); bang >= 0) {
        range.sheetTitle = text.left(bang);
        if (range.sheetTitle->isEmpty())
            return std::nullopt;
        // "Sheet1!B4:F6" leaves "B4:F6" here, which ends up as rows 3 to 6 and columns 1 to 6.
        cells = text.mid(bang + 1);
    } else if (isSheetTitle && isSheetTitle(text)) {
        // Tried before the cell reading, so a tab whose name looks like a cell wins over that
        // cell.
        range.sheetTitle = text;
        return range;
    } else {
        cells = text;
    }

    const QStringList parts = cells.split(u':');
    if (parts.size() > 2 || cells.isEmpty())
        return std::nullopt;
    const auto start = parseEndpoint(parts[0]);
    if (!start)
        return std::nullopt;
    if (parts.size() == 1) {
        // A range of one part must be a full cell: "A" or "5" alone is refused, though "A:A" and
        // "5:5" are fine.
        if (!start->column || !start->row)
            return std::nullopt;
        range.startColumn = *start->column;
        range.startRow = *start->row;
        range.endColumn = *start->column + 1;
        range.endRow = *start->row + 1;
        range.singleCell = true;
        return range;
    }
    const auto end = parseEndpoint(parts[1]);
    if (!end)
        return std::nullopt;
    // "A:B" is whole columns and "2:5" whole rows; a mixed pair ("A2:L") is open where the end
    // leaves a coordinate out.
    range.startColumn = start->column.value_or(0);
    range.startRow = start->row.value_or(0);
    if (end->column)
        range.endColumn = *end->column + 1;
    if (end->row)
        range.endRow = *end->row + 1;
    if (!start->row && end->row)
        return std::nullopt; // "A:B5" is not a range
    if (!start->column && end->column)
        return std::nullopt; // "2:B5" is not a range
    // Corners may come in any order. "C:A" gives start 2 and end 1; the swap makes it start 0 and
    // end 3, the same as "A:C". Open ends are left alone.
    if (range.endColumn && *range.endColumn <= range.startColumn) {
        const int s = range.startColumn;
        range.startColumn = *range.endColumn - 1;
        range.endColumn = s + 1;
    }
    if (range.endRow && *range.endRow <= range.startRow) {
        const int s = range.startRow;
        range.startRow = *range.endRow - 1;
        range.endRow = s + 1;
    }
    return range;
}

} // namespace pq::fake
