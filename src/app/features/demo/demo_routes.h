#pragma once
// The demo area's route: the app over an example workspace.
#include <QString>

namespace pq {

class Router;

namespace routes {
inline const QString demo = QStringLiteral("/demo");
} // namespace routes

void registerDemoRoutes(Router &router);

} // namespace pq
