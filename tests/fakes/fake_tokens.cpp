/*
 * Builds and reads the token, form, header and time strings of HTTP exchanges. Each function is
 * stateless and stands alone, except that jwtClaims takes apart what unsignedJwt puts together and
 * both share one base64 setting. Unusable input gives an empty result, not an exception.
 */
#include "fake_tokens.h"

#include <QRandomGenerator>
#include <QUrl>

namespace pq::fake {

namespace {
constexpr auto base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
}

QString randomToken(const QString &prefix, int length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    QString out = prefix;
    out.reserve(prefix.size() + length);
    for (int i = 0; i < length; ++i)
        out += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(64)]);
    return out;
}

QString unsignedJwt(const Json &claims)
{
    const Json header = {{"alg", "none"}, {"typ", "JWT"}};
    // The closing dot leaves an empty third part, which split keeps, so jwtClaims still counts
    // three.
    return QString::fromLatin1(QByteArray::fromStdString(header.dump()).toBase64(base64Url) + '.'
                               + QByteArray::fromStdString(claims.dump()).toBase64(base64Url) + '.');
}

std::optional<Json> jwtClaims(const QString &token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(parts[1].toLatin1(), base64Url | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // With exceptions off, bad JSON gives a discarded value, which is no object and so fails the
    // next check too.
    Json claims = Json::parse(decoded.decoded.toStdString(), nullptr, false);
    if (!claims.is_object())
        return std::nullopt;
    return claims;
}

QUrlQuery formFields(const QByteArray &encoded)
{
    QByteArray text = encoded;
    // QUrlQuery leaves a plus as it is, so pluses become escaped spaces before parsing; "a+b%2Bc"
    // then reads as "a b+c".
    text.replace('+', "%20");
    return QUrlQuery(QString::fromLatin1(text));
}

QString formValue(const QUrlQuery &fields, const QString &key)
{
    return fields.queryItemValue(key, QUrl::FullyDecoded);
}

QString bearerToken(const FakeRequest &request)
{
    const QByteArray value = request.header("authorization").trimmed();
    if (!value.toLower().startsWith("bearer "))
        return {};
    return QString::fromLatin1(value.mid(7).trimmed());
}

QString rfc3339(const QDateTime &time)
{
    // Qt gives milliseconds, so three zeros pad them to microseconds: .417 becomes .417000Z.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000Z");
}

FakeResponse jsonResponse(int status, const Json &body)
{
    return FakeResponse::json(status, QByteArray::fromStdString(body.dump()));
}

} // namespace pq::fake
