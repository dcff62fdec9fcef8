#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the fakes: full control over the bytes on the wire,
// so tests can delay headers, stall a body or drop a connection after a change was applied.
// Every request is journalled for assertions. Requests are read by the app's own reader.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

namespace pq::fake {

struct FakeRequest
{
    QByteArray method;       // "GET", "POST", ...
    QString path;            // decoded path, no query
    QByteArray rawPath;      // path as sent (still percent-encoded)
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
    // Journal data: milliseconds on the server's monotonic timer when the request arrived and
    // when its answer was written (−1: not answered), and the answer's status.
    qint64 receivedAtMs = 0;
    qint64 answeredAtMs = -1;
    int answerStatus = 0;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    QString queryValue(const QString &key) const { return query.queryItemValue(key, QUrl::FullyDecoded); }
};

struct FakeResponse
{
    int status = 200;
    QByteArray contentType = "application/json; charset=UTF-8";
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> extraHeaders;
    bool noAnswerAtAll = false; // keep the connection open and never answer


    static FakeResponse json(int status, const QByteArray &body);
    // {"error":{"code":N,"message":"…","status":"…","errors":[{"message":"…","reason":"…"}]}}
    // A reason replaces the one derived from the status ("rateLimitExceeded" with 403).
    static FakeResponse googleError(int status, const QString &message, const QString &statusText = {},
                                    const QString &reason = {});
    static FakeResponse redirect(const QByteArray &location, int status = 302);
    // A server that hangs: the request is read and nothing is ever sent back.
    static FakeResponse noAnswer();
};

// How one matching request is mishandled. Faults are consumed in order, one per request.
struct Fault
{
    enum class Kind {
        Status,          // answer `status` with a Google error body, without running the handler
        DelayHeaders,    // run the handler, wait `delayMs`, then answer normally
        StallBody,       // run the handler, send headers and half the body, then send nothing more
        StallAfterHeaders, // run the handler, send the headers (of a non-empty body), then nothing more
        Unsized,         // run the handler, send the body chunked (no Content-Length)
        UnsizedStall,    // as Unsized, but the closing chunk never comes: the answer never ends
        Held,            // run the handler (the change lands), keep the answer until releaseHeld()
        DropAfterApply,  // run the handler (the change lands), then close without answering
        StatusAfterApply, // run the handler (the change lands), then answer `status` with an error body
        DropBeforeApply, // close without running the handler
    };
    Kind kind = Kind::Status;
    int status = 500;
    QString message = QStringLiteral("Injected failure");
    int delayMs = 0;
    QString reason; // of a Status fault's error body; "" derives it from the status
};

// The requests a fault is for: the method (empty: any), a part of the path and, when not empty,
// a part of the body. With `after`, the fault waits until a request matching that method and
// path part has arrived (the write a look-up follows), so a read of the same path made before
// it, by another part of the app, does not take it.
struct FaultMatch
{
    QByteArray method;
    QString pathContains;
    QByteArray bodyContains;
    std::optional<std::pair<QByteArray, QString>> after;
};

class LoopbackHttpServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<FakeResponse(const FakeRequest &)>;

    explicit LoopbackHttpServer(QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    // Serves https with this certificate and key from now on; call before listen().
    void useTls(const QSslConfiguration &configuration);
    // Listens on 127.0.0.1 (port 0 picks a free one); returns the port, 0 on failure.
    quint16 listen(quint16 port = 0);
    quint16 port() const;
    QString baseUrl() const; // http://127.0.0.1:<port> (https with TLS)

    // The handler of every request not answered by a fault; 404 when unset.
    void setHandler(Handler handler) { _handler = std::move(handler); }

    // Adds a fault for requests whose method matches (empty: any) and whose path contains
    // pathContains; `times` requests are affected (−1: all until cleared).
    void addFault(QByteArray method, QString pathContains, Fault fault, int times = 1);
    void addFault(FaultMatch match, Fault fault, int times = 1);
    void clearFaults();
    // Sends the answers kept by Held faults, in the order their requests arrived.
    void releaseHeld();
    int heldCount() const { return int(_held.size()); }

    // Every answer (faults' included) is written this long after its request arrived, as a
    // remote server's round trip would take; 0: at once.
    void setAnswerDelay(int ms) { _answerDelayMs = ms; }
    int answerDelay() const { return _answerDelayMs; }
    // Also writes each answered request as one JSON line to the file (appended); empty: stops.
    // Answers false when the file cannot be opened.
    bool setJournalFile(const QString &path);

    const QList<FakeRequest> &journal() const { return _journal; }
    // Connections that have closed (from either side) since the server started.
    int closedConnections() const { return _closedConnections; }
    QList<FakeRequest> requestsTo(const QString &pathContains, const QByteArray &method = {}) const;
    void clearJournal()
    {
        _journalBase += _journal.size();
        _journal.clear();
    }
    // Requests on paths starting with this prefix are answered but not journalled (the fake's
    // own inspection endpoints).
    void setUnjournalledPrefix(QString prefix) { _unjournalledPrefix = std::move(prefix); }

signals:
    void requestReceived(const pq::fake::FakeRequest &request);

private:
    struct Connection;
    struct FaultRule
    {
        FaultMatch match;
        Fault fault;
        int remaining;
        bool armed;
    };

    void onNewConnection();
    void handle(QTcpSocket *socket, FakeRequest request);
    std::optional<Fault> takeFault(const FakeRequest &request);
    static QByteArray serialise(const FakeResponse &response, bool headOnly = false);
    // Writes the bytes after the answer delay; `sequence` is the journal entry (−1: none).
    void send(QTcpSocket *socket, QByteArray bytes, qint64 sequence, int status, bool abortAfter = false);
    void recordAnswer(qint64 sequence, int status);

    std::unique_ptr<QTcpServer> _server;
    bool _tls = false;
    Handler _handler;
    QList<FaultRule> _faults;
    struct HeldAnswer
    {
        QPointer<QTcpSocket> socket;
        QByteArray bytes;
        qint64 sequence;
        int status;
    };
    QList<HeldAnswer> _held;
    QList<FakeRequest> _journal;
    qint64 _journalBase = 0; // entries cleared before the first one kept
    QString _unjournalledPrefix;
    QElapsedTimer _started;
    int _answerDelayMs = 0;
    std::unique_ptr<QFile> _journalFile;
    int _closedConnections = 0;
};

} // namespace pq::fake
