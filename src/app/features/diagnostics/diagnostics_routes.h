#pragma once
// The diagnostics area's route: the diagnostics screen, pushed from the sign-in screen and the
// settings hub.
#include <QString>

namespace pq {

class Router;
struct ScreenContext;

namespace routes {
inline const QString diagnostics = QStringLiteral("/diagnostics");
} // namespace routes

void registerDiagnosticsRoutes(Router &router, const ScreenContext &context);

} // namespace pq
