/*
 * Checks how a PDF gets printed over IPP: the choice between sending it unchanged and sending JPEG
 * pages, the retries, and what happens when the printer's answer is lost. PrintRun starts one
 * print and turns its progress into strings, which the tests compare along with the operations the
 * printer saw. The first repository tests use a real test printer, then the same printer behind a
 * relay that loses answers, both on the system clock. The rest script a FakePrinter and move a
 * manual clock, so retry waits and timeouts take no real time. Running through it all is one rule:
 * a job or page the printer may already hold is not sent again blindly.
 */
#include "services/printing/ipp_print_repository.h"

#include "fakes/fake_printer.h"
#include "fakes/ipp_answer_relay.h"
#include "fakes/ipp_test_printer.h"
#include "features/printing/jpeg_page_rasterizer.h"
#include "manual_clock.h"
#include "print_test_pdf.h"
#include "recording_log.h"
#include "wait_for.h"

#include <gtest/gtest.h>

namespace pq {
namespace {

using fake::FakePrinter;
using fake::FakeResponse;
using fake::IppReplyPlan;
using fake::IppRequestSeen;

// The tests compare lists of these values in the order sent, so an extra, missing or repeated
// request fails them. jobAttributesOp asks about one job, while jobsOp asks for the printer's list
// of jobs.
constexpr quint16 printJobOp = 0x0002, createJobOp = 0x0005, sendDocumentOp = 0x0006, cancelJobOp = 0x0008,
                  jobAttributesOp = 0x0009, jobsOp = 0x000A, attributesOp = 0x000B;

// One print run with its events as text: "submitting", "accepted", "completed", "failed: <text>".
struct PrintRun
{
    PrintRun(Clock &clock, DiagnosticLog &log, const QString &uri, QByteArray pdf, int listenUntilEvents = -1)
    {
        // The callback captures this and writes into events, so a PrintRun must stay at one
        // address while its print is going. That is why the tests build it as a plain local and
        // wait on it in place.
        sink = std::make_shared<PrintProgressSink>([this, listenUntilEvents](const PrintProgress &event) {
            if (std::holds_alternative<PrintSubmitting>(event))
                events.append(QStringLiteral("submitting"));
            else if (std::holds_alternative<PrintJobAccepted>(event))
                events.append(QStringLiteral("accepted"));
            else if (std::holds_alternative<PrintCompleted>(event))
                events.append(QStringLiteral("completed"));
            else
                events.append(QStringLiteral("failed: ") + errorMessage(std::get<PrintFailed>(event).error));
            if (events.size() == listenUntilEvents)
                sink.reset(); // the listener goes away
        });
        IppPrintRepository repository(clock, log, jpegPageRasterizer());
        IppClient client(uri, clock, log);
        QString jobName = QStringLiteral("Invoice 7.pdf");
        PrintListener listener = sink;
        // Started last, when sink and events already exist, because progress may be reported as
        // soon as the coroutine runs.
        task.emplace(repository.printDocument(client, std::move(pdf), jobName, listener));
    }
    // Only the last event counts. A run that is waiting to retry ends in "submitting", and one
    // that is accepted but not yet settled ends in "accepted", so neither is finished.
    bool finished() const { return !events.isEmpty() && (events.last() == QLatin1String("completed") || events.last().startsWith(QLatin1String("failed"))); }

