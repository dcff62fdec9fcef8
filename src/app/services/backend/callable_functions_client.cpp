/*
 * Sends one callable function request and turns the answer into either a JSON result or an
 * exception. The shorter call overloads only fill in defaults; the longest one awaits the token
 * source, wraps the data in an envelope, posts it and unwraps the reply. Timeouts, lost responses
 * and error answers become CallableFunctionException, with a code taken from the body or, failing
 * that, from the HTTP status. The client keeps no state between calls.
 */
#include "services/backend/callable_functions_client.h"

#include "base/bounded_json.h"
#include "base/endpoint_url.h"
#include "base/exceptions.h"
#include "services/google/authenticated_http_client.h"
#include "services/backend/backend_auth_client.h"
#include "services/google/google_api_call.h"

#include <QNetworkAccessManager>

namespace pq {

namespace {

using nlohmann::json;

// The backend's canonical codes for an HTTP status when the body names none.
QString codeForStatus(int status)
{
    switch (status) {
    case 200: return QStringLiteral("OK");
    case 400: return QStringLiteral("INVALID_ARGUMENT");
    case 401: return QStringLiteral("UNAUTHENTICATED");
    case 403: return QStringLiteral("PERMISSION_DENIED");
    case 404: return QStringLiteral("NOT_FOUND");
    case 409: return QStringLiteral("ABORTED");
    case 429: return QStringLiteral("RESOURCE_EXHAUSTED");
    case 499: return QStringLiteral("CANCELLED");
    case 500: return QStringLiteral("INTERNAL");
    case 501: return QStringLiteral("UNIMPLEMENTED");
    case 503: return QStringLiteral("UNAVAILABLE");
    case 504: return QStringLiteral("DEADLINE_EXCEEDED");
    default: return QStringLiteral("UNKNOWN");
    }
}

// The body's own status wins over the HTTP one. For example, a 409 with
// {"error":{"status":"NOT_FOUND"}} throws code NOT_FOUND, message NOT_FOUND because none was
// given, and HTTP status 409. Details are passed on as JSON text.
[[noreturn]] void throwCallError(int status, const json &body)
{
    QString code = codeForStatus(status);
    QString message;
    QString details;
    if (body.is_object() && body.contains("error") && body["error"].is_object()) {
        const json &error = body["error"];
        const QString named = jsonText(error, "status");
        if (!named.isEmpty())
            code = named;
        message = jsonText(error, "message");
        if (error.contains("details") && !error["details"].is_null())
            details = QString::fromStdString(error["details"].dump());
    }
    // An error object can arrive with HTTP 200, where codeForStatus yields OK; a failure must not
    // carry a success code.
    if (code == QLatin1String("OK"))
        code = QStringLiteral("INTERNAL");
    if (message.isEmpty())
        message = code;
    throw CallableFunctionException(code, message, details, status);
}

QCoro::Task<std::optional<QString>> backendIdToken(BackendAuthClient *backend)
{
    // Being signed out is not an error here: getIdToken would fail with "Not signed in.", so it is
    // asked only when there is a user.
    if (!backend->currentUser())
        co_return std::nullopt;
    const QString token = co_await backend->getIdToken();
    co_return token;
}

} // namespace

CallableFunctionsClient::CallableFunctionsClient(QUrl functionsBase, IdTokenSource idTokens,
                                                 QNetworkAccessManager &network, Clock &clock)
    : _functionsBase(requireAllowedEndpoint(functionsBase, "The functions endpoint")), _idTokens(std::move(idTokens)),
      _network(network), _clock(clock)
{
}

CallableFunctionsClient::IdTokenSource CallableFunctionsClient::idTokensOf(BackendAuthClient &backend)
{
    // The lambda is not a coroutine itself. It hands the pointer to backendIdToken as a parameter,
    // which is copied into that coroutine's frame, so a suspended call does not depend on the
    // lambda's captures. The backend is not owned and must outlive the source and its running
    // calls.
    return [backend = &backend] { return backendIdToken(backend); };
}

QCoro::Task<json> CallableFunctionsClient::call(QString name)
{
    json none;
    return call(std::move(name), std::move(none), defaultTimeout);
}

QCoro::Task<json> CallableFunctionsClient::call(QString name, json data)
{
    return call(std::move(name), std::move(data), defaultTimeout);
}

QCoro::Task<json> CallableFunctionsClient::call(QString name, json data, milliseconds timeout)
{
    std::function<void()> none;
    return call(std::move(name), std::move(data), timeout, std::move(none));
}

QCoro::Task<json> CallableFunctionsClient::call(QString name, json data, milliseconds timeout,
                                                std::function<void()> onBodySent)
{
    // Awaited outside the try below, so a failed token refresh reaches the caller as it was
    // thrown, and no request is sent.
    const std::optional<QString> idToken = co_await _idTokens();

    json body = json::object();
    body["data"] = std::move(data);
    HttpRequest request;
    request.method = "POST";
    request.url = googleApiUrl(_functionsBase, '/' + percentEncodeComponent(name));
    if (idToken)
        request.setHeader("Authorization", "Bearer " + idToken->toUtf8());
    request.setBody(QByteArray::fromStdString(body.dump()), "application/json");
    request.uploadIdleLimit = HttpResponse::defaultIdleLimit;
    request.onBodySent = std::move(onBodySent);

    HttpResult result;
    std::optional<CallableFunctionException> failure;
    try {
        result = co_await fetchHttp(_network, _clock, std::move(request), timeout);
    } catch (const TimeoutException &error) {
        // The transport's text says which wait ran out: the upload's progress or the answer.
        failure.emplace(QStringLiteral("DEADLINE_EXCEEDED"), error.message());
    } catch (const AppException &error) {
        // Only a lost response becomes UNAVAILABLE; any other AppException passes on with its own
        // type.
        if (!isLostResponse(std::current_exception()))
            throw;
        failure.emplace(QStringLiteral("UNAVAILABLE"), error.message());
    }
    if (failure)
        throw *failure;

    const json answer = parseBoundedJson(result.body);
    // The error key is checked even on a 200, and any status other than 200 counts as a failure,
    // 204 included.
    if (result.status != 200 || (answer.is_object() && answer.contains("error")))
        throwCallError(result.status, answer);
    if (!answer.is_object())
        throw CallableFunctionException(QStringLiteral("INTERNAL"), QStringLiteral("Response is not valid JSON object."),
                                        QString(), result.status);
    // Servers answer {"result":…}; older ones {"data":…}.
    if (answer.contains("result"))
        co_return answer["result"];
    // The tests look for the key, not its value, so {"result":null} yields null instead of ending
    // in the missing data error. When both keys are present, result wins.
    if (answer.contains("data"))
        co_return answer["data"];
    throw CallableFunctionException(QStringLiteral("INTERNAL"), QStringLiteral("Response is missing data field."), QString(),
                                    result.status);
}

} // namespace pq
