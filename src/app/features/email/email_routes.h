#pragma once
// The e-mail intake's screens: "Import Receipts by Email" and its import history.
#include "features/home/home_routes.h"

#include <QString>

namespace pq {

class Router;
struct ScreenContext;

namespace routes {
inline const QString emailImportLog = QStringLiteral("/email-receipts-in/history");
} // namespace routes

void registerEmailRoutes(Router &router, const ScreenContext &context);

} // namespace pq
