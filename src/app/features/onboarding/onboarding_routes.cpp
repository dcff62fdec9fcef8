#include "features/onboarding/onboarding_routes.h"

#include "platform/router/router.h"
#include "ui/screen_component.h"

namespace pq {

void registerOnboardingRoutes(Router &router)
{
    router.addRoute({routes::onboarding, QStringLiteral("OnboardingScreen"),
                     screenComponent(QStringLiteral("features/onboarding/OnboardingScreen.qml")), {}});
}

} // namespace pq
