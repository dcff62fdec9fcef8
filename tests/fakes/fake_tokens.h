#pragma once
// Small helpers the identity fakes share: opaque random tokens, unsigned JWT-shaped tokens,
// form bodies, bearer headers and the RFC 3339 timestamps the Google APIs write.
#include "loopback_http_server.h"

#include <QDateTime>
#include <QString>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <optional>

namespace pq::fake {

using Json = nlohmann::ordered_json;

// prefix + `length` random characters of the base64url alphabet (never '+', '/' or '=').
QString randomToken(const QString &prefix, int length = 40);

// base64url(header) "." base64url(claims) "." with an empty signature: JWT-shaped, unsigned.
QString unsignedJwt(const Json &claims);
// The claims of a token made by unsignedJwt (or any JWT); nothing when it is not JWT-shaped.
std::optional<Json> jwtClaims(const QString &token);

// The fields of an application/x-www-form-urlencoded body or query, '+' read as a space.
QUrlQuery formFields(const QByteArray &encoded);
QString formValue(const QUrlQuery &fields, const QString &key);

// The token of an "Authorization: Bearer …" header; empty when there is none.
QString bearerToken(const FakeRequest &request);

// 2025-03-07T09:15:02.417000Z: UTC with microseconds, as the document store writes times.
QString rfc3339(const QDateTime &time);

// A JSON answer with an ordered body.
FakeResponse jsonResponse(int status, const Json &body);

} // namespace pq::fake
