#pragma once
// The splash area's route.
#include <QString>

namespace pq {

class Router;
struct ScreenContext;

namespace routes {
inline const QString splash = QStringLiteral("/splash");
} // namespace routes

void registerSplashRoutes(Router &router, const ScreenContext &context);

} // namespace pq
