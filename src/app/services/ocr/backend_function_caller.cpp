/*
 * Hands every call on to the CallableFunctionsClient it refers to and returns the awaited result,
 * letting the client's exceptions pass through unchanged.
 */
#include "services/ocr/backend_function_caller.h"

#include "services/backend/callable_functions_client.h"

namespace pq {

QCoro::Task<nlohmann::json> ClientFunctionCaller::callFunction(QString name, nlohmann::json data, milliseconds timeout,
                                                               std::function<void()> onBodySent)
{
    co_return co_await _client.call(std::move(name), std::move(data), timeout, std::move(onBodySent));
}

} // namespace pq
