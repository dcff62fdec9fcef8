#pragma once
// A scripted IPP printer on 127.0.0.1 for what a real one will not do on demand: HTTP errors,
// silence, busy answers, replies without a job id or without a message. The test's handler
// answers each request; every request is kept, decoded far enough for assertions.
#include "fakes/loopback_http_server.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pq::fake {

struct IppRequestSeen
{
    quint16 operation = 0;
    qint32 requestId = 0;
    QByteArray attributes; // the bytes from the first group tag to the end tag
    QByteArray document;   // what follows the end tag
    QByteArray contentType;
    QByteArray connection;
    QString path;
};

// One job as a jobs list shows it.
struct FakeJob
{
    qint32 id = 0;
    QString name;
    QString user = QStringLiteral("Plumquill");
    qint32 state = 9;
    qint32 createdAt = 0; // time-at-creation, on the printer's up-time clock
};

// A printer reply: status, the request's id, optional status message, job id and formats; the
// printer's up-time; a job's state, reasons and number of documents; a list of jobs (one group
// each).
struct IppReplyPlan
{
    quint16 status = 0;
    std::optional<QString> statusMessage;
    std::optional<qint32> jobId;
    QStringList formats;
    std::optional<qint32> upTime;
    std::optional<qint32> jobState;
    QStringList jobStateReasons;
    std::optional<qint32> documents;
    QList<FakeJob> jobs;
};
QByteArray ippReply(const IppReplyPlan &reply, qint32 requestId);

class FakePrinter
{
public:
    using Handler = std::function<FakeResponse(const IppRequestSeen &request, int index)>;

    FakePrinter();
    quint16 port() const { return _server.port(); }
    QString uri() const; // ipp://127.0.0.1:<port>/ipp/print

    void setHandler(Handler handler) { _handler = std::move(handler); }
    const QList<IppRequestSeen> &requests() const { return _requests; }
    QList<quint16> operations() const;

    // Answers with an IPP reply (HTTP 200).
    static FakeResponse answer(const IppReplyPlan &reply, const IppRequestSeen &request);

private:
    LoopbackHttpServer _server;
    Handler _handler;
    QList<IppRequestSeen> _requests;
};

} // namespace pq::fake
