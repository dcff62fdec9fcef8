#pragma once
// The one encoder for free text written into spreadsheet cells (merchant, items, notes,
// quantity, category and label texts, ids). Cells are sent as USER_ENTERED input, which would
// turn "=SUM(A:A)" into a formula, "+44 20" or "-5" into numbers, "7-11" into a date and
// "'quoted" into quoted. A leading apostrophe makes the spreadsheet keep the text as typed
// and is not part of the value it displays, so reading the cell back gives the text unchanged.
#include <QString>

namespace pq {

// The cell input for a free text: "" stays ""; any other text gets the apostrophe prefix.
QString textCell(const QString &text);

// True when a text would start a formula or a signed/at expression if written unprefixed.
bool startsLikeFormula(const QString &text);

} // namespace pq
