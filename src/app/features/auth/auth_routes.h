#pragma once
// The sign-in area's routes: signing in, and continuing a sign-in from the browser.
#include "features/auth/sign_in_controller.h"

#include <QString>

#include <functional>

namespace pq {

class Router;

namespace routes {
inline const QString signIn = QStringLiteral("/sign-in");
inline const QString continueSignIn = QStringLiteral("/continue-sign-in");
} // namespace routes

// links: made afresh for each screen.
void registerAuthRoutes(Router &router, const ScreenContext &context, std::function<SignInController::Links()> links);

} // namespace pq
