#pragma once
// The backend's providers: its sign-in client and its callable functions.
#include "platform/state/state.h"
#include "services/app_environment.h"
#include "services/backend/backend_auth_client.h"
#include "services/ocr/backend_function_caller.h"

namespace pq {

// The backend's authentication client (sign-in state, ID tokens for the document store).
std::shared_ptr<BackendAuthClient> buildBackendAuthClient(Ref &ref);
inline const Provider<std::shared_ptr<BackendAuthClient>> backendAuthClientProvider{
    "backendAuthClientProvider", {&appEnvironmentProvider}, buildBackendAuthClient};

// The backend's callable functions, authorised with the signed-in user's ID token.
std::shared_ptr<BackendFunctionCaller> buildBackendFunctionCaller(Ref &ref);
inline const Provider<std::shared_ptr<BackendFunctionCaller>> backendFunctionCallerProvider{
    "backendFunctionCallerProvider", {&appEnvironmentProvider, &backendAuthClientProvider},
    buildBackendFunctionCaller};

} // namespace pq
