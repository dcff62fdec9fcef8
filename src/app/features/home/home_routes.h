#pragma once
// The home area's route.
#include <QString>

namespace pq {

class Router;

namespace routes {
inline const QString home = QStringLiteral("/");
} // namespace routes

void registerHomeRoutes(Router &router);

} // namespace pq
