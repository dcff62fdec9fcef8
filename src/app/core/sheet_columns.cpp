/*
 * Builds A1-style column letters and the SUM formulas that use them.
 */
#include "core/sheet_columns.h"

namespace pq {

QString columnLetter(int column)
{
    QString letters;
    while (column > 0) {
        // Letters have no zero, hence the minus one: 28 gives B, then 1 gives A, so "AB".
        const int rem = (column - 1) % 26;
        letters.prepend(QChar(u'A' + rem));
        column = (column - 1) / 26;
    }
    return letters;
}

QString sumFormula(int column, int firstRow, int lastRow)
{
    const QString letter = columnLetter(column);
    return QStringLiteral("=SUM(%1%2:%1%3)").arg(letter).arg(firstRow).arg(lastRow);
}

} // namespace pq
