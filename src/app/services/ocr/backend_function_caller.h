#pragma once
// What the OCR and item-suggestion services need of the backend's callable functions: call a
// named function with a JSON map and get the result's data. The callable-functions client
// satisfies it; tests may script it.
#include "base/clock.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

namespace pq {

class BackendFunctionCaller
{
public:
    virtual ~BackendFunctionCaller() = default;
    // Yields the function result's data (null when it has none). Throws the client's errors
    // (CallableFunctionException, transport failures, TimeoutException). A call still running
    // after `timeout` is aborted and fails with a TimeoutException.
    virtual QCoro::Task<nlohmann::json> callFunction(QString name, nlohmann::json data, milliseconds timeout) = 0;
};

class CallableFunctionsClient;

// The backend's callable functions through the app's CallableFunctionsClient.
class ClientFunctionCaller final : public BackendFunctionCaller
{
public:
    explicit ClientFunctionCaller(CallableFunctionsClient &client) : _client(client) {}
    QCoro::Task<nlohmann::json> callFunction(QString name, nlohmann::json data, milliseconds timeout) override;

private:
    CallableFunctionsClient &_client;
};

} // namespace pq
