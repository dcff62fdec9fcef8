#pragma once
// The demo area's route: example receipts entered without an account.
#include <QString>

namespace pq {

class Router;
struct ScreenContext;

namespace routes {
inline const QString demo = QStringLiteral("/demo");
} // namespace routes

void registerDemoRoutes(Router &router, const ScreenContext &context);

} // namespace pq
