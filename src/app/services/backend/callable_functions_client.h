#pragma once
// The one way the app calls the backend's callable functions: POST {"data": …} with the
// backend ID token, and the function's result back. Nothing is logged, retried or translated
// here beyond the protocol: every failure is a CallableFunctionException (code, message,
// details, the answer's HTTP status or 0 when none came), the client's own time-out
// ("DEADLINE_EXCEEDED") included. backendFailureText words them for the user.
//
// g++ 12: pass every argument as a named value of the exact parameter type (std::move it); a
// converted or braced temporary passed to a coroutine is destroyed twice.
#include "base/clock.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace pq {

class BackendAuthClient;

class CallableFunctionsClient
{
public:
    static constexpr milliseconds defaultTimeout{60000};
    // The caller's ID token, or nothing when signed out (the call is then sent without one and
    // the backend decides).
    using IdTokenSource = std::function<QCoro::Task<std::optional<QString>>()>;

    // functionsBase: https://us-central1-<project>.cloudfunctions.net (loopback in tests).
    CallableFunctionsClient(QUrl functionsBase, IdTokenSource idTokens, QNetworkAccessManager &network, Clock &clock);
    // The ID tokens of the backend's signed-in user.
    static IdTokenSource idTokensOf(BackendAuthClient &backend);

    // Calls the named function with data (a JSON object) or, when data is null, with no data at
    // all ({"data":null}). Yields the result unchanged (null when the function returned none).
    // The timeout bounds the wait for the answer once the call's body has been sent (a large
    // body on a slow uplink takes what it takes, as long as it keeps moving); onBodySent, when
    // set, is called at that moment.
    QCoro::Task<nlohmann::json> call(QString name, nlohmann::json data, milliseconds timeout,
                                     std::function<void()> onBodySent);
    QCoro::Task<nlohmann::json> call(QString name, nlohmann::json data, milliseconds timeout);
    QCoro::Task<nlohmann::json> call(QString name, nlohmann::json data);
    QCoro::Task<nlohmann::json> call(QString name);

private:
    QUrl _functionsBase;
    IdTokenSource _idTokens;
    QNetworkAccessManager &_network;
    Clock &_clock;
};

} // namespace pq
