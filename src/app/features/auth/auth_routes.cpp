/*
 * Registers the two sign-in routes, which share one controller class and differ in their QML
 * screen and the mode passed to it.
 */
#include "features/auth/auth_routes.h"

#include "platform/router/router.h"
#include "ui/screen_component.h"

namespace pq {

void registerAuthRoutes(Router &router, const ScreenContext &context, std::function<SignInController::Links()> links)
{
    // The factory holds its own copies of context and links, and calls links() when a controller
    // is made, not at registration.
    router.addRoute({routes::signIn, QStringLiteral("SignInScreen"),
                     screenComponent(QStringLiteral("features/auth/SignInScreen.qml")),
                     [context, links](const QString &) {
                         return new SignInController(context, SignInController::Mode::signIn, links());
                     }});
    router.addRoute({routes::continueSignIn, QStringLiteral("ContinueSignInScreen"),
                     screenComponent(QStringLiteral("features/auth/ContinueSignInScreen.qml")),
                     [context, links](const QString &) {
                         return new SignInController(context, SignInController::Mode::continueSignIn, links());
                     }});
}

} // namespace pq
