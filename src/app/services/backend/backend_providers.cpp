/*
 * Wires the backend's clients to the app environment: one builder makes the sign-in client, the
 * other a function caller that gets its ID tokens from that same client.
 */
#include "services/backend/backend_providers.h"

#include "services/backend/callable_functions_client.h"
#include "services/keep_alive.h"

namespace pq {

std::shared_ptr<BackendAuthClient> buildBackendAuthClient(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    return std::make_shared<BackendAuthClient>(BackendAuthSettings::fromConfig(env->config), *env->network,
                                               *env->clock, *env->keychain, *env->log);
}

std::shared_ptr<BackendFunctionCaller> buildBackendFunctionCaller(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    auto kept = KeepAlive::create();
    // idTokensOf captures only the backend's address, so its shared pointer is kept here together
    // with the client that uses it.
    BackendAuthClient &backend = kept->keep(ref.watch(backendAuthClientProvider));
    CallableFunctionsClient &client = kept->make<CallableFunctionsClient>(
        env->config.functionsBase, CallableFunctionsClient::idTokensOf(backend), *env->network, *env->clock);
    return kept->share<BackendFunctionCaller>(kept->make<ClientFunctionCaller>(client));
}

} // namespace pq
