#pragma once
// Request helpers shared by the fake Google services: parameters decoded the way Google's
// servers decode them ("+" is a space, percent escapes are bytes of UTF-8), path segments
// decoded one by one (so an encoded "/" inside a segment stays inside it), and the bearer
// check.
#include "fake_tokens.h"
#include "loopback_http_server.h"

#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace pq::fake {

// The first value of a query parameter, form-decoded; nothing when absent.
std::optional<QString> queryParam(const FakeRequest &request, const QString &key);
QStringList queryParams(const FakeRequest &request, const QString &key);

// The raw path's segments after prefix (which must match the start of the raw path), each
// percent-decoded; nothing when the path does not start with prefix.
std::optional<QStringList> pathSegmentsAfter(const FakeRequest &request, const QByteArray &prefix);

// 401 unless the request carries "Authorization: Bearer <token>".
std::optional<FakeResponse> requireBearer(const FakeRequest &request);

// The body as JSON; nothing when it is not valid JSON.
std::optional<nlohmann::ordered_json> jsonBody(const FakeRequest &request);

} // namespace pq::fake
