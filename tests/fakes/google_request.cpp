/*
 * Decodes the parts of a request that handlers need: query parameters, path segments, bearer
 * header and JSON body. Each function only reads the request, and an empty optional means absent
 * or malformed input, except in requireBearer, where it means the request may go on.
 */
#include "google_request.h"

#include <QUrl>

namespace pq::fake {

namespace {
QString formDecode(QString encoded)
{
    // Pluses are replaced before percent decoding; the other way round, a "%2B" would end up as a
    // space.
    encoded.replace(u'+', u' ');
    return QUrl::fromPercentEncoding(encoded.toUtf8());
}
} // namespace

std::optional<QString> queryParam(const FakeRequest &request, const QString &key)
{
    const QStringList values = queryParams(request, key);
    if (values.isEmpty())
        return std::nullopt;
    return values.first();
}

QStringList queryParams(const FakeRequest &request, const QString &key)
{
    QStringList out;
    // Keys are compared decoded; values are decoded from their encoded form so "%2B" and "+"
    // stay distinct until the form rule turns the literal plus into a space.
    for (const auto &[k, v] : request.query.queryItems(QUrl::FullyEncoded))
        if (formDecode(k) == key)
            out.append(formDecode(v));
    return out;
}

std::optional<QStringList> pathSegmentsAfter(const FakeRequest &request, const QByteArray &prefix)
{
    if (!request.rawPath.startsWith(prefix))
        return std::nullopt;
    const QByteArray rest = request.rawPath.mid(prefix.size());
    // The prefix has to end at a segment border: "/v4" matches "/v4/x" but not "/v4x".
    if (!rest.isEmpty() && !rest.startsWith('/'))
        return std::nullopt;
    QStringList out;
    for (const QByteArray &segment : rest.split('/'))
        if (!segment.isEmpty())
            out.append(QUrl::fromPercentEncoding(segment));
    return out;
}

std::optional<FakeResponse> requireBearer(const FakeRequest &request)
{
    const QByteArray auth = request.header("authorization");
    if (auth.startsWith("Bearer ") && auth.size() > 7)
        return std::nullopt;
    return FakeResponse::googleError(401, QStringLiteral("Request is missing required authentication credential."));
}

std::optional<nlohmann::ordered_json> jsonBody(const FakeRequest &request)
{
    // A blank body counts as an empty object, so callers get nothing only for text that fails to
    // parse.
    if (request.body.trimmed().isEmpty())
        return nlohmann::ordered_json::object();
    auto parsed = nlohmann::ordered_json::parse(request.body.toStdString(), nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

} // namespace pq::fake
