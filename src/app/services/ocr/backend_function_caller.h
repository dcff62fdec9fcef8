#pragma once
// What the OCR and item-suggestion services need of the backend's callable functions: call a
// named function with a JSON map and get the result's data. The callable-functions client
// satisfies it; tests may script it.
#include "base/clock.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>

namespace pq {

class BackendFunctionCaller
{
public:
    virtual ~BackendFunctionCaller() = default;
    // Yields the function result's data (null when it has none). Throws the client's errors
    // (CallableFunctionException, transport failures, TimeoutException). A call whose answer
    // has not come `timeout` after its body was sent is aborted and fails with a
    // TimeoutException; onBodySent, when set, is called once the body has been sent.
    virtual QCoro::Task<nlohmann::json> callFunction(QString name, nlohmann::json data, milliseconds timeout,
                                                     std::function<void()> onBodySent) = 0;
    QCoro::Task<nlohmann::json> callFunction(QString name, nlohmann::json data, milliseconds timeout)
    {
        std::function<void()> none;
        return callFunction(std::move(name), std::move(data), timeout, std::move(none));
    }
};

class CallableFunctionsClient;

// The backend's callable functions through the app's CallableFunctionsClient.
class ClientFunctionCaller final : public BackendFunctionCaller
{
public:
    explicit ClientFunctionCaller(CallableFunctionsClient &client) : _client(client) {}
    using BackendFunctionCaller::callFunction;
    QCoro::Task<nlohmann::json> callFunction(QString name, nlohmann::json data, milliseconds timeout,
                                             std::function<void()> onBodySent) override;

private:
    CallableFunctionsClient &_client;
};

} // namespace pq
