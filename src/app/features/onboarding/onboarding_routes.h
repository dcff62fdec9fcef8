#pragma once
// The onboarding area's route: setting up a new workspace.
#include <QString>

namespace pq {

class Router;
struct ScreenContext;

namespace routes {
inline const QString onboarding = QStringLiteral("/onboarding");
} // namespace routes

void registerOnboardingRoutes(Router &router, const ScreenContext &context);

} // namespace pq
