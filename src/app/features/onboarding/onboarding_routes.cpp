/*
 * Ties the onboarding path to its QML screen and to a factory that ignores its string argument and
 * builds a new controller from a captured copy of the context.
 */
#include "features/onboarding/onboarding_routes.h"

#include "features/onboarding/onboarding_controller.h"
#include "platform/router/router.h"
#include "ui/screen_component.h"

namespace pq {

void registerOnboardingRoutes(Router &router, const ScreenContext &context)
{
    router.addRoute({routes::onboarding, QStringLiteral("OnboardingScreen"),
                     screenComponent(QStringLiteral("features/onboarding/OnboardingScreen.qml")),
                     [context](const QString &) { return new OnboardingController(context, false, false); }});
}

} // namespace pq
