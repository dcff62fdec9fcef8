/*
 * Builds event envelopes as text and posts them to the ingestion address derived from a DSN.
 * init() must come first with a DSN that parses; without one the capture methods answer false and
 * send nothing. Breadcrumbs gather in a bounded queue, and each event carries the current ones
 * along with the release and, when set, the user. Both capture methods go through buildEnvelope()
 * and then post(), whose answer tells whether the server accepted the event.
 */
#include "platform/error_reporting_client.h"

#include "base/endpoint_url.h"
#include "base/utf8.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

#include <nlohmann/json.hpp>

namespace pq {

namespace {
using ordered_json = nlohmann::ordered_json;

// Converts to UTC first, so 14:00 at +02:00 becomes 12:00:00.000Z.
QString isoUtc(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}
} // namespace

// Takes the key from the user-name part and the project from the last path segment: /prefix/42/
// gives project 42 and the path /prefix/api/42/envelope/. A DSN without a key, host or project
// gives none.
std::optional<ErrorReportingDsn> ErrorReportingDsn::parse(const QString &dsn)
{
    const QUrl url(dsn.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.userName().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QString projectId = path.section(QLatin1Char('/'), -1);
    if (projectId.isEmpty())
        return std::nullopt;
    QUrl ingestion;
    ingestion.setScheme(url.scheme());
    ingestion.setHost(url.host());
    ingestion.setPort(url.port());
    ingestion.setPath(path.left(path.size() - projectId.size()) + QStringLiteral("api/") + projectId
                      + QStringLiteral("/envelope/"));
    if (!ingestion.path().startsWith(QLatin1Char('/')))
        ingestion.setPath(QLatin1Char('/') + ingestion.path());
    if (!isAllowedEndpoint(ingestion))
        return std::nullopt;
    return ErrorReportingDsn{url.userName(), projectId, ingestion};
}

ErrorReportingClient &ErrorReportingClient::instance()
{
    static ErrorReportingClient client;
    return client;
}

void ErrorReportingClient::init(const QString &dsn, const QString &release)
{
    _dsn = ErrorReportingDsn::parse(dsn);
    _release = release;
}

void ErrorReportingClient::addBreadcrumb(ErrorReportingBreadcrumb breadcrumb)
{
    if (!breadcrumb.timestamp.isValid())
        breadcrumb.timestamp = QDateTime::currentDateTimeUtc();
    _breadcrumbs.push_back(std::move(breadcrumb));
    while (_breadcrumbs.size() > maxBreadcrumbs)
        _breadcrumbs.pop_front();
}

void ErrorReportingClient::addBreadcrumb(const QString &category, const QString &message)
{
    // The empty timestamp is invalid, so the overload above fills in the current time.
    addBreadcrumb(ErrorReportingBreadcrumb{{}, category, message, QStringLiteral("default"), {}});
}

// Lays the envelope out as lines: the envelope header, then for each item a header line followed
// by its payload. An exception raises the level to error and adds its type, value and stack; an
// attachment becomes a second item.
QByteArray ErrorReportingClient::buildEnvelope(const QString &message,
                                               const std::optional<ErrorReportingAttachment> &attachment,
                                               const std::optional<ErrorReportingException> &exception) const
{
    const QString eventId = QUuid::createUuid().toString(QUuid::Id128);
    const QString now = isoUtc(QDateTime::currentDateTimeUtc());

    ordered_json event;
    event["event_id"] = utf8(eventId);
    event["timestamp"] = utf8(now);
    event["platform"] = "native";
    event["level"] = exception ? "error" : "info";
    event["release"] = utf8(_release);
    event["message"] = {{"formatted", utf8(message)}};
    if (exception) {
        event["exception"] = {{"values", ordered_json::array({ordered_json{{"type", utf8(exception->type)},
                                                                          {"value", utf8(exception->value)}}})}};
        event["extra"] = {{"stack", utf8(exception->stackTrace)}};
    }
    if (_user)
        event["user"] = {{"id", utf8(_user->id)}, {"email", utf8(_user->email)}};
    ordered_json crumbs = ordered_json::array();
    // Sending does not empty the queue, so the next event repeats these entries.
    for (const auto &b : _breadcrumbs) {
        ordered_json c;
        c["timestamp"] = utf8(isoUtc(b.timestamp));
        c["type"] = utf8(b.type);
        c["category"] = utf8(b.category);
        c["message"] = utf8(b.message);
        if (!b.data.isEmpty()) {
            ordered_json data = ordered_json::object();
            for (auto it = b.data.cbegin(); it != b.data.cend(); ++it)
                data[utf8(it.key())] = utf8(it.value().toString());
            c["data"] = data;
        }
        crumbs.push_back(std::move(c));
    }
    event["breadcrumbs"] = {{"values", crumbs}};

    // Serialised once, so that the length below matches the bytes appended: a 300-byte text is
    // announced as 300, without the newline after it.
    const std::string eventText = event.dump();
    ordered_json header;
    header["event_id"] = utf8(eventId);
    header["sent_at"] = utf8(now);

    QByteArray body;
    body += QByteArray::fromStdString(header.dump()) + '\n';
    body += QByteArray::fromStdString(
                ordered_json{{"type", "event"}, {"length", eventText.size()}}.dump())
            + '\n';
    body += QByteArray::fromStdString(eventText) + '\n';
    if (attachment) {
        ordered_json item;
        item["type"] = "attachment";
        // The payload is raw bytes that may contain newlines, so a reader depends on this length
        // to find its end.
        item["length"] = attachment->data.size();
        item["filename"] = utf8(attachment->fileName);
        item["content_type"] = utf8(attachment->contentType);
        body += QByteArray::fromStdString(item.dump()) + '\n';
        body += attachment->data + '\n';
    }
    return body;
}

QCoro::Task<bool> ErrorReportingClient::captureMessage(QString message,
                                                       std::optional<ErrorReportingAttachment> attachment)
{
    if (!_dsn)
        co_return false;
    // Named values of the exact parameter type: g++ 12 frees converted coroutine temporaries twice.
    QByteArray body = buildEnvelope(message, attachment);
    const bool sent = co_await post(std::move(body));
    co_return sent;
}

QCoro::Task<bool> ErrorReportingClient::captureException(ErrorReportingException exception)
{
    if (!_dsn)
        co_return false;
    const std::optional<ErrorReportingException> thrown(exception);
    QByteArray body = buildEnvelope(exception.value, std::nullopt, thrown);
    const bool sent = co_await post(std::move(body));
    co_return sent;
}

QCoro::Task<bool> ErrorReportingClient::post(QByteArray body)
{
    static QNetworkAccessManager *ownNetwork = nullptr;
    QNetworkAccessManager *network = _network;
    // A network manager set in _network is preferred; otherwise one is made on first use and
    // shared by later posts. It belongs to the thread that made it, so those posts must stay on
    // that thread.
    if (!network) {
        if (!ownNetwork)
            ownNetwork = new QNetworkAccessManager;
        network = ownNetwork;
    }
    QNetworkRequest request(_dsn->ingestionUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-sentry-envelope"));
    request.setRawHeader("X-Sentry-Auth",
                         QStringLiteral("Sentry sentry_version=7, sentry_client=plumquill/%1, sentry_key=%2")
                             .arg(_release, _dsn->publicKey)
                             .toUtf8());
    // Ends a stalled request after 30 seconds, so the awaiting coroutine does not hang on it.
    request.setTransferTimeout(30000);
    // A redirect is not followed: its 3xx status fails the check below, and the report goes only
    // to the configured address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Released with deleteLater, because the coroutine may resume inside the reply's own finished
    // signal, where deleting it directly is not allowed.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        co_await network->post(request, body), [](QNetworkReply *r) { r->deleteLater(); });
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    co_return reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
}

} // namespace pq
