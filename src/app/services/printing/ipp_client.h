#pragma once
// Talks IPP to one network printer: each operation is one HTTP POST (HTTPS for ipps) on a
// connection of its own, closed after the reply. Operations never judge the IPP status; the
// print-job logic does.
#include "base/clock.h"
#include "base/exceptions.h"
#include "services/printing/ipp_message.h"

#include <QCoro/QCoroTask>
#include <QUrl>

namespace pq {

class DiagnosticLog;

// The printer answered that it is busy (HTTP 503, or an IPP busy or service-unavailable status):
// it did not take the request, so sending it again later is safe.
class PrinterBusyException : public IppRequestException
{
public:
    // detail: the printer's own answer ("Printer replied with HTTP 503", its status message).
    explicit PrinterBusyException(const QString &detail);
    PQ_EXCEPTION_TYPE(PrinterBusyException)
};

// No connection to the printer could be made: it refused it, its host is unknown, or it did not
// take it in time. Nothing was sent.
class PrinterUnreachableException : public SocketException
{
public:
    // detail: what the connection attempt reported.
    explicit PrinterUnreachableException(const QString &detail);
    PQ_EXCEPTION_TYPE(PrinterUnreachableException)
};

// The printer took the whole request and then gave no usable answer (silence, a dropped
// connection), and what became of the job could not be found out. It may be printing the job:
// sending it again could print it twice. Its message tells the user so, as a state error's does.
class IppAnswerLostException : public StateError
{
public:
    explicit IppAnswerLostException(const QString &cause);
    PQ_EXCEPTION_TYPE(IppAnswerLostException)
    // What became of the answer ("no reply within 30 s", the connection's error).
    const QString &cause() const { return _cause; }

private:
    QString _cause;
};

// The printer answered with HTTP 2xx, so it took the request, but its reply is not IPP that can
// be read: what it did with the request is as unknown as after silence.
class IppUnreadableReplyException : public IppRequestException
{
public:
    using IppRequestException::IppRequestException;
    PQ_EXCEPTION_TYPE(IppUnreadableReplyException)
};

class IppClient
{
public:
    // Limits: 5 s to take the connection, 30 s without upload progress, 30 s for the reply
    // head, 30 s for its body; a reply is kept up to 1 MiB (a printer's is a few kilobytes,
    // and the status at its start survives the cut).
    // printerUri: "ipp://host:port/path" or "ipps://…", as a discovered printer gives it.
    IppClient(QString printerUri, Clock &clock, DiagnosticLog &log);

    const QString &printerUri() const { return _printerUri; }
    // The same address over http (ipp) or https (ipps); invalid when the printer URI is not a
    // usable address (no host, a port outside 1–65535).
    QUrl httpUri() const { return _httpUri; }
    bool hasValidAddress() const { return _httpUri.isValid() && !_httpUri.host().isEmpty(); }

    QCoro::Task<IppResponse> getPrinterAttributes();
    QCoro::Task<IppResponse> printJob(QByteArray pdf, QString jobName);
    QCoro::Task<IppResponse> createJob(QString jobName);
    QCoro::Task<IppResponse> sendDocument(qint32 jobId, QByteArray jpeg, bool lastDocument);
    QCoro::Task<IppResponse> cancelJob(qint32 jobId);
    QCoro::Task<IppResponse> getJobAttributes(qint32 jobId);
    // whichJobs: "completed" or "not-completed".
    QCoro::Task<IppResponse> getJobs(QString whichJobs);

    static IppResponse parseResponse(const QByteArray &reply) { return parseIppResponse(reply); }
    // The process-wide request id: each request takes the current value, then it moves on.
    static qint32 takeRequestId();

private:
    QCoro::Task<IppResponse> send(QByteArray body);

    QString _printerUri;
    QUrl _httpUri;
    Clock *_clock;
    DiagnosticLog *_log;
};

} // namespace pq
