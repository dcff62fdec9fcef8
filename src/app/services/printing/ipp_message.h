#pragma once
// IPP/1.1 messages as printers speak them (binary encoding over HTTP POST): the requests this app
// sends, built byte by byte, and the decoding of a printer's reply.
#include "base/exceptions.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <variant>

namespace pq {

// The one failure type of printing that the printer's answer itself gives rise to.
class IppRequestException : public AppException
{
public:
    using AppException::AppException;
    PQ_EXCEPTION_TYPE(IppRequestException)
    // What the print screen shows: "IppRequestException: <message>".
    QString text() const { return QStringLiteral("IppRequestException: ") + message(); }
};

// One attribute value of a reply: an integer, a text, or absent (a text that is not UTF-8).
using IppValue = std::variant<std::monostate, qint64, QString>;

struct IppResponse
{
    quint16 statusCode = 0;
    // Every group's attributes in one map; each name keeps its values in reply order.
    QMap<QString, QList<IppValue>> attributes;
    // Each job-attributes group on its own as well (a jobs list holds one per job).
    QList<QMap<QString, QList<IppValue>>> jobs;

    std::optional<qint64> jobId() const;
    std::optional<QString> statusMessage() const;
    // The whole successful range (0x0000–0x00FF), so "ok but ignored" counts as success.
    bool isSuccessful() const { return statusCode < 0x0100; }
    bool operator==(const IppResponse &) const = default;
};

enum class IppOperation : quint16 {
    PrintJob = 0x0002,
    CreateJob = 0x0005,
    SendDocument = 0x0006,
    CancelJob = 0x0008,
    GetJobAttributes = 0x0009,
    GetJobs = 0x000A,
    GetPrinterAttributes = 0x000B,
};

namespace ipp {
inline constexpr quint8 operationAttributesTag = 0x01;
inline constexpr quint8 jobAttributesTag = 0x02;
inline constexpr quint8 endOfAttributesTag = 0x03;
inline constexpr quint8 integerTag = 0x21;
inline constexpr quint8 booleanTag = 0x22;
inline constexpr quint8 enumTag = 0x23;
inline constexpr quint8 nameWithoutLanguageTag = 0x42;
inline constexpr quint8 keywordTag = 0x44;
inline constexpr quint8 uriTag = 0x45;
inline constexpr quint8 charsetTag = 0x47;
inline constexpr quint8 naturalLanguageTag = 0x48;
inline constexpr quint8 mimeMediaTypeTag = 0x49;

inline constexpr quint16 serverErrorServiceUnavailable = 0x0502;

// job-state values
inline constexpr qint64 jobPending = 3;
inline constexpr qint64 jobPendingHeld = 4;
inline constexpr qint64 jobProcessing = 5;
inline constexpr qint64 jobProcessingStopped = 6;
inline constexpr qint64 jobCanceled = 7;
inline constexpr qint64 jobAborted = 8;
inline constexpr qint64 jobCompleted = 9;
inline constexpr quint16 serverErrorBusy = 0x0507;

// Job names longer than this many UTF-8 bytes are cut (printers may refuse longer names).
inline constexpr int maxJobNameBytes = 255;
} // namespace ipp

// The bytes of one request. printerUri is the ipp/ipps form the printer is known by.
QByteArray encodePrintJob(qint32 requestId, const QString &printerUri, const QString &jobName, const QByteArray &pdf);
QByteArray encodeCreateJob(qint32 requestId, const QString &printerUri, const QString &jobName);
QByteArray encodeSendDocument(qint32 requestId, const QString &printerUri, qint32 jobId, const QByteArray &jpeg,
                              bool lastDocument);
QByteArray encodeCancelJob(qint32 requestId, const QString &printerUri, qint32 jobId);
QByteArray encodeGetPrinterAttributes(qint32 requestId, const QString &printerUri);
// The state of one job: job-state, job-state-reasons.
QByteArray encodeGetJobAttributes(qint32 requestId, const QString &printerUri, qint32 jobId);
// This app's own jobs in one of the lists ("completed", "not-completed"): each job's id, name,
// owner, state and time of creation (on the printer's up-time clock).
QByteArray encodeGetJobs(qint32 requestId, const QString &printerUri, const QString &whichJobs);

// The name as sent: at most maxJobNameBytes of UTF-8, never cut inside a character.
QByteArray jobNameBytes(const QString &jobName);

// Decodes one reply. Under 8 bytes: IppRequestException. A reply cut short keeps what came
// before the cut. An attribute name that is not UTF-8 fails with IppRequestException.
IppResponse parseIppResponse(const QByteArray &reply);

// A status as the log and messages write it: lower-case hex, no leading zeros ("0x400").
QString ippStatusText(quint16 status);

} // namespace pq
