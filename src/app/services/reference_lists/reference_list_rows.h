#pragma once
// Row helpers shared by the services of the Reference Lists tabs, whose data rows are read
// from row 2 (row i of a read is sheet row i + 2).
#include "services/google/sheets_service.h"

namespace pq {

// The cell as text; a missing or empty cell is "".
QString cellText(const SheetRow &row, qsizetype column);

// A count cell: the trimmed text as a whole number, 0 when it does not parse.
int wholeNumberOrZero(const QString &cell);

// The first row whose first cell, trimmed and lower-cased, equals the name trimmed and
// lower-cased; -1 when none.
qsizetype findRowByFirstCell(const SheetRows &rows, const QString &name);

// The anchor of an append that must land below every row read from row 2: the sheet row of
// the last row with a value ("A1" when there is none). An append at "A1" would fill the first
// blank row inside the list instead, since a blank row ends the table the append looks for.
QString appendAnchorBelow(const SheetRows &rows);

} // namespace pq
