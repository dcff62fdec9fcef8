/*
 * Answers envelope posts as an error-reporting server would and keeps the parsed results for tests
 * to look at. A request passes through route, method, key, project and body checks in that order,
 * and the first failure decides the status. parse wraps parseEnvelope so that JSON type errors end
 * as a rejected envelope instead of an exception. An envelope is stored only once all checks pass,
 * so a refused post leaves the stored list as it was.
 */
#include "fake_error_reporting.h"

#include <QRegularExpression>

namespace pq::fake {

namespace {

FakeResponse detail(int status, const char *text)
{
    return jsonResponse(status, Json{{"detail", text}});
}

// The key from the auth header ("…, sentry_key=<key>, …") or the query.
QString publicKeyOf(const FakeRequest &request)
{
    // The key must follow the start, a space or a comma, so a longer name ending in sentry_key
    // does not match. "Sentry sentry_version=7, sentry_key=abc" gives "abc".
    static const QRegularExpression keyPattern(QStringLiteral("(?:^|[ ,])sentry_key=([^, ]+)"));
    const auto match = keyPattern.match(QString::fromLatin1(request.header("x-sentry-auth")));
    if (match.hasMatch())
        return match.captured(1);
    return request.queryValue(QStringLiteral("sentry_key"));
}

QString text(const Json &object, const char *key)
{
    // A missing member and one that is not a string both give an empty string, so callers need no
    // type checks of their own.
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

FakeErrorReporting::FakeErrorReporting(FakeCloud &cloud) : _cloud(cloud) {}

QString FakeErrorReporting::dsn() const
{
    return QStringLiteral("http://%1@127.0.0.1:%2/%3").arg(_publicKey).arg(_cloud.server().port()).arg(_projectId);
}

std::optional<FakeResponse> FakeErrorReporting::handle(const FakeRequest &request)
{
    static const QRegularExpression route(QStringLiteral("^/api/([^/]+)/envelope/?$"));
    const auto match = route.match(request.path);
    // Nothing, rather than a 404, marks the path as not belonging to this service.
    if (!match.hasMatch())
        return std::nullopt;
    if (request.method != "POST")
        return detail(405, "method not allowed");
    if (publicKeyOf(request) != _publicKey)
        return detail(401, "bad public key");
    if (match.captured(1) != _projectId)
        return detail(403, "invalid project");
    auto envelope = parse(request.body);
    if (!envelope)
        return detail(400, "invalid envelope");
    envelope->projectId = match.captured(1);
    envelope->publicKey = publicKeyOf(request);
    _envelopes.append(*envelope);
    return jsonResponse(200, Json{{"id", envelope->eventId.toStdString()}});
}

std::optional<ReceivedEnvelope> FakeErrorReporting::parse(const QByteArray &body)
{
    try {
        return parseEnvelope(body);
    } catch (const nlohmann::json::exception &) {
        return std::nullopt; // a member of the wrong type
    }
}

std::optional<ReceivedEnvelope> FakeErrorReporting::parseEnvelope(const QByteArray &body)
{
    ReceivedEnvelope out;
    out.body = body;
    qsizetype pos = 0;
    auto readLine = [&]() -> std::optional<QByteArray> {
        // The last line may lack its newline. For "a\nb" the second read ends at 3 and leaves pos
        // at 4, one past the size, so callers compare with < or >= and never with ==.
        if (pos >= body.size())
            return std::nullopt;
        qsizetype end = body.indexOf('\n', pos);
        if (end < 0)
            end = body.size();
        QByteArray line = body.mid(pos, end - pos);
        pos = end + 1;
        return line;
    };

    const auto headerLine = readLine();
    if (!headerLine)
        return std::nullopt;
    const Json header = Json::parse(headerLine->toStdString(), nullptr, false);
    if (!header.is_object())
        return std::nullopt;
    out.eventId = text(header, "event_id");

    while (pos < body.size()) {
        const auto itemLine = readLine();
        if (!itemLine)
            break;
        if (itemLine->trimmed().isEmpty())
            continue;
        const Json item = Json::parse(itemLine->toStdString(), nullptr, false);
        if (!item.is_object())
            return std::nullopt;
        QByteArray payload;
        // A stated length is taken byte for byte, so a payload may hold newlines: with length 3,
        // "a\nb" is one payload. Without a length the payload ends at the next newline.
        if (item.contains("length")) {
            if (!item["length"].is_number_unsigned())
                return std::nullopt;
            const qsizetype length = item["length"].get<qsizetype>();
            if (pos + length > body.size())
                return std::nullopt;
            payload = body.mid(pos, length);
            pos += length;
            if (pos < body.size() && body[pos] == '\n')
                ++pos;
        } else {
            payload = readLine().value_or(QByteArray());
        }

        const QString type = text(item, "type");
        if (type == QLatin1String("event")) {
            out.event = Json::parse(payload.toStdString(), nullptr, false);
            if (!out.event.is_object())
                return std::nullopt;
            // The header's id wins; the event's own id only fills a gap.
            if (out.eventId.isEmpty())
                out.eventId = text(out.event, "event_id");
            // The message is either an object with a "formatted" text or a plain string.
            const Json &message = out.event.value("message", Json());
            out.message = message.is_object() ? text(message, "formatted") : text(out.event, "message");
            if (out.event.contains("user") && out.event["user"].is_object())
                out.user = ReceivedEnvelope::User{text(out.event["user"], "id"), text(out.event["user"], "email")};
            // Breadcrumbs that are not an object make value() throw, which parse turns into a
            // rejected envelope.
            const Json crumbs = out.event.value("breadcrumbs", Json::object()).value("values", Json::array());
            for (const Json &c : crumbs)
                if (c.is_object())
                    out.breadcrumbs.append({text(c, "type"), text(c, "category"), text(c, "message")});
        } else if (type == QLatin1String("attachment")) {
            out.attachments.append({text(item, "filename"), text(item, "content_type"), payload});
        }
    }
    // The event stays null until an event item is read, so an envelope of attachments alone is
    // refused.
    if (out.eventId.isEmpty() || out.event.is_null())
        return std::nullopt;
    return out;
}

} // namespace pq::fake
