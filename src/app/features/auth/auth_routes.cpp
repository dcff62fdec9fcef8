#include "features/auth/auth_routes.h"

#include "platform/router/router.h"
#include "ui/screen_component.h"

namespace pq {

void registerAuthRoutes(Router &router, ShellState &state, AuthActions &auth,
                        std::function<SignInController::Links()> links)
{
    router.addRoute({routes::signIn, QStringLiteral("SignInScreen"),
                     screenComponent(QStringLiteral("features/auth/SignInScreen.qml")),
                     [&state, &auth, links](const QString &) {
                         return new SignInController(SignInController::Mode::signIn, state, auth, links());
                     }});
    router.addRoute({routes::continueSignIn, QStringLiteral("ContinueSignInScreen"),
                     screenComponent(QStringLiteral("features/auth/ContinueSignInScreen.qml")),
                     [&state, &auth, links](const QString &) {
                         return new SignInController(SignInController::Mode::continueSignIn, state, auth, links());
                     }});
}

} // namespace pq
