#pragma once
// The error-reporting service's ingestion endpoint (/api/<project>/envelope/): checks the
// project and the DSN's public key, and keeps every envelope, parsed, for assertions.
#include "fake_cloud.h"
#include "fake_tokens.h"

#include <optional>

namespace pq::fake {

struct ReceivedEnvelope
{
    struct User
    {
        QString id;
        QString email;
        bool operator==(const User &) const = default;
    };
    struct Breadcrumb
    {
        QString type;
        QString category;
        QString message;
    };
    struct Attachment
    {
        QString fileName;
        QString contentType;
        QByteArray data;
    };

    QString projectId;
    QString publicKey;
    QString eventId;
    QString message;          // the event's formatted message
    std::optional<User> user; // none when the event has no user
    QList<Breadcrumb> breadcrumbs;
    QList<Attachment> attachments;
    Json event;               // the whole event item
    QByteArray body;          // the envelope as sent
};

class FakeErrorReporting : public FakeService
{
public:
    explicit FakeErrorReporting(FakeCloud &cloud);

    std::optional<FakeResponse> handle(const FakeRequest &request) override;

    QString projectId() const { return _projectId; }
    QString publicKey() const { return _publicKey; }
    // scheme://publicKey@host:port/projectId, pointing at this fake.
    QString dsn() const;

    const QList<ReceivedEnvelope> &envelopes() const { return _envelopes; }
    void clear() { _envelopes.clear(); }

    // Parses one envelope; nothing when it is malformed.
    static std::optional<ReceivedEnvelope> parse(const QByteArray &body);

private:
    static std::optional<ReceivedEnvelope> parseEnvelope(const QByteArray &body);

    FakeCloud &_cloud;
    QString _projectId = QStringLiteral("1");
    QString _publicKey = QStringLiteral("fakepublickey");
    QList<ReceivedEnvelope> _envelopes;
};

} // namespace pq::fake
