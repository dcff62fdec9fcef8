#pragma once
// Reading a list tab: a header row, then one record per row. Every service that reads such a
// tab reads it through here, so all of them treat a row that repeats the header alike.
//
// g++ 12: pass every argument as a named value of the exact parameter type (std::move it).
#include "services/google/sheets_service.h"

namespace pq {

// The rows from firstRow down (to lastRow when it is above 0) of columns A to the header's last
// column, each row that repeats the header emptied in place. A second header (two windows
// repairing a tab at once, or one pasted by hand) is no data, and the rows keep their positions
// for the writes that address them by row number. A row repeats the header when every named
// column holds its name, ignoring case and surrounding spaces; an unnamed column says nothing.
QCoro::Task<SheetRows> getListRows(SheetsService &sheets, QString spreadsheetId, QString tabTitle, QStringList headers,
                                   int firstRow, int lastRow = 0);

} // namespace pq