    // Resetting this is how a test makes the listener go away, so nothing else in a test should
    // hold on to it.
    std::shared_ptr<PrintProgressSink> sink;
    QStringList events;
    // Optional because the task can only be made in the constructor body, after the sink has been
    // set up.
    std::optional<QCoro::Task<>> task;
};

// The full event list of a print that succeeds at the first attempt. A retry would add another
// "submitting" and so fail the comparison.
const QStringList acceptedOnce = {QStringLiteral("submitting"), QStringLiteral("accepted"), QStringLiteral("completed")};

// Tests the choice on its own, without a printer; the later tests rely on it when they pick the
// formats their printers list.
TEST(PrintStrategy, ChoosesByTheListedFormats)
{
    struct Case
    {
        QSet<QString> formats;
        PrintFormatChoice choice;
    };
    // An empty set means no formats are known, and the PDF is then sent anyway. PDF wins when JPEG
    // is listed too, and JPEG is used only without PDF. Matching is exact: a different letter case
    // or an added parameter such as "; version=1.7" makes a format count as not listed.
    const Case table[] = {
        {{}, PrintFormatChoice::sendPdfDirectly},
        {{"application/pdf", "image/jpeg"}, PrintFormatChoice::sendPdfDirectly},
        {{"image/urf", "image/jpeg"}, PrintFormatChoice::rasterizeToJpeg},
        {{"image/urf"}, PrintFormatChoice::unsupported},
        {{"Application/PDF", "image/JPEG"}, PrintFormatChoice::unsupported},
        {{"application/pdf; version=1.7"}, PrintFormatChoice::unsupported},
    };
    for (const Case &row : table)
        EXPECT_EQ(choosePrintStrategy(row.formats), row.choice) << toString(row.choice).toStdString();
    EXPECT_EQ(toString(PrintFormatChoice::rasterizeToJpeg), QStringLiteral("PrintFormatChoice.rasterizeToJpeg"));
}

// ---- a real printer ---------------------------------------------------------------------

std::unique_ptr<test::IppTestPrinter> startPrinter(QStringList formats, QString *whyNot)
{
    test::IppTestPrinter::Options options;
    options.formats = std::move(formats);
    // The result can be null, with the reason in whyNot. Each caller must test it before use, and
    // skips its test rather than failing it.
    return test::IppTestPrinter::start(options, whyNot);
}

TEST(IppPrintRepositoryRealPrinter, PdfPrinterGetsThePdfUnchanged)
{
    QString whyNot;
    auto printer = startPrinter({QStringLiteral("application/pdf"), QStringLiteral("image/jpeg")}, &whyNot);
    if (!printer)
        GTEST_SKIP() << whyNot.toStdString();
    test::RecordingLog log;
    const QByteArray pdf = test::printTestPdf(1);
    PrintRun run(systemClock(), log, printer->uri(), pdf);
    ASSERT_TRUE(test::waitUntil([&] { return run.finished(); }));
    EXPECT_EQ(run.events, acceptedOnce);
    // Waited for separately, since the end of the run on the client's side need not mean that the
    // spooled file can already be seen.
    ASSERT_TRUE(test::waitUntil([&] { return printer->spooledFiles().size() == 1; }));
    // Comparing the whole content proves that the direct path neither rasterizes nor rewrites the
    // document.
    EXPECT_EQ(printer->readSpooled(printer->spooledFiles().first()), pdf);
}

TEST(IppPrintRepositoryRealPrinter, JpegOnlyPrinterGetsThePageAsJpeg)
{
    QString whyNot;
    auto printer = startPrinter({QStringLiteral("image/jpeg")}, &whyNot);
    if (!printer)
        GTEST_SKIP() << whyNot.toStdString();
    test::RecordingLog log;
    // This printer takes one document per job, so one page.
    PrintRun run(systemClock(), log, printer->uri(), test::printTestPdf(1));
    // A longer limit than the default wait, as this path has to render the page before sending it.
    ASSERT_TRUE(test::waitUntil([&] { return run.finished(); }, std::chrono::seconds(60)));
    EXPECT_EQ(run.events, acceptedOnce);
    EXPECT_EQ(log.count(QStringLiteral("WiFi print: printer does not list application/pdf as supported")), 1);
    // One page means one Send-Document. The log is the witness here because the real printer is
    // not asked for the operations it received.
    EXPECT_EQ(log.count(QStringLiteral("WiFi print: POST Send-Document")), 1);
    ASSERT_TRUE(test::waitUntil([&] { return !printer->spooledFiles().isEmpty(); }));
    // Only the start of the file is compared, as the exact JPEG bytes depend on the rasterizer. FF
    // D8 FF is how a JPEG stream begins.
    const QByteArray spooled = printer->readSpooled(printer->spooledFiles().first());
    EXPECT_TRUE(spooled.startsWith("\xff\xd8\xff")) << "a JPEG page";
}

TEST(IppPrintRepositoryRealPrinter, RasterOnlyPrinterIsRefusedWithItsFormats)
{
    QString whyNot;
    auto printer = startPrinter({QStringLiteral("image/pwg-raster")}, &whyNot);
    if (!printer)
        GTEST_SKIP() << whyNot.toStdString();
    test::RecordingLog log;
    PrintRun run(systemClock(), log, printer->uri(), test::printTestPdf(1));
    ASSERT_TRUE(test::waitUntil([&] { return run.finished(); }));
    // A refusal still reports one event before the failure, so the failure is at index 1. The size
    // is asserted first because the next lines index into the list.
    ASSERT_EQ(run.events.size(), 2);
    EXPECT_TRUE(run.events[1].startsWith(QStringLiteral("failed: This printer doesn't accept PDF or "
                                                        "plain JPEG pages (it only listed: ")));
    // The message is checked in three pieces, start, listed format and end, so the test does not
    // depend on how the printer's formats are joined or on extra ones it may list.
    EXPECT_TRUE(run.events[1].contains(QStringLiteral("image/pwg-raster")));
    EXPECT_TRUE(run.events[1].endsWith(QStringLiteral(") — try Print instead.")));
    // The refusal has to come before any document is sent, so nothing may have reached the spool.
    EXPECT_TRUE(printer->spooledFiles().isEmpty());
}

// ---- a real printer whose answers get lost on the way back ----------------------------

const QString mayHavePrinted = QStringLiteral("failed: The printer received the job, but its answer was lost");

// The relay sits between the client and a real printer and spoils only the answers, so the printer
// does get each request. The test then compares what the client concluded with what the printer
// really holds.
TEST(IppPrintRepositoryLostAnswers, AJobThePrinterTookIsNeverSentAgain)
{
    using Answer = fake::IppAnswerRelay::Answer;
    struct Case
    {
        const char *what;
        QStringList formats;
        // Whose answer the client loses: the request's operation, and how.
        std::function<Answer(quint16 operation)> lose;
        // Compared as a prefix, because the failure texts go on with details that are not fixed
        // here.
        QString lastEvent; // "completed", or the start of the failure
        QList<quint16> operations;
    };
    const QStringList pdfPrinter = {QStringLiteral("application/pdf"), QStringLiteral("image/jpeg")};
    const QStringList jpegPrinter = {QStringLiteral("image/jpeg")};
    // After a lost Print-Job answer the client asks for the jobs list twice and finds its job, so
    // the run completes. If the first list is lost as well, it stops there and says the job may
    // have printed. For JPEG pages it asks about the one job instead, and if that answer is lost
    // too it cancels the job, hence the closing cancelJobOp in the last row.
    const Case table[] = {
        {"the answer to Print-Job is lost", pdfPrinter,
         [](quint16 op) { return op == printJobOp ? Answer::Drop : Answer::Pass; }, "completed",
         {attributesOp, printJobOp, jobsOp, jobsOp}},
        {"the answer to Print-Job cannot be read", pdfPrinter,
         [](quint16 op) { return op == printJobOp ? Answer::Unreadable : Answer::Pass; }, "completed",
         {attributesOp, printJobOp, jobsOp, jobsOp}},
        {"the answers to Print-Job and to the jobs list are lost", pdfPrinter,
         [](quint16 op) { return op == printJobOp || op == jobsOp ? Answer::Drop : Answer::Pass; }, mayHavePrinted,
         {attributesOp, printJobOp, jobsOp}},
        {"the answer to the last page is lost", jpegPrinter,
         [](quint16 op) { return op == sendDocumentOp ? Answer::Drop : Answer::Pass; }, "completed",
         {attributesOp, createJobOp, sendDocumentOp, jobAttributesOp}},
        {"the answer to the last page cannot be read and the job's state is lost", jpegPrinter,
         [](quint16 op) { return op == sendDocumentOp ? Answer::Unreadable : op == jobAttributesOp ? Answer::Drop : Answer::Pass; },
         "failed: The printer received page 1 of 1, but its answer to page 1 was lost",
         {attributesOp, createJobOp, sendDocumentOp, jobAttributesOp, cancelJobOp}},
    };
    for (const Case &row : table) {
        QString whyNot;
        auto printer = startPrinter(row.formats, &whyNot);
        if (!printer)
            GTEST_SKIP() << whyNot.toStdString();
        fake::IppAnswerRelay relay(printer->port());
        // The rule refers to row, so it must not outlive this turn of the loop; the relay is a
        // local of the same turn.
        relay.setRule([&](quint16 operation, int) { return row.lose(operation); });
        test::RecordingLog log;
        const QByteArray pdf = test::printTestPdf(1);
        PrintRun run(systemClock(), log, relay.uri(), pdf);
        ASSERT_TRUE(test::waitUntil([&] { return run.finished(); }, std::chrono::seconds(60))) << row.what;
        EXPECT_TRUE(run.events.last().startsWith(row.lastEvent)) << row.what << ": " << run.events.last().toStdString();
        // Each attempt to send reports "submitting", so a count of one shows that the client did
        // not start over.
        EXPECT_EQ(run.events.count(QStringLiteral("submitting")), 1) << row.what;
        EXPECT_EQ(relay.operations(), row.operations) << row.what;
        // Makes sure the rule really took effect. Without this, a row could pass although no
        // answer had been lost.
        EXPECT_GE(relay.answersLost(), 1) << row.what;
        // The printer holds the one job, whatever the client heard.
        ASSERT_TRUE(test::waitUntil([&] { return !printer->spooledFiles().isEmpty(); })) << row.what;
        // The wait above ends with the first file; this check then catches a second copy of the
        // job.
        EXPECT_EQ(printer->spooledFiles().size(), 1) << row.what;
        const QByteArray spooled = printer->readSpooled(printer->spooledFiles().first());
        // A printer that lists PDF must hold the exact bytes sent, while the JPEG-only one can
        // only be checked by how its file begins.
        if (row.formats.contains(QStringLiteral("application/pdf")))
            EXPECT_EQ(spooled, pdf) << row.what;
        else
            EXPECT_TRUE(spooled.startsWith("\xff\xd8\xff")) << row.what;
    }
}

// ---- a scripted printer -----------------------------------------------------------------

class IppPrintRepositoryScripted : public testing::Test
{
protected:
    // Runs a print, moving the manual clock through every wait the run schedules alone.
    void runToEnd(PrintRun &run)
    {
        // Each turn waits until the run has ended or exactly one known delay is pending, then
        // jumps over it. A lone 30000 ms delay does not count unless silentPending agrees, because
        // moving the clock during an ordinary request could time it out before its answer arrives.
        while (!run.finished()) {
            // A failed ASSERT leaves only this helper, not the test that called it, so the
            // caller's own checks still run. The events so far are printed to show where the run
            // got stuck.
            ASSERT_TRUE(test::waitUntil([&] {
                return run.finished() || clock.pendingDelays() == std::vector{milliseconds(2000)}
                       || clock.pendingDelays() == std::vector{milliseconds(4000)} || silentPending();
            })) << run.events.join(QLatin1Char('|')).toStdString();
            if (run.finished())
                break;
            // Read before the clock moves, since advancing uses the delay up. The list therefore
            // holds the waits in the order they were met, for example 2000 and then 4000.
            waits.append(int(clock.pendingDelays().front().count()));
            clock.advance(clock.pendingDelays().front());
        }
    }
    // A request the printer answers with silence, all of its body taken.
    bool silentPending() const
    {
        // The default of -1 turns this off. The count is taken from the fixture's own printer, so
        // tests that use a local FakePrinter cannot reach it. The request must have arrived before
        // the clock moves; otherwise the timeout would hit a request that is still being sent.
        return silent > 0 && printer.requests().size() == silent && clock.pendingDelays() == std::vector{milliseconds(30000)};
    }

