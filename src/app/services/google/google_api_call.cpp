#include "services/google/google_api_call.h"

#include "base/bounded_json.h"
#include "base/endpoint_url.h"
#include "base/form_url_encoding.h"
#include "base/exceptions.h"

namespace pq {

QByteArray percentEncodeComponent(const QString &text)
{
    // QByteArray::toPercentEncoding leaves exactly the unreserved set unescaped.
    return text.toUtf8().toPercentEncoding();
}

QUrl googleApiUrl(const QUrl &base, const QByteArray &encodedPath, const QueryItems &query)
{
    QByteArray url = base.toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (url.endsWith('/'))
        url.chop(1);
    url += encodedPath;
    if (!query.isEmpty())
        url += '?' + formUrlEncode(query);
    return QUrl::fromEncoded(url, QUrl::StrictMode);
}

QByteArray jsonBody(const nlohmann::ordered_json &body)
{
    return QByteArray::fromStdString(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

HttpRequest jsonRequest(QByteArray method, QUrl url, const nlohmann::ordered_json &body)
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.body = jsonBody(body);
    request.hasBody = true;
    request.setHeader("Content-Type", "application/json; charset=UTF-8");
    return request;
}

HttpRequest getRequest(QUrl url)
{
    HttpRequest request;
    request.method = "GET";
    request.url = std::move(url);
    return request;
}

QString googleErrorMessage(const QByteArray &body)
{
    const auto json = parseBoundedJson(body);
    if (json.is_object() && json.contains("error")) {
        const auto &error = json["error"];
        if (error.is_object() && error.contains("message") && error["message"].is_string())
            return QString::fromStdString(error["message"].get<std::string>());
        if (error.is_string()) // OAuth-style {"error": "invalid_grant", ...}
            return QString::fromStdString(error.get<std::string>());
    }
    return QString::fromUtf8(body).trimmed().left(300);
}

QString googleErrorReason(const QByteArray &body)
{
    const auto json = parseBoundedJson(body);
    if (!json.is_object() || !json.contains("error") || !json["error"].is_object())
        return {};
    const auto &error = json["error"];
    // Drive's form: the reason of the first entry of "errors".
    const auto errors = error.find("errors");
    if (errors != error.end() && errors->is_array() && !errors->empty() && errors->front().is_object()) {
        const QString reason = jsonText(errors->front(), "reason");
        if (!reason.isEmpty())
            return reason;
    }
    // Sheets' form: an ErrorInfo among the "details" ("RATE_LIMIT_EXCEEDED").
    const auto details = error.find("details");
    if (details != error.end() && details->is_array())
        for (const auto &detail : *details)
            if (jsonText(detail, "@type") == QLatin1String("type.googleapis.com/google.rpc.ErrorInfo"))
                return jsonText(detail, "reason");
    return {};
}

QCoro::Task<QByteArray> sendForBody(AuthenticatedHttpClient &http, HttpRequest request)
{
    HttpResponse response = co_await http.send(std::move(request));
    QByteArray body = co_await response.readAll();
    const int status = response.status();
    if (status < 200 || status >= 300)
        throw ApiException(status, googleErrorMessage(body), {}, googleErrorReason(body));
    co_return body;
}

QCoro::Task<nlohmann::json> sendForJson(AuthenticatedHttpClient &http, HttpRequest request)
{
    const QUrl url = request.url;
    const QByteArray body = co_await sendForBody(http, std::move(request));
    if (body.trimmed().isEmpty())
        co_return nlohmann::json::object();
    auto json = parseBoundedJson(body);
    if (json.is_discarded())
        throw HttpClientException(QStringLiteral("Malformed JSON answer from %1").arg(redactedUrl(url)));
    co_return json;
}

QString jsonText(const nlohmann::json &object, const char *key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

std::optional<qint64> jsonSeconds(const nlohmann::json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (it->is_number())
        return it->get<qint64>();
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>()).toLongLong();
    return std::nullopt;
}

} // namespace pq
