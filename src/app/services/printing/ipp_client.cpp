/*
 * Sends IPP operations to a printer over HTTP and returns the parsed replies. Each operation takes
 * a request id, encodes its body and hands it to send(), which makes the connection, waits on an
 * IppExchange and sorts the outcome. Failures become different exception types according to how
 * far the request got, because a caller may repeat a request that never arrived but not one the
 * printer may already be printing. The request id counter is the one piece of state shared between
 * clients.
 */
#include "services/printing/ipp_client.h"

#include "services/diagnostics/diagnostic_log.h"
#include "services/printing/ipp_exchange.h"

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <limits>

namespace pq {

namespace {

// Shared by the whole process and not locked, so ids have to be taken on one thread.
qint32 requestIdCounter = 1;

// A body Qt can read only once: Qt 6.4 silently re-sends a POST whose connection dropped
// before the answer, which for Print-Job would print the document twice (with upload
// buffering off, see send()).
class SingleReadBody final : public QIODevice
{
public:
    explicit SingleReadBody(QByteArray bytes) : _bytes(std::move(bytes)) { open(QIODevice::ReadOnly); }
    // A sequential device cannot be rewound, so Qt has no way back to the first byte.
    bool isSequential() const override { return true; }
    // The base class adds bytes that QIODevice has already pulled into its own buffer; atEnd()
    // counts them for the same reason.
    qint64 bytesAvailable() const override { return _bytes.size() - _position + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return _position >= _bytes.size() && QIODevice::bytesAvailable() == 0; }

protected:
    // Hands out the next part and moves on. Ten bytes read four at a time give 4, 4, 2 and then
    // -1.
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = std::min<qint64>(maxSize, _bytes.size() - _position);
        // -1 marks the end of the body; 0 means that nothing was asked for while bytes remain.
        if (count <= 0)
            return _position >= _bytes.size() ? -1 : 0;
        memcpy(data, _bytes.constData() + _position, size_t(count));
        _position += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray _bytes;
    qint64 _position = 0;
};

// Returns an empty URL for anything unusable, which hasValidAddress() then reports as false. An
// ipps address without a port becomes https on port 631.
QUrl toHttpUri(const QString &printerUri)
{
    QUrl url(printerUri, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("ipp") && scheme != QLatin1String("ipps")))
        return {};
    const int port = url.port(631); // IPP's own port when the URI names none
    if (port < 1 || port > 65535)
        return {};
    url.setScheme(scheme == QLatin1String("ipps") ? QStringLiteral("https") : QStringLiteral("http"));
    // Written out even when it came from the default, since http and https would otherwise fall
    // back to 80 and 443.
    url.setPort(port);
    return url;
}

QString logText(const std::optional<QString> &text)
{
    return text.value_or(QString());
}

} // namespace

IppAnswerLostException::IppAnswerLostException(const QString &cause)
    : StateError(UserWords(u"The printer received the job, but its answer was lost and the printer could not say what "
                           u"became of the job: it may have printed. Check the printer before printing again, so the "
                           u"document is not printed twice."),
                 cause),
      _cause(cause)
{
}

PrinterBusyException::PrinterBusyException(const QString &detail)
    : IppRequestException(UserWords(u"The printer is busy. Try again in a moment."), detail)
{
}

PrinterUnreachableException::PrinterUnreachableException(const QString &detail)
    : SocketException(UserWords(u"The printer could not be reached. Check that it is on and on the same network as "
                                u"this computer."),
                      detail)
{
}

// The HTTP address is built from the member, as the parameter has been moved from by then; this
// relies on _printerUri being declared before _httpUri. The clock and log are kept as pointers and
// must outlive the client.
IppClient::IppClient(QString printerUri, Clock &clock, DiagnosticLog &log)
    : _printerUri(std::move(printerUri)), _httpUri(toHttpUri(_printerUri)), _clock(&clock), _log(&log)
{
}

qint32 IppClient::takeRequestId()
{
    const qint32 id = requestIdCounter;
    // After 2147483647 the count restarts at 1, so an id is never zero or negative.
    requestIdCounter = id == std::numeric_limits<qint32>::max() ? 1 : id + 1;
    return id;
}

