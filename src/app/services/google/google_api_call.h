#pragma once
// Request plumbing shared by the Drive and Sheets clients: URLs whose path segments and query
// values are fully percent-encoded (a "+" in a name stays a plus, a "/" in a range stays in
// its segment), JSON bodies, and the mapping of an error status to ApiException with the
// server's own message.
#include "services/google/authenticated_http_client.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

namespace pq {

using QueryItems = QList<std::pair<QString, QString>>;

// Every byte of the UTF-8 form except the unreserved characters A-Z a-z 0-9 - . _ ~.
QByteArray percentEncodeComponent(const QString &text);

// base (scheme, host, port and any base path) + encodedPath + "?" + the encoded items.
// encodedPath must already be encoded: build it from literal text and percentEncodeComponent.
QUrl googleApiUrl(const QUrl &base, const QByteArray &encodedPath, const QueryItems &query = {});

// The compact UTF-8 form of a JSON body (invalid UTF-8 in a string is replaced, never thrown).
QByteArray jsonBody(const nlohmann::ordered_json &body);

// A request with a JSON body (UTF-8, sent with its real length).
HttpRequest jsonRequest(QByteArray method, QUrl url, const nlohmann::ordered_json &body);
HttpRequest getRequest(QUrl url);

// The "error.message" of a Google error body, else the body's text (trimmed to 300
// characters), else "" .
QString googleErrorMessage(const QByteArray &body);
// The "reason" of the first entry of "error.errors" ("rateLimitExceeded"), else "".
QString googleErrorReason(const QByteArray &body);

// Sends the request and reads the whole body. Non-2xx answers fail with ApiException(status,
// server message); the body is bounded by the transport's idle limit.
QCoro::Task<QByteArray> sendForBody(AuthenticatedHttpClient &http, HttpRequest request);
// sendForBody, then the body as JSON (an empty body reads as an empty object). A body that
// is not JSON fails with HttpClientException.
QCoro::Task<nlohmann::json> sendForJson(AuthenticatedHttpClient &http, HttpRequest request);

// Text of a JSON member, "" when absent or not a string (or when object is no object).
QString jsonText(const nlohmann::json &object, const char *key);
// A whole-seconds member such as "expires_in", sent as a number or as a decimal string (the
// token services use both); nothing when absent or of another type.
std::optional<qint64> jsonSeconds(const nlohmann::json &object, const char *key);

} // namespace pq