    // One clock serves all rows of a table test, so each row must run to its end and leave no
    // delay pending for the next.
    test::ManualClock clock;
    test::RecordingLog log;
    FakePrinter printer;
    int silent = -1; // the request count at which a silent answer is awaited
    QList<int> waits;
};

FakeResponse pdfPrinterAttributes(const IppRequestSeen &request)
{
    // Lists PDF alone, which leads to the direct path with a single Print-Job.
    return FakePrinter::answer({.formats = {QStringLiteral("application/pdf")}}, request);
}

// Covers the retry rules for a PDF sent in one request. HTTP 503, HTTP 500 and the busy and
// unavailable statuses are tried up to three times, with waits of 2000 and 4000 ms between them.
// Other rejections end the run at the first answer.
TEST_F(IppPrintRepositoryScripted, PrintJobOutcomes)
{
    struct Case
    {
        const char *what;
        // The answers to the Print-Job requests, in order; the last one repeats.
        QList<std::function<FakeResponse(const IppRequestSeen &)>> printJobAnswers;
        // When false, the attributes request gets HTTP 500. The run then goes on without a format
        // list and sends the PDF, with no wait and no second question.
        bool attributesAnswered;
        QStringList events;
        int printJobs;
        QList<int> waits;
    };
    const auto ok = [](const IppRequestSeen &r) { return FakePrinter::answer({.jobId = 1}, r); };
    const auto http503 = [](const IppRequestSeen &) { return FakeResponse::json(503, "{}"); };
    const auto http500 = [](const IppRequestSeen &) { return FakeResponse::json(500, "{}"); };
    const auto busy = [](const IppRequestSeen &r) { return FakePrinter::answer({.status = 0x0507}, r); };
    const auto unavailable = [](const IppRequestSeen &r) { return FakePrinter::answer({.status = 0x0502}, r); };
    const auto badRequest = [](const IppRequestSeen &r) { return FakePrinter::answer({.status = 0x0400}, r); };
    const auto refusedWithText = [](const IppRequestSeen &r) {
        // The markup is there on purpose: the printer's text has to reach the message unchanged,
        // neither stripped nor interpreted.
        return FakePrinter::answer({.status = 0x040A, .statusMessage = QStringLiteral("<b>Out of paper</b>")}, r);
    };
    const QString s = QStringLiteral("submitting");
    // For "HTTP 503 twice, then accepted", attempts one and two fail, the waits are 2000 and 4000,
    // and attempt three succeeds. That gives three "submitting" events and three Print-Jobs. There
    // is no wait after a third failure, so the rows that give up also show just two waits.
    const Case table[] = {
        {"accepted at once", {ok}, true, acceptedOnce, 1, {}},
        {"no answer to the attributes still sends the PDF", {ok}, false, acceptedOnce, 1, {}},
        {"HTTP 503 twice, then accepted", {http503, http503, ok}, true, {s, s, s, "accepted", "completed"}, 3, {2000, 4000}},
        {"busy, then accepted", {busy, ok}, true, {s, s, "accepted", "completed"}, 2, {2000}},
        {"service unavailable three times", {unavailable}, true,
         {s, s, s, "failed: The printer is busy. Try again in a moment. (Printer rejected the job (status 0x502))"}, 3, {2000, 4000}},
        {"HTTP 500 three times", {http500}, true, {s, s, s, "failed: Printer replied with HTTP 500"}, 3,
         {2000, 4000}},
        {"a rejection without a message is not retried", {badRequest}, true,
         {s, "failed: Printer rejected the job (status 0x400)"}, 1, {}},
        {"a rejection's own message is kept as text", {refusedWithText}, true,
         {s, "failed: <b>Out of paper</b>"}, 1, {}},
    };
    for (const Case &row : table) {
        FakePrinter scripted;
        int printJobs = 0;
        scripted.setHandler([&](const IppRequestSeen &request, int) {
            if (request.operation == attributesOp)
                return row.attributesAnswered ? pdfPrinterAttributes(request) : FakeResponse::json(500, "{}");
            // Counts the request and picks its answer in one step. With {busy, ok} the indexes are
            // 0 and then 1; with {unavailable} the limit keeps the index at 0 for all three
            // attempts.
            const auto &answer = row.printJobAnswers[std::min<qsizetype>(printJobs++, row.printJobAnswers.size() - 1)];
            return answer(request);
        });
        // The fixture's list outlives a row, so it is emptied to keep the waits of the row before
        // out of the comparison.
        waits.clear();
        // A bare header is enough as the document, because on the direct path the bytes are passed
        // on without being rendered.
        PrintRun run(clock, log, scripted.uri(), QByteArray("%PDF-1.4"));
        runToEnd(run);
        EXPECT_EQ(run.events, row.events) << row.what;
        EXPECT_EQ(printJobs, row.printJobs) << row.what;
        EXPECT_EQ(waits, row.waits) << row.what;
    }
}

// Silence is treated differently from a busy answer: the printer took the whole request and may be
// printing, so the run ends after the timeout instead of trying again.
TEST_F(IppPrintRepositoryScripted, SilenceAfterTheJobIsNeverSentAgain)
{
    printer.setHandler([](const IppRequestSeen &request, int) {
        return request.operation == attributesOp ? pdfPrinterAttributes(request) : FakeResponse::noAnswer();
    });
    // The attributes are request 1 and the Print-Job is request 2, so the timeout is let pass only
    // once the second has arrived.
    silent = 2;
    PrintRun run(clock, log, printer.uri(), QByteArray("%PDF-1.4"));
    runToEnd(run);
    EXPECT_EQ(printer.operations(), (QList<quint16>{attributesOp, printJobOp}));
    ASSERT_EQ(run.events.size(), 2);
    EXPECT_TRUE(run.events[1].startsWith(QStringLiteral("failed: The printer received the job, but its answer was lost")));
    // The one wait is the request's timeout. A 2000 here would mean that a retry had been
    // scheduled.
    EXPECT_EQ(waits, QList<int>{30000});
}

FakeResponse jpegPrinterAttributes(const IppRequestSeen &request)
{
    // Has JPEG but no PDF, so the document is rasterized and sent as one job with a document per
    // page.
    return FakePrinter::answer({.formats = {QStringLiteral("image/urf"), QStringLiteral("image/jpeg")}}, request);
}

// Covers jobs made of pages: Create-Job once, then a Send-Document for each page. A retry repeats
// only the refused page inside the same job, and a job given up as busy is cancelled.
TEST_F(IppPrintRepositoryScripted, JpegJobOutcomes)
{
    struct Case
    {
        const char *what;
        // Both indexes start at 0. sendIndex counts Send-Document requests, repeats included, so
        // it is not a page number; it is -1 when the request is a Create-Job.
        std::function<FakeResponse(const IppRequestSeen &, int sendIndex, int createIndex)> answer;
        QList<quint16> operations;
        QString lastEvent;
    };
    // With send == 1 busy, the requests are page 1, page 2 refused, page 2 again and page 3, so
    // four in all. With send >= 1 busy, page 1 is taken and page 2 fails three times, which makes
    // four sends and a cancel. A plain rejection of page 2 ends the run without a retry or a
    // cancel.
    const Case table[] = {
        {"three pages, the last one marked",
         [](const IppRequestSeen &r, int, int) { return FakePrinter::answer({.jobId = 9}, r); },
         {attributesOp, createJobOp, sendDocumentOp, sendDocumentOp, sendDocumentOp}, "completed"},
        {"a created job without a job id",
         [](const IppRequestSeen &r, int, int) { return FakePrinter::answer({}, r); },
         {attributesOp, createJobOp}, "failed: Printer accepted the job but did not return a job id"},
        {"page 2 of 3 rejected: page 3 is not sent",
         [](const IppRequestSeen &r, int send, int) {
             return FakePrinter::answer({.status = quint16(send == 1 ? 0x0400 : 0), .jobId = 9}, r);
         },
         {attributesOp, createJobOp, sendDocumentOp, sendDocumentOp},
         "failed: Printer rejected page 2 (status 0x400)"},
        {"a busy page is sent again in the same job: the pages before it are not",
         [](const IppRequestSeen &r, int send, int) {
             return FakePrinter::answer({.status = quint16(send == 1 ? 0x0507 : 0), .jobId = 9}, r);
         },
         {attributesOp, createJobOp, sendDocumentOp, sendDocumentOp, sendDocumentOp, sendDocumentOp}, "completed"},
        {"a page busy three times: the half-sent job is cancelled and the pages it held are named",
         [](const IppRequestSeen &r, int send, int) {
             return FakePrinter::answer({.status = quint16(send >= 1 ? 0x0507 : 0), .jobId = 9}, r);
         },
         {attributesOp, createJobOp, sendDocumentOp, sendDocumentOp, sendDocumentOp, sendDocumentOp, cancelJobOp},
         "failed: Page 2 of 3 could not be sent after 3 attempts (the printer was busy), so the job was cancelled: page "
         "1 may have printed, and pages 2 to 3 were not printed. Check the printer before printing again, so no page is "
         "printed twice. (The printer is busy. Try again in a moment. (Printer rejected page 2 (status 0x507)))"},
        {"the first page busy three times: no page was taken",
         [](const IppRequestSeen &r, int send, int) {
             // True for each page sent but not for Create-Job, whose index is -1. The job is
             // therefore created, and only its pages are refused.
             return FakePrinter::answer({.status = quint16(send >= 0 ? 0x0507 : 0), .jobId = 9}, r);
         },
         {attributesOp, createJobOp, sendDocumentOp, sendDocumentOp, sendDocumentOp, cancelJobOp},
         "failed: The printer is busy. Try again in a moment. (Printer rejected page 1 (status 0x507))"},
    };
    for (const Case &row : table) {
        FakePrinter scripted;
        int sends = 0, creates = 0;
        QList<bool> lastFlags;
        scripted.setHandler([&](const IppRequestSeen &request, int) {
            switch (request.operation) {
            case attributesOp: return jpegPrinterAttributes(request);
            case createJobOp: return row.answer(request, -1, creates++);
            case sendDocumentOp:
                // In IPP's encoding the attribute's name is followed by a two-byte length and then
                // the value, so 00 01 01 is a one-byte true. The explicit 3 is needed because the
                // bytes begin with a zero, which would otherwise end the string. The check expects
                // last-document to be the final attribute.
                lastFlags.append(request.attributes.endsWith(QByteArray("last-document") + QByteArray("\x00\x01\x01", 3)));
                return row.answer(request, sends++, creates - 1);
            default: return FakePrinter::answer({}, request);
            }
        });
        PrintRun run(clock, log, scripted.uri(), test::printTestPdf(3));
        runToEnd(run);
        EXPECT_EQ(scripted.operations(), row.operations) << row.what;
        EXPECT_EQ(run.events.last(), row.lastEvent) << row.what;
        // Only the last three sends are compared, because a repeated page adds one more. With page
        // 2 sent twice the flags are false, false, false, true, and the last three are again
        // false, false, true.
        if (row.lastEvent == QLatin1String("completed"))
            EXPECT_EQ(lastFlags.mid(lastFlags.size() - 3), (QList<bool>{false, false, true})) << row.what;
    }
}

// A 2xx answer that is not IPP: the printer took the request.
FakeResponse unreadable(const IppRequestSeen &)
{
    FakeResponse response;
    response.contentType = "application/ipp";
    // Shorter than the fixed start of an IPP reply, so it cannot be parsed. The length is given
    // because the last byte is a zero.
    response.body = QByteArray("\x01\x01\x00", 3);
    return response;
}

// The client has no job id after an unreadable Print-Job answer, so it must recognise its job in
// the printer's list by document name, user and time.
TEST_F(IppPrintRepositoryScripted, ALostPrintJobAnswerIsSettledByThePrintersJobsList)
{
    using fake::FakeJob;
    struct Case
    {
        const char *what;
        // Marks the start of the run on the printer's own clock. Without it, an earlier print of
        // the same document could not be told from this one.
        std::optional<qint32> upTime; // the printer's clock when the run asks for its formats
        QList<FakeJob> completed;
        quint16 listStatus;
        QString lastEvent;
        // Two lists are asked for, the unfinished and the completed jobs. A refusal of the first
        // ends the search at one, and without the printer's clock no list is asked for at all.
        int listsAsked;
    };
    const QString name = QStringLiteral("Invoice 7.pdf");
    const QString aborted = QStringLiteral("failed: The printer took the job and then aborted it. "
                                           "Check the printer before printing again.");
    // The last two numbers of a job are its state, 9 for completed and 8 for aborted, and its
    // time. The run starts at 100, so a job at 100 or 101 counts as this one, while one at 99 is
    // an earlier print. A job by another user or with another name does not count even at the
    // right time.
    const Case table[] = {
        {"the job is listed as completed", 100, {{4, name, "Plumquill", 9, 100}}, 0, "completed", 2},
        {"the job is listed as aborted", 100, {{4, name, "Plumquill", 8, 101}}, 0, aborted, 2},
        {"only an earlier print of the same document is listed", 100, {{3, name, "Plumquill", 9, 99}}, 0, mayHavePrinted, 2},
        {"only others' jobs and other documents are listed", 100,
         {{5, name, "someone", 9, 100}, {6, QStringLiteral("Quote 2.pdf"), "Plumquill", 9, 100}}, 0, mayHavePrinted, 2},
        {"the printer's clock is unknown", std::nullopt, {{4, name, "Plumquill", 9, 100}}, 0, mayHavePrinted, 0},
        {"the printer refuses to list its jobs", 100, {}, 0x0400, mayHavePrinted, 1},
    };
    for (const Case &row : table) {
        FakePrinter scripted;
        scripted.setHandler([&](const IppRequestSeen &request, int) {
            switch (request.operation) {
            case attributesOp:
                return FakePrinter::answer({.formats = {QStringLiteral("application/pdf")}, .upTime = row.upTime}, request);
            case printJobOp: return unreadable(request);
            case jobsOp:
                return FakePrinter::answer(
                    {.status = row.listStatus,
                     .jobs = request.attributes.contains("not-completed") ? QList<FakeJob>() : row.completed},
                    request);
            default: return FakePrinter::answer({}, request);
            }
        });
        PrintRun run(clock, log, scripted.uri(), QByteArray("%PDF-1.4"));
        runToEnd(run);
        EXPECT_TRUE(run.events.last().startsWith(row.lastEvent)) << row.what << ": " << run.events.last().toStdString();
        EXPECT_EQ(scripted.operations().count(printJobOp), 1) << row.what;
        EXPECT_EQ(scripted.operations().count(jobsOp), row.listsAsked) << row.what;
        EXPECT_EQ(run.events.count(QStringLiteral("submitting")), 1) << row.what;
    }
}

// The page numbers of the documents sent, in order: each page's JPEG is told by its bytes.
QList<int> pagesSent(const QList<IppRequestSeen> &requests)
{
    // Pages are numbered by when their bytes first appear, not by their place in the PDF.
    // Documents A, B, B, C give 1, 2, 2, 3. This needs pages that look different from each other,
    // and a repeated page must carry the same bytes as before.
    QList<QByteArray> distinct;
    QList<int> numbers;
    for (const IppRequestSeen &request : requests) {
        if (request.operation != sendDocumentOp)
            continue;
        if (!distinct.contains(request.document))
            distinct.append(request.document);
        numbers.append(int(distinct.indexOf(request.document)) + 1);
    }
    return numbers;
}

// A page's answer is lost after the printer took it: the printer is asked what the job holds,
// and no page it may hold is sent again.
TEST_F(IppPrintRepositoryScripted, ALostPageAnswerIsSettledByWhatTheJobHolds)
{
    struct Case
    {
        const char *what;
        // Compared with the count of sends, not with a page number, so a page sent again has a
        // higher count and gets a readable answer.
        int unreadablePage; // whose answer cannot be read (0-based), once
        std::function<FakeResponse(const IppRequestSeen &)> jobState;
        QString lastEvent; // the whole event, or its start
        QList<quint16> operations;
        QList<int> pages; // the page numbers sent, in order
    };
    // Builds a job-state answer. Leaving out documents means the printer does not say how many
    // pages it holds, which several rows treat differently from a known count.
    const auto state = [](qint32 value, QStringList reasons = {}, std::optional<qint32> documents = std::nullopt) {
        return [value, reasons, documents](const IppRequestSeen &r) {
            return FakePrinter::answer({.jobState = value, .jobStateReasons = reasons, .documents = documents}, r);
        };
    };
    const auto noState = [](const IppRequestSeen &) { return FakeResponse::json(500, "{}"); };
    const QStringList incoming = {QStringLiteral("job-incoming")};
    const QList<quint16> pages = {sendDocumentOp, sendDocumentOp, sendDocumentOp};
    const QList<quint16> start = QList<quint16>{attributesOp, createJobOp} + pages;
    const QList<quint16> twoPages = {attributesOp, createJobOp, sendDocumentOp, sendDocumentOp, jobAttributesOp};
    const QString aborted = QStringLiteral("failed: The printer took the job and then aborted it. Check the printer "
                                           "before printing again.");
    const QString twoMayHavePrinted = QStringLiteral(
        "failed: The printer received pages 1 to 2 of 3, but its answer to page 2 was lost and it could not say which "
        "pages it holds: pages 1 to 2 may have printed, and page 3 was not sent. Check the printer before printing "
        "again, so no page is printed twice. (its answer could not be read: Response too short to be a valid IPP "
        "reply)");
    // The count of documents decides when it is given: a job that holds the page goes on, and an
    // open job that lacks it gets that page again. For page 2 with a count of 1, the pages sent
    // are 1, 2, 2, 3. Without a count, a last page passes if the job is printing or complete, but
    // a job still waiting for input is cancelled, as is one whose state cannot be had. A finished
    // job is not added to, and an aborted one is reported without a cancel.
    const Case table[] = {
        {"the last page: the job is printing", 2, state(5), "completed", start + QList<quint16>{jobAttributesOp}, {1, 2, 3}},
        {"the last page: the job is complete", 2, state(9), "completed", start + QList<quint16>{jobAttributesOp}, {1, 2, 3}},
        {"the last page: the job holds every page", 2, state(9, {}, 3), "completed",
         start + QList<quint16>{jobAttributesOp}, {1, 2, 3}},
        {"the last page, which the open job does not hold though it waits for nothing: only that page is sent again", 2,
         state(4, {}, 2), "completed", start + QList<quint16>{jobAttributesOp, sendDocumentOp}, {1, 2, 3, 3}},
        {"the last page, which the finished job does not hold: nothing is sent again", 2, state(9, {}, 2),
         "failed: The printer received pages 1 to 3 of 3, but its answer to page 3 was lost and its job holds pages 1 "
         "to 2 only: pages 1 to 2 may have printed, and page 3 was not printed. Check the printer before printing "
         "again, so no page is printed twice. (its answer could not be read: Response too short to be a valid IPP "
         "reply)",
         start + QList<quint16>{jobAttributesOp, cancelJobOp}, {1, 2, 3}},
        {"the last page: the job was aborted", 2, state(8), aborted, start + QList<quint16>{jobAttributesOp}, {1, 2, 3}},
        {"the last page: the job's state cannot be had", 2, noState,
         "failed: The printer received pages 1 to 3 of 3, but its answer to page 3 was lost",
         start + QList<quint16>{jobAttributesOp, cancelJobOp}, {1, 2, 3}},
        {"the last page, which the waiting job does not hold: only that page is sent again", 2,
         state(4, incoming, 2), "completed", start + QList<quint16>{jobAttributesOp, sendDocumentOp}, {1, 2, 3, 3}},
        {"the last page, and the waiting job does not say what it holds: nothing is sent again", 2, state(4, incoming),
         "failed: The printer received pages 1 to 3 of 3, but its answer to page 3 was lost",
         start + QList<quint16>{jobAttributesOp, cancelJobOp}, {1, 2, 3}},
        {"an earlier page the job holds: it goes on with the next one", 1, state(4, incoming, 2), "completed",
         twoPages + QList<quint16>{sendDocumentOp}, {1, 2, 3}},
        {"an earlier page the job does not hold: that page is sent again", 1, state(4, incoming, 1), "completed",
         twoPages + QList<quint16>{sendDocumentOp, sendDocumentOp}, {1, 2, 2, 3}},
        {"an earlier page, and the job does not say what it holds: the rest is not sent", 1, state(4, incoming),
         twoMayHavePrinted, twoPages + QList<quint16>{cancelJobOp}, {1, 2}},
        {"an earlier page, and the job's state cannot be had", 1, noState, twoMayHavePrinted,
         twoPages + QList<quint16>{cancelJobOp}, {1, 2}},
        {"an earlier page, and the job was aborted", 1, state(8, {}, 2), aborted, twoPages, {1, 2}},
        {"the first page, which the job holds: it goes on with page 2", 0, state(4, incoming, 1), "completed",
         {attributesOp, createJobOp, sendDocumentOp, jobAttributesOp, sendDocumentOp, sendDocumentOp}, {1, 2, 3}},
    };
    for (const Case &row : table) {
        FakePrinter scripted;
        int sends = 0;
        scripted.setHandler([&](const IppRequestSeen &request, int) {
            switch (request.operation) {
            case attributesOp: return jpegPrinterAttributes(request);
            case createJobOp: return FakePrinter::answer({.jobId = 9}, request);
            // The counter goes up for each page request, so exactly one answer is spoiled in a
            // row.
            case sendDocumentOp: return sends++ == row.unreadablePage ? unreadable(request) : FakePrinter::answer({}, request);
            case jobAttributesOp: return row.jobState(request);
            default: return FakePrinter::answer({}, request);
            }
        });
        PrintRun run(clock, log, scripted.uri(), test::printTestPdf(3));
        runToEnd(run);
        EXPECT_EQ(scripted.operations(), row.operations) << row.what;
        // The operations alone cannot tell a repeated page from the next one, so the page numbers
        // are checked as well.
        EXPECT_EQ(pagesSent(scripted.requests()), row.pages) << row.what;
        EXPECT_TRUE(run.events.last().startsWith(row.lastEvent)) << row.what << ": " << run.events.last().toStdString();
    }
}

// Guards against a limit on the number of pages, and against marking a page before the end as the
// last one, which would close the job early.
TEST_F(IppPrintRepositoryScripted, EveryPageOfALongDocumentIsSent)
{
    QList<bool> lastFlags;
    printer.setHandler([&](const IppRequestSeen &request, int) {
        if (request.operation == attributesOp)
            return jpegPrinterAttributes(request);
        if (request.operation == sendDocumentOp)
            lastFlags.append(request.attributes.endsWith(QByteArray("last-document") + QByteArray("\x00\x01\x01", 3)));
        return FakePrinter::answer({.jobId = 9}, request);
    });
    // The pages are only 60 by 40 points, to keep rendering 51 of them quick.
    PrintRun run(clock, log, printer.uri(), test::printTestPdf(51, QPageSize(QSizeF(60, 40), QPageSize::Point)));
    // Waits directly instead of using runToEnd, since no retry is expected. The manual clock stays
    // still, so an unexpected retry would show up as a failed wait.
    ASSERT_TRUE(test::waitUntil([&] { return run.finished(); }, std::chrono::seconds(60)));
    EXPECT_EQ(run.events, acceptedOnce);
    ASSERT_EQ(lastFlags.size(), 51);
    EXPECT_EQ(lastFlags.count(true), 1);
    EXPECT_TRUE(lastFlags.last());
}

TEST_F(IppPrintRepositoryScripted, ARunStopsOnceItsListenerHasGone)
{
    printer.setHandler([](const IppRequestSeen &request, int) {
        return request.operation == attributesOp ? pdfPrinterAttributes(request) : FakeResponse::json(503, "{}");
    });
    PrintRun run(clock, log, printer.uri(), QByteArray("%PDF-1.4"));
    // The listener must go exactly while the retry is pending, after the first 503 and before the
    // second attempt.
    ASSERT_TRUE(test::waitUntil([&] { return clock.pendingDelays() == std::vector{milliseconds(2000)}; }));
    run.sink.reset(); // the listener goes while the run waits to try again
    clock.advance(milliseconds(2000));
    // Gives a wrongly continued run time to send its second Print-Job. Without this pause the next
    // check could pass just because the request had not arrived yet.
    test::processEventsFor(milliseconds(50));
    EXPECT_EQ(printer.operations(), (QList<quint16>{attributesOp, printJobOp}));
    EXPECT_EQ(run.events, QStringList{QStringLiteral("submitting")});
}

TEST_F(IppPrintRepositoryScripted, AnUnreachablePortFailsAtOnce)
{
    // 70000 is above the highest port, 65535, so the address itself is refused. No clock is moved
    // here, which shows that the failure needs neither a timeout nor a retry.
    PrintRun run(clock, log, QStringLiteral("ipp://127.0.0.1:70000/ipp/print"), QByteArray("%PDF-1.4"));
    ASSERT_TRUE(test::waitUntil([&] { return run.finished(); }));
    ASSERT_EQ(run.events.size(), 2);
    EXPECT_EQ(run.events[1], QStringLiteral("failed: ipp://127.0.0.1:70000/ipp/print is not a printer "
                                            "address (the port must be 1 to 65535)"));
}

} // namespace
} // namespace pq
