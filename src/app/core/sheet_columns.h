#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace pq {

// A1 column letters of a 1-based column: 1 → A, 26 → Z, 27 → AA, 703 → AAA; 0 or less → "".
QString columnLetter(int column);

// "=SUM(C11:C14)": the sum of one column over rows firstRow..lastRow.
QString sumFormula(int column, int firstRow, int lastRow);

} // namespace pq