// Writes no log lines of its own, unlike the other operations.
QCoro::Task<IppResponse> IppClient::getPrinterAttributes()
{
    QByteArray body = encodeGetPrinterAttributes(takeRequestId(), _printerUri);
    IppResponse response = co_await send(std::move(body));
    co_return response;
}

// Sends the whole document in one request. If send() throws, the log holds the POST line without a
// status line, which shows that no usable reply came; the other logged operations behave the same
// way.
QCoro::Task<IppResponse> IppClient::printJob(QByteArray pdf, QString jobName)
{
    QByteArray body = encodePrintJob(takeRequestId(), _printerUri, jobName, pdf);
    _log->log(QStringLiteral("WiFi print: POST Print-Job to %1 (%2 bytes, format=application/pdf)")
                  .arg(_httpUri.toString(), QString::number(pdf.size())));
    IppResponse response = co_await send(std::move(body));
    _log->log(QStringLiteral("WiFi print: Print-Job status=%1 %2")
                  .arg(ippStatusText(response.statusCode), logText(response.statusMessage())));
    co_return response;
}

// Opens a job without a document. The job id in the reply is what sendDocument() needs; a reply
// without one is logged as "null" and still returned.
QCoro::Task<IppResponse> IppClient::createJob(QString jobName)
{
    QByteArray body = encodeCreateJob(takeRequestId(), _printerUri, jobName);
    _log->log(QStringLiteral("WiFi print: POST Create-Job to %1").arg(_httpUri.toString()));
    IppResponse response = co_await send(std::move(body));
    const std::optional<qint64> jobId = response.jobId();
    _log->log(QStringLiteral("WiFi print: Create-Job status=%1 job-id=%2")
                  .arg(ippStatusText(response.statusCode), jobId ? QString::number(*jobId) : QStringLiteral("null")));
    co_return response;
}

// Adds one JPEG to a job from createJob(). The last document must carry the flag, which tells the
// printer that the job is complete.
QCoro::Task<IppResponse> IppClient::sendDocument(qint32 jobId, QByteArray jpeg, bool lastDocument)
{
    QByteArray body = encodeSendDocument(takeRequestId(), _printerUri, jobId, jpeg, lastDocument);
    _log->log(QStringLiteral("WiFi print: POST Send-Document to %1 (job-id=%2, %3 bytes, format=image/jpeg, last=%4)")
                  .arg(_httpUri.toString(), QString::number(jobId), QString::number(jpeg.size()),
                       lastDocument ? QStringLiteral("true") : QStringLiteral("false")));
    IppResponse response = co_await send(std::move(body));
    _log->log(QStringLiteral("WiFi print: Send-Document status=%1 %2")
                  .arg(ippStatusText(response.statusCode), logText(response.statusMessage())));
    co_return response;
}

QCoro::Task<IppResponse> IppClient::cancelJob(qint32 jobId)
{
    QByteArray body = encodeCancelJob(takeRequestId(), _printerUri, jobId);
    _log->log(QStringLiteral("WiFi print: POST Cancel-Job to %1 (job-id=%2)").arg(_httpUri.toString(), QString::number(jobId)));
    IppResponse response = co_await send(std::move(body));
    _log->log(QStringLiteral("WiFi print: Cancel-Job status=%1").arg(ippStatusText(response.statusCode)));
    co_return response;
}

QCoro::Task<IppResponse> IppClient::getJobAttributes(qint32 jobId)
{
    QByteArray body = encodeGetJobAttributes(takeRequestId(), _printerUri, jobId);
    _log->log(QStringLiteral("WiFi print: POST Get-Job-Attributes to %1 (job-id=%2)")
                  .arg(_httpUri.toString(), QString::number(jobId)));
    IppResponse response = co_await send(std::move(body));
    _log->log(QStringLiteral("WiFi print: Get-Job-Attributes status=%1").arg(ippStatusText(response.statusCode)));
    co_return response;
}

QCoro::Task<IppResponse> IppClient::getJobs(QString whichJobs)
{
    QByteArray body = encodeGetJobs(takeRequestId(), _printerUri, whichJobs);
    _log->log(QStringLiteral("WiFi print: POST Get-Jobs to %1 (which-jobs=%2)").arg(_httpUri.toString(), whichJobs));
    IppResponse response = co_await send(std::move(body));
    _log->log(QStringLiteral("WiFi print: Get-Jobs status=%1 (%2 jobs)")
                  .arg(ippStatusText(response.statusCode), QString::number(response.jobs.size())));
    co_return response;
}

