#pragma once
// Our own small client of the hosted error-reporting service: a breadcrumb trail, a user scope
// and message events with one attachment, posted as one envelope per event to the ingestion
// endpoint named by the DSN. Nothing is sent unless the app explicitly captures an event.
#include "base/error_info.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QUrl>

#include <deque>
#include <optional>

class QNetworkAccessManager;

namespace pq {

struct ErrorReportingUser
{
    QString id;
    QString email;
    bool operator==(const ErrorReportingUser &) const = default;
};

struct ErrorReportingBreadcrumb
{
    QDateTime timestamp;
    QString category;
    QString message;
    QString type; // "default", "navigation"
    QVariantMap data;
};

struct ErrorReportingAttachment
{
    QString fileName;
    QString contentType;
    QByteArray data;
};

// An exception as an error event carries it: its type, its text and the stack where it was thrown.
struct ErrorReportingException
{
    QString type;
    QString value;
    QString stackTrace;

    // A caught failure as the service receives it: its type, raw text and stack.
    static ErrorReportingException from(const ErrorInfo &error)
    {
        return {error.typeName, error.rawText, error.stackTrace};
    }
};

// The parts of a DSN: scheme://publicKey@host[:port]/projectId.
struct ErrorReportingDsn
{
    QString publicKey;
    QString projectId;
    QUrl ingestionUrl; // scheme://host[:port]/api/<projectId>/envelope/

    static std::optional<ErrorReportingDsn> parse(const QString &dsn);
};

class ErrorReportingClient
{
public:
    static constexpr int maxBreadcrumbs = 100;

    // The process-wide client (the start-up initialises it; screens and services only add to it).
    static ErrorReportingClient &instance();

    // An empty or malformed DSN (or a plain-http one off loopback) leaves the client disabled:
    // captures then answer false.
    void init(const QString &dsn, const QString &release);
    bool isEnabled() const { return _dsn.has_value(); }

    void addBreadcrumb(ErrorReportingBreadcrumb breadcrumb);
    void addBreadcrumb(const QString &category, const QString &message);
    std::deque<ErrorReportingBreadcrumb> breadcrumbs() const { return _breadcrumbs; }

    void setUser(std::optional<ErrorReportingUser> user) { _user = std::move(user); }
    std::optional<ErrorReportingUser> user() const { return _user; }

    // Sends one message event; true only when the endpoint answered 2xx.
    QCoro::Task<bool> captureMessage(QString message, std::optional<ErrorReportingAttachment> attachment);
    // Sends one error event for an exception (its type, text and stack); true only on 2xx.
    QCoro::Task<bool> captureException(ErrorReportingException exception);

    // Tests replace the network access; by default the client owns one.
    void setNetworkAccessManager(QNetworkAccessManager *manager) { _network = manager; }

private:
    QByteArray buildEnvelope(const QString &message, const std::optional<ErrorReportingAttachment> &attachment,
                             const std::optional<ErrorReportingException> &exception = std::nullopt) const;
    QCoro::Task<bool> post(QByteArray body);

    std::optional<ErrorReportingDsn> _dsn;
    QString _release;
    std::deque<ErrorReportingBreadcrumb> _breadcrumbs;
    std::optional<ErrorReportingUser> _user;
    QNetworkAccessManager *_network = nullptr;
};

} // namespace pq
