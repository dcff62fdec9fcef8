/*
 * Runs the printing client against fake printers that record requests and answer from a handler,
 * against a port where nobody listens, and against a real IPP printer when one can be started. The
 * tests follow a call from the printer's address through the HTTP exchange to what comes out: a
 * decoded reply, log lines or a particular exception type. Most use the system clock; the one
 * about a silent printer uses a manual clock, so that its time limit can be checked to the
 * millisecond.
 */
#include "services/printing/ipp_client.h"

#include "base/run_detached.h"
#include "fakes/fake_printer.h"
#include "fakes/ipp_test_printer.h"
#include "manual_clock.h"
#include "print_test_pdf.h"
#include "recording_log.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace pq {
namespace {

using fake::FakePrinter;
using fake::FakeResponse;
using fake::IppReplyPlan;
using fake::IppRequestSeen;

// ipp maps to http and ipps to https, with the scheme matched regardless of case. Port 631 is
// written in when the address has none, because plain http would otherwise go to port 80. Port 0,
// a port above 65535 and an address that is already http are refused.
TEST(IppClient, HttpAddressFollowsTheScheme)
{
    test::RecordingLog log;
    struct Case
    {
        QString printerUri;
        QString httpUri; // empty: not a usable address
    };
    const Case table[] = {
        {"ipps://192.168.1.20:631/ipp/print", "https://192.168.1.20:631/ipp/print"},
        {"ipp://192.168.1.20:631/ipp/print", "http://192.168.1.20:631/ipp/print"},
        {"ipp://printer.local/ipp/print", "http://printer.local:631/ipp/print"},
        {"IPP://10.0.0.5:8631/printers/a", "http://10.0.0.5:8631/printers/a"},
        {"ipp://192.168.1.20:70000/ipp/print", ""},
        {"ipp://192.168.1.20:0/ipp/print", ""},
        {"http://192.168.1.20:631/ipp/print", ""},
    };
    for (const Case &row : table) {
        IppClient client(row.printerUri, systemClock(), log);
        EXPECT_EQ(client.hasValidAddress(), !row.httpUri.isEmpty()) << row.printerUri.toStdString();
        if (!row.httpUri.isEmpty()) {
            EXPECT_EQ(client.httpUri().toString(), row.httpUri);
        }
    }
}

TEST(IppClient, RequestsCarryConsecutiveIdsAcrossOperationsAndPrinters)
{
    test::RecordingLog log;
    FakePrinter first;
    FakePrinter second;
    IppClient a(first.uri(), systemClock(), log);
    IppClient b(second.uri(), systemClock(), log);
    test::waitFor(a.getPrinterAttributes());
    test::waitFor(b.printJob(QByteArray("%PDF-1.4 x"), QStringLiteral("Invoice 7.pdf")));
    test::waitFor(a.createJob(QStringLiteral("Invoice 7.pdf")));
    ASSERT_EQ(first.requests().size(), 2);
    ASSERT_EQ(second.requests().size(), 1);
    // Both clients draw from one counter, which earlier tests in the same process may have moved
    // on. Only the sequence can be checked: the calls on a, b and a again get n, n + 1 and n + 2.
    const qint32 n = first.requests()[0].requestId;
    EXPECT_GT(n, 0);
    EXPECT_EQ(second.requests()[0].requestId, n + 1);
    EXPECT_EQ(first.requests()[1].requestId, n + 2);

    const IppRequestSeen &job = second.requests()[0];
    // 0x0002 is Print-Job. The document travels in the same body, after the attributes.
    EXPECT_EQ(job.operation, 0x0002);
    EXPECT_EQ(job.path, QStringLiteral("/ipp/print"));
    EXPECT_EQ(job.contentType, QByteArray("application/ipp"));
    EXPECT_EQ(job.connection.toLower(), QByteArray("close"));
    EXPECT_EQ(job.document, QByteArray("%PDF-1.4 x"));
    EXPECT_TRUE(job.attributes.contains(second.uri().toUtf8())) << "printer-uri carries the ipp form";
}

TEST(IppClient, LogsEachRequestAndItsStatus)
{
    test::RecordingLog log;
    FakePrinter printer;
    // 0x0005 is Create-Job. Its answer carries no job id, which brings out the "job-id=null" in
    // the log; the other two requests get a success status that also has a message.
    printer.setHandler([](const IppRequestSeen &request, int) {
        if (request.operation == 0x0005)
            return FakePrinter::answer({.status = 0x0000}, request); // no job id
        return FakePrinter::answer({.status = 0x0001, .statusMessage = QStringLiteral("successful-ok-ignored")}, request);
    });
    IppClient client(printer.uri(), systemClock(), log);
    const QString http = QStringLiteral("http://127.0.0.1:%1/ipp/print").arg(printer.port());
    test::waitFor(client.printJob(QByteArray(1234, 'p'), QStringLiteral("a.pdf")));
    test::waitFor(client.createJob(QStringLiteral("a.pdf")));
    test::waitFor(client.sendDocument(42, QByteArray(10, 'j'), true));
    // The format follows the operation: printJob logs PDF and sendDocument logs JPEG. The byte
    // count is that of the document alone, 1234 or 10, and not of the whole body; Create-Job has
    // no document and shows neither. Comparing the full list also catches an extra or misplaced
    // line.
    const QStringList expected = {
        QStringLiteral("WiFi print: POST Print-Job to %1 (1234 bytes, format=application/pdf)").arg(http),
        QStringLiteral("WiFi print: Print-Job status=0x1 successful-ok-ignored"),
        QStringLiteral("WiFi print: POST Create-Job to %1").arg(http),
        QStringLiteral("WiFi print: Create-Job status=0x0 job-id=null"),
        QStringLiteral("WiFi print: POST Send-Document to %1 (job-id=42, 10 bytes, format=image/jpeg, last=true)").arg(http),
        QStringLiteral("WiFi print: Send-Document status=0x1 successful-ok-ignored"),
    };
    EXPECT_EQ(log.lines, expected);
}

TEST(IppClient, FailuresOfTheExchange)
{
    struct Case
    {
        const char *what;
        std::function<FakeResponse(const IppRequestSeen &)> answer;
        QString message;
    };
    const Case table[] = {
        {"HTTP 500", [](const IppRequestSeen &) { return FakeResponse::json(500, "{}"); },
         QStringLiteral("IppRequestException: Printer replied with HTTP 500")},
        {"a reply of seven bytes",
         [](const IppRequestSeen &) {
             FakeResponse response;
             // The content type is the right one, so the length of the body is all that is wrong
             // with this reply.
             response.contentType = "application/ipp";
             // One byte short of the eight that a reply needs at the least. The length is explicit
             // because the data contains zero bytes.
             response.body = QByteArray("\x01\x01\x00\x00\x00\x00\x01", 7);
             return response;
         },
         QStringLiteral("IppRequestException: Response too short to be a valid IPP reply")},
    };
    test::RecordingLog log;
    for (const Case &row : table) {
        FakePrinter printer;
        // Holding row by reference works because waitFor finishes the exchange within the same
        // pass of the loop.
        printer.setHandler([&](const IppRequestSeen &request, int) { return row.answer(request); });
        IppClient client(printer.uri(), systemClock(), log);
        try {
            test::waitFor(client.printJob(QByteArray("%PDF"), QStringLiteral("a.pdf")));
            // Records the failure and goes on, where FAIL would return and leave the remaining
            // rows untested.
            ADD_FAILURE() << row.what << " must fail";
        } catch (const IppRequestException &error) {
            EXPECT_EQ(error.text(), row.message) << row.what;
        }
    }
}

// The printer has the whole request but says nothing, so the client can't know whether the job
// will print. That outcome has an exception type of its own, which keeps it apart from a request
// that was never delivered.
TEST(IppClient, SilenceAfterTheWholeRequestIsALostAnswer)
{
    test::RecordingLog log;
    test::ManualClock clock;
    FakePrinter printer;
    printer.setHandler([](const IppRequestSeen &, int) { return FakeResponse::noAnswer(); });
    IppClient client(printer.uri(), clock, log);
    std::exception_ptr failure;
    bool done = false;
    // The lambda captures nothing and takes everything as parameters. A coroutine keeps its
    // parameters in its own frame, whereas captures live in the lambda object and are lost if that
    // object goes before the coroutine ends.
    auto run = [](IppClient client, std::exception_ptr &failure, bool &done) -> QCoro::Task<> {
        try {
            co_await client.printJob(QByteArray(5000, 'p'), QStringLiteral("a.pdf"));
        } catch (...) {
            failure = std::current_exception();
        }
        // Set last on both paths, so once done is true, failure holds its final value.
        done = true;
    };
    runDetached(run(client, failure, done));
    // Both halves are needed. The printer must have recorded the request, and the 30000 ms delay
    // must be the only one pending; advancing the clock sooner would spend time before the wait
    // for the answer had begun.
    ASSERT_TRUE(test::waitUntil([&] { return printer.requests().size() == 1 && clock.pendingDelays() == std::vector{milliseconds(30000)}; }));
    // One millisecond short of the limit must change nothing; the next millisecond reaches it
    // exactly.
    clock.advance(milliseconds(29999));
    EXPECT_FALSE(done);
    clock.advance(milliseconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_THROW(std::rethrow_exception(failure), IppAnswerLostException);
}

TEST(IppClient, RefusedConnectionIsASocketError)
{
    test::RecordingLog log;
    quint16 port = 0;
    {
        // Leaving the scope destroys the printer, so the port number is known but nothing listens
        // on it any more.
        FakePrinter gone;
        port = gone.port();
    }
    IppClient client(QStringLiteral("ipp://127.0.0.1:%1/ipp/print").arg(port), systemClock(), log);
    // Nothing was delivered here, so the error is a SocketException and not the lost answer of the
    // test above.
    EXPECT_THROW(test::waitFor(client.getPrinterAttributes()), SocketException);
}

// ---- against a real printer -------------------------------------------------------------

class IppClientRealPrinter : public testing::Test
{
protected:
    void SetUp() override
    {
        QString whyNot;
        printer = test::IppTestPrinter::start({}, &whyNot);
        // A null printer comes with the reason why none could be started. GTEST_SKIP in SetUp also
        // keeps the test body from running, so the tests may use printer without checking it.
        if (!printer)
            GTEST_SKIP() << whyNot.toStdString();
    }

    test::RecordingLog log;
    std::unique_ptr<test::IppTestPrinter> printer;
};

// Gives a decoded value the form ipptool prints. A value that is neither a number nor text, such
// as one decoded as absent, becomes "<absent>", so it shows up as a mismatch.
QString valueText(const IppValue &value)
{
    if (const auto *number = std::get_if<qint64>(&value))
        return QString::number(*number);
    if (const auto *text = std::get_if<QString>(&value))
        return *text;
    return QStringLiteral("<absent>");
}

TEST_F(IppClientRealPrinter, DecodedAttributesEqualWhatIpptoolPrints)
{
    IppClient client(printer->uri(), systemClock(), log);
    const IppResponse response = test::waitFor(client.getPrinterAttributes());
    EXPECT_EQ(response.statusCode, 0);

    // ipptool prints "name (syntax) = v1,v2"; compare every attribute of a plain syntax.
    static const QRegularExpression line(
        QStringLiteral("^\\s+([a-z0-9-]+) \\((?:1setOf )?(keyword|uri|uriScheme|mimeMediaType|charset|naturalLanguage|"
                       "nameWithoutLanguage|textWithoutLanguage|integer)\\) = (.*)$"));
    int compared = 0;
    // Attribute lines ahead of the status code belong to the request that ipptool sent, so they
    // are passed over.
    bool inReply = false;
    for (const QString &text : printer->ipptoolAttributes().split(QLatin1Char('\n'))) {
        if (text.contains(QStringLiteral("status-code =")))
            inReply = true;
        const QRegularExpressionMatch match = line.match(text);
        if (!inReply || !match.hasMatch())
            continue;
        const QString name = match.captured(1);
        // The printer's up-time ticks between our query and ipptool's.
        if (name == QLatin1String("attributes-charset") || name == QLatin1String("attributes-natural-language")
            || name == QLatin1String("printer-up-time"))
            continue;
        // Checked first because value() returns an empty list for an unknown name, which would
        // hide that the attribute is missing.
        ASSERT_TRUE(response.attributes.contains(name)) << name.toStdString();
        // An attribute may hold a set of values; ipptool prints them on one line with commas and
        // no spaces, so ours are joined the same way.
        QStringList ours;
        for (const IppValue &value : response.attributes.value(name))
            ours.append(valueText(value));
        // ipptool names the host "localhost" in the URIs the printer builds from its request.
        QString theirs = match.captured(3);
        theirs.replace(QStringLiteral("//localhost:"), QStringLiteral("//127.0.0.1:"));
        EXPECT_EQ(ours.join(QLatin1Char(',')), theirs) << name.toStdString();
        ++compared;
    }
    // Without a lower bound, a pattern that no longer matched ipptool's lines would compare
    // nothing and still pass.
    EXPECT_GT(compared, 20);
    EXPECT_TRUE(response.attributes.value(QStringLiteral("document-format-supported")).contains(IppValue(QStringLiteral("application/pdf"))));
}

TEST_F(IppClientRealPrinter, PrintJobSpoolsTheSameBytes)
{
    IppClient client(printer->uri(), systemClock(), log);
    const QByteArray pdf = test::printTestPdf(2);
    const IppResponse printed = test::waitFor(client.printJob(pdf, QStringLiteral("Invoice 7.pdf")));
    EXPECT_TRUE(printed.isSuccessful());
    ASSERT_TRUE(printed.jobId());
    // The spooled file may show up later than the reply, so the test polls for it.
    ASSERT_TRUE(test::waitUntil([&] { return printer->spooledFiles().size() == 1; }));
    EXPECT_EQ(printer->readSpooled(printer->spooledFiles().first()), pdf);
}

TEST_F(IppClientRealPrinter, ASecondLastDocumentGetsThePrintersOwnMessage)
{
    IppClient client(printer->uri(), systemClock(), log);
    const IppResponse created = test::waitFor(client.createJob(QStringLiteral("Quote 3.pdf")));
    ASSERT_TRUE(created.jobId()) << ippStatusText(created.statusCode).toStdString() << " "
                                 << created.statusMessage().value_or(QString()).toStdString();
    // Decoded integers are held in 64 bits, while sendDocument takes the job id as 32.
    const qint32 job = qint32(*created.jobId());
    const IppResponse first = test::waitFor(client.sendDocument(job, QByteArray("\xff\xd8\xff\xd9", 4), true));
    EXPECT_TRUE(first.isSuccessful());
    // The first document was marked as the last, so the job takes no more. The refusal comes back
    // as an ordinary response with an unsuccessful status, not as an exception, which keeps the
    // printer's message available to the caller.
    const IppResponse second = test::waitFor(client.sendDocument(job, QByteArray("\xff\xd8\xff\xd9", 4), true));
    EXPECT_FALSE(second.isSuccessful());
    ASSERT_TRUE(second.statusMessage());
    EXPECT_FALSE(second.statusMessage()->isEmpty());
}

} // namespace
} // namespace pq