// Takes the body by value because a coroutine keeps its parameters across suspension, while a
// reference could outlive the caller's bytes. It returns only for a 2xx reply that parses as IPP;
// the IPP status inside may still be an error.
QCoro::Task<IppResponse> IppClient::send(QByteArray body)
{
    if (!hasValidAddress())
        throw IppRequestException(QStringLiteral("%1 is not a usable printer address").arg(_printerUri));

    // A client of its own for this one request; destroying it closes the connection whatever
    // happened (the manager owns the reply and the body device).
    auto network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(_httpUri);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/ipp"));
    // A sequential body has no size Qt could ask for, so the length is given here, before the
    // bytes are moved into the device.
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setRawHeader("Connection", "close");
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A redirect comes back as its 3xx status and is rejected below, instead of the job being
    // posted somewhere else.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Without this Qt copies a sequential body into a buffer of its own and re-sends it from
    // there when the connection drops before the answer: the printer would get the job twice.
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto *device = new SingleReadBody(std::move(body));
    QNetworkReply *reply = network->post(request, device);
    // Possible only now, since the reply does not exist until the post; from here the device is
    // freed with it.
    device->setParent(reply);

    // Declared after the manager, so it is destroyed first, while the reply it watches still
    // exists.
    auto exchange = std::make_unique<IppExchange>(reply, *_clock);
    // The signal comes once; waiting for it after it has fired would never resume.
    if (!exchange->isDone())
        co_await qCoro(exchange.get(), &IppExchange::done);
    // A limit or the size cap can end the exchange while the reply is still running. The exchange
    // is already done, so the signals caused by aborting change nothing in its results.
    if (!reply->isFinished())
        reply->abort();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Timeouts are sorted first, because after the abort the reply's own error would only say that
    // it was cancelled.
    if (exchange->timedOutIn) {
        switch (*exchange->timedOutIn) {
        case IppExchange::Phase::Connecting:
            throw PrinterUnreachableException(QStringLiteral("The printer did not take the connection within 5 s"));
        case IppExchange::Phase::Sending:
            throw TimeoutException(QStringLiteral("The printer stopped taking the request for 30 s"));
        default:
            // Covers waiting for the head and reading the body. With no status or a 2xx the job's
            // fate is unknown; another status is already a clear answer, so a 503 whose body
            // stalls goes on to the busy check below.
            if (!status.isValid() || (status.toInt() >= 200 && status.toInt() < 300))
                throw IppAnswerLostException(QStringLiteral("no reply within 30 s"));
        }
    } else if (!status.isValid()) {
        const QString cause = reply->errorString();
        // Tested before the kind of error: once the whole body has gone out, even a plain
        // disconnect may mean that the job is printing.
        if (exchange->delivered)
            throw IppAnswerLostException(cause);
        if (reply->error() == QNetworkReply::ConnectionRefusedError || reply->error() == QNetworkReply::HostNotFoundError)
            throw PrinterUnreachableException(cause);
        // The connection broke before the whole request was handed over.
        if (reply->error() == QNetworkReply::RemoteHostClosedError || reply->error() == QNetworkReply::TimeoutError)
            throw SocketException(cause);
        throw HttpClientException(cause);
    }
    const int code = status.toInt();
    // Picked out before the general range check so that callers can tell a busy printer from a
    // refusal.
    if (code == 503)
        throw PrinterBusyException(QStringLiteral("Printer replied with HTTP %1").arg(code));
    if (code < 200 || code > 299)
        throw IppRequestException(QStringLiteral("Printer replied with HTTP %1").arg(code));
    IppResponse response;
    try {
        // The body may be cut short by the size cap, so the parser works with the bytes that were
        // kept.
        response = parseIppResponse(exchange->body);
    } catch (const IppRequestException &error) {
        // Given its own type because the printer accepted the request here, unlike the HTTP
        // refusals above, which share the base class.
        throw IppUnreadableReplyException(error.message());
    }
    co_return response;
}

} // namespace pq

