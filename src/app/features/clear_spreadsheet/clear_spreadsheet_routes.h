#pragma once
// The Clear Spreadsheet screen's route (opened from the settings hub).
#include <QString>

namespace pq {

class Router;
struct ScreenContext;

namespace routes {
inline const QString clearSpreadsheet = QStringLiteral("/clear-spreadsheet");
} // namespace routes

void registerClearSpreadsheetRoutes(Router &router, const ScreenContext &context);

} // namespace pq
