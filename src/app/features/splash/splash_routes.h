#pragma once
// The splash area's route.
#include <QString>

namespace pq {

class Clock;
class Router;
class ShellState;

namespace routes {
inline const QString splash = QStringLiteral("/splash");
} // namespace routes

void registerSplashRoutes(Router &router, ShellState &state, Clock &clock, bool reducedMotion);

} // namespace pq
