/*
 * Runs one print and reports it to a listener as progress events. run() asks the printer for its
 * formats, then submits either the PDF in one request or JPEG pages one by one into a created job.
 * The coroutines share a Run by reference; run() keeps it in its own frame, so it outlives the
 * helpers it awaits. Failures take two paths: one that allows resending goes through
 * waitBeforeRetry, while a lost answer is settled by asking the printer what it holds, so nothing
 * is blindly printed twice. An expired listener ends the run without further events.
 */
#include "services/printing/ipp_print_repository.h"

#include "base/error_info.h"
#include "services/diagnostics/diagnostic_log.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace pq {

namespace {

// A printer that is busy or not yet ready answers with one of these: the job was not taken,
// so trying again (after the same waits as for silence) is safe.
bool isTemporaryRefusal(quint16 status)
{
    return status == ipp::serverErrorBusy || status == ipp::serverErrorServiceUnavailable;
}

// Builds the error without throwing it, so a caller can report it at once or keep it for the next
// attempt. The printer's own message wins over the fallback, and the type records whether a retry
// makes sense; pageFailureReason reads that type later.
std::exception_ptr refusal(const IppResponse &response, const QString &fallback)
{
    const QString answer = response.statusMessage().value_or(fallback);
    if (isTemporaryRefusal(response.statusCode))
        return std::make_exception_ptr(PrinterBusyException(answer));
    return std::make_exception_ptr(IppRequestException(answer));
}

// Why a page could not be sent, when the failure says it: " (the printer was busy)".
UserWords pageFailureReason(const std::exception_ptr &cause)
{
    // The result is inserted straight after a word in pageNotSent, hence the leading space in each
    // text. For other causes it adds nothing, and the detail remains in the error's second text.
    const ErrorInfo info = ErrorInfo::from(cause);
    if (info.as<PrinterBusyException>())
        return u" (the printer was busy)";
    if (info.as<PrinterUnreachableException>())
        return u" (the printer could not be reached)";
    return u"";
}

QString rejectedJobText(quint16 status)
{
    return QStringLiteral("Printer rejected the job (status %1)").arg(ippStatusText(status));
}

// Ids are decoded as 64 bits but sent as 32. Clamping turns 5000000000 into 2147483647, where a
// plain cast would wrap to 705032704, which could be some other job.
qint32 toJobId(qint64 id)
{
    return qint32(std::clamp<qint64>(id, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

using IppAttributes = QMap<QString, QList<IppValue>>;

// Looks at the first value alone: if that is a text or unreadable, the result is empty even when
// an integer follows.
std::optional<qint64> firstInteger(const IppAttributes &attributes, const QString &name)
{
    const auto found = attributes.constFind(name);
    if (found == attributes.cend() || found->isEmpty())
        return std::nullopt;
    if (const auto *number = std::get_if<qint64>(&found->first()))
        return *number;
    return std::nullopt;
}

std::optional<QString> firstText(const IppAttributes &attributes, const QString &name)
{
    const auto found = attributes.constFind(name);
    if (found == attributes.cend() || found->isEmpty())
        return std::nullopt;
    if (const auto *text = std::get_if<QString>(&found->first()))
        return *text;
    return std::nullopt;
}

bool hasText(const IppAttributes &attributes, const QString &name, const QString &value)
{
    // Searches all values, since an attribute such as job-state-reasons can carry several. A
    // missing name gives an empty list and so false.
    return attributes.value(name).contains(IppValue(value));
}

} // namespace

QString toString(PrintFormatChoice choice)
{
    switch (choice) {
    case PrintFormatChoice::sendPdfDirectly: return QStringLiteral("PrintFormatChoice.sendPdfDirectly");
    case PrintFormatChoice::rasterizeToJpeg: return QStringLiteral("PrintFormatChoice.rasterizeToJpeg");
    case PrintFormatChoice::unsupported: return QStringLiteral("PrintFormatChoice.unsupported");
    }
    // Reached only by a value outside the enum. Leaving out a default label lets the compiler warn
    // when a new choice has no case.
    return {};
}

// An empty set means that nothing is known, so PDF is tried. PDF also wins when both are listed; a
// set with only "image/urf" is unsupported.
PrintFormatChoice choosePrintStrategy(const QSet<QString> &formats)
{
    if (formats.isEmpty() || formats.contains(QStringLiteral("application/pdf")))
        return PrintFormatChoice::sendPdfDirectly;
    if (formats.contains(QStringLiteral("image/jpeg")))
        return PrintFormatChoice::rasterizeToJpeg;
    return PrintFormatChoice::unsupported;
}

struct IppPrintRepository::Run
{
    // A copy, so the run does not need the repository object to stay alive. The copy still points
    // to the same clock and log, and those two must outlive the run.
    IppPrintRepository self;
    IppClient client;
    PrintListener listener;
    // The printer's clock (seconds since it started) before this run sent a job: a job created
    // since then under this run's name and user is this run's.
    std::optional<qint64> printerUpTime;

    // The listener is held weakly: by letting go of its sink, the owner stops the run at the next
    // check.
    bool listening() const { return !listener.expired(); }
    // Hands an event to the listener; false once nobody listens (then the run ends).
    bool emitEvent(const PrintProgress &event)
    {
        // The strong reference keeps the sink alive while it handles the event, even if its owner
        // lets go meanwhile.
        const std::shared_ptr<PrintProgressSink> sink = listener.lock();
        if (!sink)
            return false;
        (*sink)(event);
        return listening();
    }
    // Does not stop the run by itself. Callers return right after it, so that PrintFailed is the
    // last event.
    void fail(std::exception_ptr error) { emitEvent(PrintFailed{std::move(error)}); }
    void log(const QString &line) { self._log->log(line); }
};

IppPrintRepository::IppPrintRepository(Clock &clock, DiagnosticLog &log, PageRasterizer rasterizer)
    : _clock(&clock), _log(&log), _rasterizer(std::move(rasterizer))
{
}

QCoro::Task<> IppPrintRepository::printDocument(IppClient client, QByteArray pdf, QString jobName, PrintListener listener)
{
    // Passes a copy of the repository and takes the arguments by value, so the coroutine frame
    // owns what it needs. A coroutine working through `this` would be left with a dangling pointer
    // if the repository went away while it was suspended.
    return run(*this, std::move(client), std::move(pdf), std::move(jobName), std::move(listener));
}

QCoro::Task<> IppPrintRepository::run(IppPrintRepository self, IppClient client, QByteArray pdf, QString jobName,
                                      PrintListener listener)
{
    // The helpers below get this by reference. Each is awaited here, so the frame, and the Run in
    // it, stays in place until they are done.
    Run run{std::move(self), std::move(client), std::move(listener)};
    if (!run.emitEvent(PrintSubmitting{}))
        co_return;
    // A typed address can name a port no socket can reach: that is the user's input, not a
    // printer that may wake up, so it fails at once.
    if (!run.client.hasValidAddress()) {
        run.fail(std::make_exception_ptr(StateError(
            UserWords(u"%1 is not a printer address (the port must be 1 to 65535)").arg(run.client.printerUri()))));
        co_return;
    }
    // This has to come before any submission: it also takes the printer's clock reading that
    // findPrintJob uses to tell this run's job from earlier ones.
    const std::optional<QStringList> listed = co_await fetchSupportedFormats(run);
    if (!run.listening())
        co_return;
    // No answer and an empty list end up alike, as an empty set, for which choosePrintStrategy
    // picks PDF.
    const QStringList names = listed.value_or(QStringList());
    switch (choosePrintStrategy(QSet<QString>(names.cbegin(), names.cend()))) {
    case PrintFormatChoice::unsupported: {
        run.fail(std::make_exception_ptr(StateError(
            UserWords(u"This printer doesn't accept PDF or plain JPEG pages (it only listed: %1) — try Print instead.")
                .arg(names.join(QStringLiteral(", "))))));
        co_return;
    }
    case PrintFormatChoice::rasterizeToJpeg: {
        run.log(QStringLiteral("WiFi print: printer does not list application/pdf as supported — rendering pages to JPEG instead"));
        QList<QByteArray> pages;
        // No job has been submitted yet, so a rendering failure goes to the listener as it is and
        // is not retried.
        try {
            QCoro::Task<QList<QByteArray>> rendering = run.self._rasterizer(pdf);
            pages = co_await rendering;
        } catch (...) {
            run.fail(std::current_exception());
            co_return;
        }
        if (!run.listening())
            co_return;
        // Without this check, submitRasterizedPages would create a job, skip its page loop and
        // report success with nothing sent.
        if (pages.isEmpty()) {
            run.fail(std::make_exception_ptr(StateError(UserWords(u"Couldn't prepare this document to print."))));
            co_return;
        }
        co_await submitRasterizedPages(run, std::move(pages), jobName);
        co_return;
    }
    case PrintFormatChoice::sendPdfDirectly: break;
    }
    co_await submitSingleDocument(run, std::move(pdf), jobName);
}

QCoro::Task<std::optional<QStringList>> IppPrintRepository::fetchSupportedFormats(Run &run)
{
    try {
        const IppResponse response = co_await run.client.getPrinterAttributes();
        // Stored before the formats are looked at, so it is kept even when the printer lists none.
        // If the request throws, it stays empty and a lost answer later cannot be resolved through
        // the job list.
        run.printerUpTime = firstInteger(response.attributes, QStringLiteral("printer-up-time"));
        const auto found = response.attributes.constFind(QStringLiteral("document-format-supported"));
        if (found == response.attributes.cend())
            co_return std::nullopt;
        // Duplicates are dropped but the printer's order is kept, because the message for an
        // unsupported printer shows this list.
        QStringList formats;
        for (const IppValue &value : *found)
            if (const auto *text = std::get_if<QString>(&value); text && !formats.contains(*text))
                formats.append(*text);
        co_return formats;
    } catch (...) {
        // Not fatal: the submission that follows has its own retries and will report a printer
        // that is really out of reach.
        run.log(QStringLiteral("WiFi print: could not read document-format-supported, trying application/pdf anyway: %1")
                    .arg(errorMessage(std::current_exception())));
    }
    co_return std::nullopt;
}

// After a failed attempt: logs, waits 2 s (then 4 s) and announces the next submission.
// False when there is no next attempt (the failure was then reported) or nobody listens.
QCoro::Task<bool> IppPrintRepository::waitBeforeRetry(Run &run, int attempt, std::exception_ptr error)
{
    const QString text = errorMessage(error);
    // Reports the error exactly as handed in. A caller that wants other words, as
    // submitRasterizedPages does with pageNotSent, must replace it before the call.
    if (attempt >= maxAttempts) {
        run.log(QStringLiteral("WiFi print: no response after %1 attempts: %2").arg(QString::number(attempt), text));
        run.fail(error);
        co_return false;
    }
    const int seconds = attempt == 1 ? 2 : 4;
    run.log(QStringLiteral("WiFi print: no response (%1) — retrying in %2s (waking printer?)").arg(text, QString::number(seconds)));
    co_await run.self._clock->sleep(milliseconds(seconds * 1000));
    // Checked after the sleep, since the listener may have gone during those seconds and the next
    // attempt would then print for nobody.
    if (!run.listening())
        co_return false;
    co_return run.emitEvent(PrintSubmitting{});
}

// An attempt ends in one of three ways: an answer that settles the run, `failure` (the job may be
// sent again) or `taken` (it may not). The try block only records the last two and the code after
// it acts on them, because co_await is not allowed inside a catch handler.
QCoro::Task<> IppPrintRepository::submitSingleDocument(Run &run, QByteArray pdf, QString jobName)
{
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        run.log(QStringLiteral("WiFi print: submitting job (attempt %1, format=application/pdf)").arg(attempt));
        std::exception_ptr failure;
        // The printer took the whole job and its answer is lost or unreadable: it may be printing
        // it, so it is never sent again.
        std::exception_ptr taken;
        try {
            const IppResponse response = co_await run.client.printJob(pdf, jobName);
            if (response.isSuccessful()) {
                // Completed means handed over to the printer; the run does not follow the job
                // until it is on paper.
                if (run.emitEvent(PrintJobAccepted{}))
                    run.emitEvent(PrintCompleted{});
                co_return;
            }
            // A firm refusal such as 0x400 would be the same next time and ends the run. Busy
            // (0x0507) and unavailable (0x0502) go on to the retry below.
            if (!isTemporaryRefusal(response.statusCode)) {
                run.fail(refusal(response, rejectedJobText(response.statusCode)));
                co_return;
            }
            failure = refusal(response, rejectedJobText(response.statusCode));
        } catch (const IppAnswerLostException &) {
            // This handler and the next must stand before catch (...), which would file the same
            // errors under `failure` and send the job a second time.
            taken = std::current_exception();
        } catch (const IppUnreadableReplyException &) {
            taken = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!run.listening())
            co_return;
        if (taken) {
            run.log(QStringLiteral("WiFi print: the printer took the job but its answer was lost (%1) — asking it what "
                                   "became of the job")
                        .arg(errorMessage(taken)));
            // The outcomes findPrintJob can give all end the run in settleTakenJob, so this path
            // does not lead back into the loop.
            const JobOutcome outcome = co_await findPrintJob(run, jobName);
            if (!run.listening())
                co_return;
            settleTakenJob(run, outcome, taken);
            co_return;
        }
        const bool again = co_await waitBeforeRetry(run, attempt, failure);
        if (!again)
            co_return;
    }
}

// Looks for the job in the printer's lists of this app's jobs: one created since the run began
// (on the printer's own clock) under the job's name. Without that clock reading, an earlier
// print of the same document could be mistaken for this one, so the answer is "unknown".
QCoro::Task<IppPrintRepository::JobOutcome> IppPrintRepository::findPrintJob(Run &run, QString jobName)
{
    if (!run.printerUpTime) {
        run.log(QStringLiteral("WiFi print: the printer's up-time is unknown, so its jobs cannot be told apart from "
                               "earlier ones"));
        co_return JobOutcome{};
    }
    // The printer was sent the shortened name, so a long name has to be shortened the same way
    // here or it would not match.
    const QString sentName = QString::fromUtf8(jobNameBytes(jobName));
    // Both lists are needed, as a short job may be finished by now. With the active list first, a
    // job that finishes between the two requests still turns up in the second.
    const QStringList lists = {QStringLiteral("not-completed"), QStringLiteral("completed")};
    std::optional<qint64> newestId;
    qint64 newestState = 0;
    for (const QString &which : lists) {
        IppResponse listed;
        try {
            QString whichJobs = which;
            listed = co_await run.client.getJobs(whichJobs);
        } catch (...) {
            run.log(QStringLiteral("WiFi print: could not list the printer's jobs: %1").arg(errorMessage(std::current_exception())));
            // One unreadable list ends the search even if the other had a match, since a newer
            // match could be in the list that is missing.
            co_return JobOutcome{};
        }
        if (!run.listening())
            co_return JobOutcome{};
        if (!listed.isSuccessful()) {
            run.log(QStringLiteral("WiFi print: the printer refused to list its jobs (status %1)")
                        .arg(ippStatusText(listed.statusCode)));
            co_return JobOutcome{};
        }
        for (const IppAttributes &job : listed.jobs) {
            const std::optional<qint64> id = firstInteger(job, QStringLiteral("job-id"));
            const std::optional<qint64> created = firstInteger(job, QStringLiteral("time-at-creation"));
            const std::optional<QString> owner = firstText(job, QStringLiteral("job-originating-user-name"));
            // With an up-time reading of 5000, a job created at 4990 is skipped and one at 5000 or
            // 5003 is kept; equal counts because the clock has whole seconds. A missing id, time
            // or name rules a job out. A missing owner does not, but a different owner does.
            if (!id || !created || *created < *run.printerUpTime || firstText(job, QStringLiteral("job-name")) != sentName
                || (owner && *owner != QLatin1String("Plumquill")))
                continue;
            // Several jobs can match, for instance when the same document was printed twice in a
            // row; the highest id is taken as the newest.
            if (!newestId || *id > *newestId) {
                newestId = id;
                // 0 is no job-state, so a job listed without one counts as being on the printer,
                // not as stopped.
                newestState = firstInteger(job, QStringLiteral("job-state")).value_or(0);
            }
        }
    }
    if (!newestId) {
        run.log(QStringLiteral("WiFi print: the job is not among the printer's jobs"));
        co_return JobOutcome{};
    }
    run.log(QStringLiteral("WiFi print: found the job on the printer (job-id=%1, job-state=%2)")
                .arg(QString::number(*newestId), QString::number(newestState)));
    const bool stopped = newestState == ipp::jobCanceled || newestState == ipp::jobAborted;
    // The last field is empty because the job list is not asked for a document count;
    // settleTakenJob does not need one.
    co_return JobOutcome{stopped ? JobFate::Stopped : JobFate::OnThePrinter, newestState, std::nullopt};
}

QCoro::Task<IppPrintRepository::JobOutcome> IppPrintRepository::askJobState(Run &run, qint32 jobId)
{
    IppResponse response;
    try {
        response = co_await run.client.getJobAttributes(jobId);
    } catch (...) {
        run.log(QStringLiteral("WiFi print: could not ask for job %1: %2")
                    .arg(QString::number(jobId), errorMessage(std::current_exception())));
        co_return JobOutcome{};
    }
    const std::optional<qint64> state = firstInteger(response.attributes, QStringLiteral("job-state"));
    // A refusal or a reply without a job-state says nothing to act on, so it is treated like no
    // answer at all.
    if (!response.isSuccessful() || !state)
        co_return JobOutcome{};
    // Optional on purpose: when the printer gives no count, submitRasterizedPages can still judge
    // the last page by the job's fate.
    const std::optional<qint64> documents = firstInteger(response.attributes, QStringLiteral("number-of-documents"));
    run.log(QStringLiteral("WiFi print: job %1 has job-state=%2, number-of-documents=%3")
                .arg(QString::number(jobId), QString::number(*state),
                     documents ? QString::number(*documents) : QStringLiteral("unknown")));
    // Tested before the reasons, so that a cancelled or aborted job is not taken for one still
    // waiting for pages.
    if (*state == ipp::jobCanceled || *state == ipp::jobAborted)
        co_return JobOutcome{JobFate::Stopped, *state, documents};
    // Still waiting for documents: the last page has not arrived.
    if (hasText(response.attributes, QStringLiteral("job-state-reasons"), QStringLiteral("job-incoming"))
        || hasText(response.attributes, QStringLiteral("job-state-reasons"), QStringLiteral("job-data-insufficient")))
        co_return JobOutcome{JobFate::Incomplete, *state, documents};
    co_return JobOutcome{JobFate::OnThePrinter, *state, documents};
}

// Ends the run by what became of a Print-Job the printer took.
void IppPrintRepository::settleTakenJob(Run &run, const JobOutcome &outcome, std::exception_ptr cause)
{
    switch (outcome.fate) {
    case JobFate::OnThePrinter:
        run.log(QStringLiteral("WiFi print: the printer has the job — not sending it again"));
        if (run.emitEvent(PrintJobAccepted{}))
            run.emitEvent(PrintCompleted{});
        return;
    case JobFate::Stopped:
        // Not retried, as some of it may be on paper. Stopped is set only for the cancelled and
        // aborted states, so whatever is not the first is the second.
        run.fail(std::make_exception_ptr(StateError(
            UserWords(u"The printer took the job and then %1 it. Check the printer before printing again.")
                .arg(outcome.state == ipp::jobCanceled ? QStringLiteral("cancelled") : QStringLiteral("aborted")))));
        return;
    case JobFate::Unknown: {
        // The listener gets an IppAnswerLostException either way: a lost answer is passed on as it
        // is, and an unreadable one is wrapped with its message kept inside.
        std::exception_ptr mayHavePrinted = cause;
        if (!ErrorInfo{cause}.as<IppAnswerLostException>())
            mayHavePrinted = std::make_exception_ptr(
                IppAnswerLostException(QStringLiteral("its answer could not be read: %1").arg(errorMessage(cause))));
        run.log(QStringLiteral("WiFi print: %1").arg(errorMessage(mayHavePrinted)));
        run.fail(mayHavePrinted);
        return;
    }
    // Neither caller brings this here: findPrintJob does not produce it, and submitRasterizedPages
    // calls only for Stopped.
    case JobFate::Incomplete: break;
    }
}

// A failed cancel is logged and goes no further, so it cannot replace the error the caller is
// about to report.
QCoro::Task<> IppPrintRepository::cancelAbandonedJob(Run &run, qint32 jobId)
{
    try {
        co_await run.client.cancelJob(jobId);
    } catch (...) {
        run.log(QStringLiteral("WiFi print: Cancel-Job for job %1 failed: %2")
                    .arg(QString::number(jobId), errorMessage(std::current_exception())));
    }
}

// `job` and `next` survive from one attempt to the next, while the failure, the lost answer and
// sendingPage start afresh. `next` only grows, and the pages with an index below it are counted as
// held by the job. With 3 pages and a busy answer to the second, attempt 2 keeps the job and
// starts at next = 1, which is page 2.
QCoro::Task<> IppPrintRepository::submitRasterizedPages(Run &run, QList<QByteArray> pages, QString jobName)
{
    const int pageCount = int(pages.size());
    // The job that holds the pages sent so far, and the first page it does not hold: a retry
    // goes on there, since a page the printer took may already be on paper.
    std::optional<qint32> job;
    int next = 0;
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        if (job)
            run.log(QStringLiteral("WiFi print: sending page %1 of %2 to job %3 (attempt %4)")
                        .arg(QString::number(next + 1), QString::number(pageCount), QString::number(*job),
                             QString::number(attempt)));
        else
            run.log(QStringLiteral("WiFi print: creating job for %1 rasterized page(s) (attempt %2)")
                        .arg(QString::number(pageCount), QString::number(attempt)));
        std::exception_ptr failure;
        // Tells the handlers which request was under way. A lost answer to Create-Job may be
        // retried, as no page has been sent; a lost answer to Send-Document may not be before the
        // job has been asked.
        bool sendingPage = false;
        // The answer to page `next` is lost after the printer took it: the page may be in the job.
        std::exception_ptr taken;
        try {
            if (!job) {
                const IppResponse created = co_await run.client.createJob(jobName);
                // A firm refusal ends the run here. A temporary one only sets `failure` below,
                // which keeps the page loop from starting.
                if (!created.isSuccessful() && !isTemporaryRefusal(created.statusCode)) {
                    run.fail(refusal(created, rejectedJobText(created.statusCode)));
                    co_return;
                }
                if (!created.isSuccessful()) {
                    failure = refusal(created, rejectedJobText(created.statusCode));
                } else if (!created.jobId()) {
                    // Without an id there is no way to send a page to the job or to cancel it, so
                    // this ends the run instead of being retried.
                    run.fail(std::make_exception_ptr(
                        IppRequestException(QStringLiteral("Printer accepted the job but did not return a job id"))));
                    co_return;
                } else {
                    job = toJobId(*created.jobId());
                }
            }
            while (job && !failure && next < pageCount) {
                if (!run.listening())
                    co_return;
                // Stays true when the await throws; that is how the handlers learn that a page was
                // on its way.
                sendingPage = true;
                // The last argument closes the job: for 3 pages it is false, false, true.
                const IppResponse sent = co_await run.client.sendDocument(*job, pages[next], next == pageCount - 1);
                sendingPage = false;
                if (sent.isSuccessful()) {
                    ++next;
                    continue;
                }
                const QString fallback = QStringLiteral("Printer rejected page %1 (status %2)")
                                             .arg(QString::number(next + 1), ippStatusText(sent.statusCode));
                if (!isTemporaryRefusal(sent.statusCode)) {
                    run.fail(refusal(sent, fallback));
                    co_return;
                }
                // Ends the loop but leaves `job` and `next` alone, so the next attempt offers this
                // same page again.
                failure = refusal(sent, fallback);
            }
            // The loop ends without a failure only once `next` has reached pageCount, so all the
            // pages are in.
            if (job && !failure) {
                if (run.emitEvent(PrintJobAccepted{}))
                    run.emitEvent(PrintCompleted{});
                co_return;
            }
        } catch (const IppAnswerLostException &) {
            (sendingPage ? taken : failure) = std::current_exception();
        } catch (const IppUnreadableReplyException &) {
            (sendingPage ? taken : failure) = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!run.listening())
            co_return;
        // sendingPage is set only inside the loop, which requires a job, so *job is present
        // whenever `taken` is.
        if (taken) {
            // Every page, the last one too, goes by what the job holds: a job can end holding
            // fewer pages than it was sent, whatever its state says.
            const JobOutcome outcome = co_await askJobState(run, *job);
            if (!run.listening())
                co_return;
            if (outcome.fate == JobFate::Stopped) {
                settleTakenJob(run, outcome, taken);
                co_return;
            }
            // When the fate is unknown no count is relied on, and the printer's silence leads to
            // the cautious branch at the end.
            const std::optional<qint64> held = outcome.fate == JobFate::Unknown ? std::nullopt : outcome.documents;
            // With a count, the last of 3 pages is done only at 3; a count of 2 is not enough,
            // even if the state says completed.
            const bool lastPage = next == pageCount - 1;
            // A printer that does not count a job's documents still says whether it waits for
            // more: one that no longer does has closed the job after its last page.
            if (lastPage && (held ? *held == pageCount : outcome.fate == JobFate::OnThePrinter)) {
                run.log(QStringLiteral("WiFi print: the printer has the whole job — not sending any page again"));
                if (run.emitEvent(PrintJobAccepted{}))
                    run.emitEvent(PrintCompleted{});
                co_return;
            }
            // Only a job still open can take the rest; one the printer closed keeps what it has.
            const bool known = held && outcome.state < ipp::jobCompleted;
            // Take 5 pages with the answer to page 3 lost, so next = 2. A count of 3 means the
            // page arrived and page 4 is next; a count of 2 means it did not and page 3 is sent
            // again. Any other count, none at all, or a job that has ended leads to cancelling.
            if (known && *held == next + 1) {
                run.log(QStringLiteral("WiFi print: the printer holds page %1 — going on with page %2")
                            .arg(QString::number(next + 1), QString::number(next + 2)));
                ++next;
                // Cancels out the ++attempt that `continue` runs. The loop still ends, because
                // `next` grows each time this branch is taken.
                --attempt; // the job moved on: no attempt was lost
                continue;
            }
            if (known && *held == next) {
                run.log(QStringLiteral("WiFi print: the printer does not hold page %1 — it will be sent again")
                            .arg(next + 1));
                // From here it is an ordinary failure: it costs an attempt, and the wait comes
                // before the page is sent again.
                failure = taken;
            } else {
                // What the job holds is unknown, or it can take no more: no page is sent again,
                // and the rest not at all.
                co_await cancelAbandonedJob(run, *job);
                // A count is believed only between 0 and the next + 1 pages sent so far. A printer
                // claiming 7 documents after 3 pages is reported as not knowing.
                const std::optional<int> holds =
                    held && *held >= 0 && *held <= next + 1 ? std::optional<int>(int(*held)) : std::nullopt;
                // next + 1 includes the page whose answer was lost, since the printer did receive
                // it.
                const std::exception_ptr partial = pagesMayHavePrinted(next + 1, pageCount, taken, holds);
                run.log(QStringLiteral("WiFi print: %1").arg(errorMessage(partial)));
                run.fail(partial);
                co_return;
            }
        }
        // A job left half-sent would hold the printer waiting for its last page; the pages it
        // took before may be on paper already.
        if (job && attempt >= maxAttempts) {
            co_await cancelAbandonedJob(run, *job);
            // Has to happen before waitBeforeRetry, which reports `failure` on the last attempt.
            // With next at 0 no page was accepted, so the original error stands without a warning
            // about printed pages.
            if (next > 0)
                failure = pageNotSent(next, pageCount, failure);
        }
        const bool again = co_await waitBeforeRetry(run, attempt, failure);
        if (!again)
            co_return;
    }
}

namespace {

// "page 2", "pages 1 to 3".
UserWords pageSpan(int first, int last)
{
    return first == last ? UserWords(u"page %1").arg(first) : UserWords(u"pages %1 to %2").arg(first, last);
}

// ", and page 3 was not printed" for the pages after `printed` (nothing when there are none).
UserWords pagesNotPrinted(int printed, int pageCount)
{
    // Also keeps pageSpan from being asked for a range that starts after its end.
    if (printed >= pageCount)
        return u"";
    // The verb follows the number of pages left: 4 of 5 printed gives "page 5 was", 2 of 5 gives
    // "pages 3 to 5 were".
    return UserWords(u", and %1 %2 not printed")
        .arg(pageSpan(printed + 1, pageCount), printed + 1 == pageCount ? UserWords(u"was") : UserWords(u"were"));
}

} // namespace

// `received` counts the pages sent, the one with the lost answer included, and `held` is what the
// job says it has. With 3 received of 5 and 1 held, the text says that page 1 may have printed and
// pages 2 to 5 were not printed.
std::exception_ptr IppPrintRepository::pagesMayHavePrinted(int received, int pageCount, std::exception_ptr cause,
                                                           std::optional<int> held)
{
    QString why;
    // The technical reason is kept apart from the words for the user and goes into the error as
    // its second text.
    if (const auto *lost = ErrorInfo::from(cause).as<IppAnswerLostException>())
        why = lost->cause();
    else
        why = QStringLiteral("its answer could not be read: %1").arg(errorMessage(cause));
    const UserWords pages = pageSpan(1, received);
    UserWords words = u"";
    // With no count, each page received may be on paper. Only the pages after `received` are
    // certain, so those are called not sent.
    if (!held) {
        words = UserWords(u"The printer received %1 of %2, but its answer to page %3 was lost and it could not say which "
                          u"pages it holds: %1 may have printed")
                    .arg(pages, pageCount, received);
        if (received < pageCount)
            words += UserWords(u", and %1 %2 not sent")
                         .arg(pageSpan(received + 1, pageCount),
                              received + 1 == pageCount ? UserWords(u"was") : UserWords(u"were"));
    } else if (*held == 0) {
        // Zero needs its own sentence, because pageSpan(1, 0) would read "pages 1 to 0".
        words = UserWords(u"The printer received %1 of %2, but its answer to page %3 was lost and its job holds none of "
                          u"them: no page was printed")
                    .arg(pages, pageCount, received);
    } else {
        words = UserWords(u"The printer received %1 of %2, but its answer to page %3 was lost and its job holds %4 "
                          u"only: %4 may have printed%5")
                    .arg(pages, pageCount, received, pageSpan(1, *held), pagesNotPrinted(*held, pageCount));
    }
    words += u". Check the printer before printing again, so no page is printed twice.";
    return std::make_exception_ptr(StateError(words, why));
}

// `taken` is the number of pages accepted and must be at least 1, which the caller ensures. With 2
// of 4 taken, the text says that page 3 could not be sent, pages 1 to 2 may have printed and pages
// 3 to 4 were not printed.
std::exception_ptr IppPrintRepository::pageNotSent(int taken, int pageCount, std::exception_ptr cause)
{
    const UserWords words = UserWords(u"Page %1 of %2 could not be sent after %3 attempts%4, so the job was cancelled: "
                                      u"%5 may have printed%6. Check the printer before printing again, so no page is "
                                      u"printed twice.")
                                .arg(taken + 1, pageCount, maxAttempts, pageFailureReason(cause), pageSpan(1, taken),
                                     pagesNotPrinted(taken, pageCount));
    return std::make_exception_ptr(StateError(words, errorMessage(cause)));
}

} // namespace pq
