#pragma once
// One print on one printer: asks which formats it takes, sends the PDF as one Print-Job when it
// can, else renders the pages to JPEG and sends them in a Create-Job / Send-Document job, and
// reports each step as a PrintProgress event. Submissions without a usable answer are tried
// three times (waits of 2 s and 4 s); nothing is sent twice that the printer may have taken:
// when the answer to a job or page the printer took is lost, the printer is asked what became
// of it, and a paged job goes on from the first page the printer does not hold.
#include "base/clock.h"
#include "services/printing/ipp_client.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace pq {

class DiagnosticLog;

struct PrintSubmitting
{
    bool operator==(const PrintSubmitting &) const = default;
};
struct PrintJobAccepted
{
    bool operator==(const PrintJobAccepted &) const = default;
};
struct PrintCompleted
{
    bool operator==(const PrintCompleted &) const = default;
};
struct PrintFailed
{
    std::exception_ptr error;
};
using PrintProgress = std::variant<PrintSubmitting, PrintJobAccepted, PrintCompleted, PrintFailed>;

enum class PrintFormatChoice { sendPdfDirectly, rasterizeToJpeg, unsupported };
QString toString(PrintFormatChoice choice);
// Empty or with "application/pdf": the PDF as is; else with "image/jpeg": JPEG pages; else none.
PrintFormatChoice choosePrintStrategy(const QSet<QString> &formats);

// Renders every page of a PDF as a JPEG (in page order); an empty list when nothing renders.
using PageRasterizer = std::function<QCoro::Task<QList<QByteArray>>(QByteArray pdf)>;

// Receives the events of one run. The run holds it weakly: once the listener drops its
// pointer, the run stops at its next step (a request already sent is not withdrawn).
using PrintProgressSink = std::function<void(const PrintProgress &)>;
using PrintListener = std::weak_ptr<PrintProgressSink>;

class IppPrintRepository
{
public:
    static constexpr int maxAttempts = 3;

    IppPrintRepository(Clock &clock, DiagnosticLog &log, PageRasterizer rasterizer);

    // Always begins with PrintSubmitting and ends with PrintJobAccepted + PrintCompleted or
    // one PrintFailed; never throws.
    QCoro::Task<> printDocument(IppClient client, QByteArray pdf, QString jobName, PrintListener listener);

private:
    struct Run;
    // What became of a job whose answer was lost after the printer took it.
    enum class JobFate { OnThePrinter, Stopped, Incomplete, Unknown };
    struct JobOutcome
    {
        JobFate fate = JobFate::Unknown;
        qint64 state = 0;
        std::optional<qint64> documents; // how many pages the job holds, when the printer says
    };
    static QCoro::Task<> run(IppPrintRepository self, IppClient client, QByteArray pdf, QString jobName,
                             PrintListener listener);
    static QCoro::Task<std::optional<QStringList>> fetchSupportedFormats(Run &run);
    static QCoro::Task<> submitSingleDocument(Run &run, QByteArray pdf, QString jobName);
    static QCoro::Task<> submitRasterizedPages(Run &run, QList<QByteArray> pages, QString jobName);
    static QCoro::Task<bool> waitBeforeRetry(Run &run, int attempt, std::exception_ptr error);
    static QCoro::Task<> cancelAbandonedJob(Run &run, qint32 jobId);
    static QCoro::Task<JobOutcome> findPrintJob(Run &run, QString jobName);
    static QCoro::Task<JobOutcome> askJobState(Run &run, qint32 jobId);
    static void settleTakenJob(Run &run, const JobOutcome &outcome, std::exception_ptr cause);
    // A page's answer is lost and the job cannot go on: which pages may be on paper (all those
    // received when the printer cannot say what the job holds).
    static std::exception_ptr pagesMayHavePrinted(int received, int pageCount, std::exception_ptr cause,
                                                  std::optional<int> held);
    // The page after the `taken` ones failed every attempt and the job was cancelled.
    static std::exception_ptr pageNotSent(int taken, int pageCount, std::exception_ptr cause);

    Clock *_clock;
    DiagnosticLog *_log;
    PageRasterizer _rasterizer;
};

} // namespace pq
