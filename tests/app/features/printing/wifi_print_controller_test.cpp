/*
 * Drives the WiFi print screen's controller from the search to the end of a job, against an mDNS
 * responder and test printers on loopback. SetUp builds the environment and the router's stack,
 * and open() pushes the controller and keeps the future of that push in closed. Network traffic is
 * real and awaited with waitUntil, while the search's end and the retry delays come due when a
 * test advances the manual clock. How a screen ended is read from closed: true after an accepted
 * job, an invalid QVariant after a plain pop.
 */
#include "features/printing/wifi_print_controller.h"

#include "app/services/printing/print_test_pdf.h"
#include "fakes/fake_printer.h"
#include "fakes/ipp_test_printer.h"
#include "fakes/mdns_responder.h"
#include "manual_clock.h"
#include "recording_log.h"
#include "screen_harness.h"
#include "services/app_environment.h"
#include "services/printing/printing_providers.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTcpServer>

namespace pq {
namespace {

using namespace std::chrono_literals;
using fake::FakePrinter;
using fake::FakeResponse;
using fake::IppRequestSeen;

class WifiPrintControllerTest : public testing::Test
{
protected:
    // AnEndedSearchSaysWhatItFound also calls this directly to start over between rows, so it has
    // to work on a fixture that was set up before, once harness has been reset.
    void SetUp() override
    {
        responder = fake::MdnsResponder::onLoopback();
        ASSERT_TRUE(responder);
        auto env = std::make_shared<AppEnvironment>();
        env->clock = &clock;
        env->log = &log;
        PrinterDiscoveryOptions options = responder->loopbackDiscoveryOptions();
        harness = std::make_unique<test::ScreenHarness>(
            std::vector<Override>{appEnvironmentProvider.overrideWithValue(AppEnvironmentPtr(env)),
                                  printerDiscoveryOptionsProvider.overrideWithValue(options)},
            clock);
        // The screen the print screen is pushed over.
        harness->router.push(QStringLiteral("PreviewScreen"), QUrl(), nullptr);
    }
    // The screen as the session opens it: pushed, so that an accepted job pops it.
    WifiPrintController *open()
    {
        // The document is taken from pdf at this point, so a test that wants another one assigns
        // it before calling open().
        auto *controller = new WifiPrintController(harness->context(), pdf, QStringLiteral("Invoice 7.pdf"));
        // A second open() replaces the future, so closed speaks for the latest screen.
        closed = harness->router.push(QStringLiteral("WifiPrintScreen"), QUrl(), controller);
        return controller;
    }
    // "Office" becomes the instance Office._ipp._tcp.local on host office.local. The address is
    // loopback for all of them, so the port decides which test printer a job reaches.
    void advertise(const QString &name, quint16 port, QList<QByteArray> txt = {})
    {
        fake::AdvertisedPrinter printer;
        printer.instance = name + QStringLiteral("._ipp._tcp.local");
        printer.host = name.toLower() + QStringLiteral(".local");
        printer.address = QHostAddress::LocalHost;
        printer.port = port;
        printer.txt = std::move(txt);
        responder->advertise(printer);
    }
    // clock and log are declared before harness because members are destroyed in reverse order:
    // the harness holds an environment that points at both, and they have to outlive it.
    test::ManualClock clock;
    test::RecordingLog log;
    std::unique_ptr<fake::MdnsResponder> responder;
    std::unique_ptr<test::ScreenHarness> harness;
    QByteArray pdf = test::printTestPdf(1);
    QFuture<QVariant> closed;
};

TEST_F(WifiPrintControllerTest, TappingAFoundPrinterPrintsAndClosesWithTrue)
{
    QString whyNot;
    auto printer = test::IppTestPrinter::start({}, &whyNot);
    // A machine that cannot run this printer skips the test and prints the reason instead of
    // failing.
    if (!printer)
        GTEST_SKIP() << whyNot.toStdString();
    // The TXT record lists image/urf and no PDF, which is what puts "may not support PDF" in the
    // row's second text below.
    advertise(QStringLiteral("Office"), printer->port(), {"rp=ipp/print", "pdl=image/urf"});
    WifiPrintController *controller = open();
    // Attached while the list is still being searched for, so the insertion of the first row is
    // checked too; Fatal aborts the run on a model error.
    QAbstractItemModelTester tester(controller->printers(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(controller->searching());
    ASSERT_TRUE(test::waitUntil([&] { return controller->printers()->rowCount() == 1; }));
    // The clock has not been advanced, so it is the first printer found that turns searching off,
    // not the end of the search time.
    EXPECT_FALSE(controller->searching());
    const QModelIndex first = controller->printers()->index(0);
    EXPECT_EQ(first.data(Qt::UserRole).toString(), QStringLiteral("Office"));
    EXPECT_EQ(first.data(Qt::UserRole + 1).toString(),
              QStringLiteral("127.0.0.1:%1 — may not support PDF").arg(printer->port()));

    QStringList statuses;
    // Connected before choosePrinter, since the first status may be set within that call and would
    // otherwise be missed.
    QObject::connect(controller, &WifiPrintController::statusTextChanged, controller,
                     [&statuses, controller] { statuses << controller->statusText(); });
    controller->choosePrinter(0);
    // Checked without waiting: the controller has to report the job and the kind of connection as
    // soon as the call returns.
    EXPECT_TRUE(controller->printing());
    EXPECT_EQ(controller->connectionText(), QStringLiteral("Over ipp (not encrypted)"));
    ASSERT_TRUE(test::waitUntil([&] { return closed.isFinished(); }));
    EXPECT_EQ(closed.result(), QVariant(true));
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Contacting Office…"), QStringLiteral("Sending to Office…"),
                                     QStringLiteral("Job accepted by Office")}));
    // The screen closes when the job is accepted, and the printer may write its spool file a
    // little later, so the file gets its own wait.
    ASSERT_TRUE(test::waitUntil([&] { return printer->spooledFiles().size() == 1; }));
    // Byte for byte the same PDF: the advertised pdl leads to a warning in the list, not to a
    // conversion.
    EXPECT_EQ(printer->readSpooled(printer->spooledFiles().first()), pdf);
}

TEST_F(WifiPrintControllerTest, AFailedJobShowsTheErrorAboveTheListAgain)
{
    FakePrinter printer;
    // The attributes query (0x000B) succeeds and any other operation gets status 0x040A, so the
    // failure comes from the job itself and not from contacting the printer.
    printer.setHandler([](const IppRequestSeen &request, int) {
        return FakePrinter::answer({.status = quint16(request.operation == 0x000B ? 0 : 0x040A),
                                    .statusMessage = QStringLiteral("<i>Out of paper</i>")},
                                   request);
    });
    advertise(QStringLiteral("Office"), printer.port(), {"rp=ipp/print"});
    WifiPrintController *controller = open();
    ASSERT_TRUE(test::waitUntil([&] { return controller->printers()->rowCount() == 1; }));
    QSignalSpy printing(controller, &WifiPrintController::printingChanged);
    controller->choosePrinter(0);
    ASSERT_TRUE(test::waitUntil([&] { return !controller->printing(); }));
    // Two changes: on when the job starts and off when it fails.
    EXPECT_EQ(printing.size(), 2);
    // The printer's own text is in the report, not on the screen.
    EXPECT_EQ(controller->printError(), QStringLiteral("Couldn't print to Office: Something went wrong."));
    EXPECT_TRUE(controller->printErrorDetail().report(QStringLiteral("Print")).contains(QStringLiteral("<i>Out of paper</i>")));
    // The status returns to its neutral text, so "Sending to Office…" does not linger beside the
    // error.
    EXPECT_EQ(controller->statusText(), QStringLiteral("Printing…"));
    EXPECT_EQ(controller->printers()->rowCount(), 1);
    // A failed job leaves the screen open, so that the user can choose again.
    EXPECT_FALSE(closed.isFinished());

    // Searching again clears the list, not the print error.
    controller->searchAgain();
    // The list empties within the call. The printer found next is therefore a new answer and not
    // the old row.
    EXPECT_EQ(controller->printers()->rowCount(), 0);
    EXPECT_TRUE(controller->searching());
    EXPECT_FALSE(controller->printError().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return controller->printers()->rowCount() == 1; }));
}

TEST_F(WifiPrintControllerTest, ManualAddress)
{
    // One printer serves all rows and keeps its request log, which is why the counts below are
    // differences from before.
    FakePrinter printer;
    const QString noAddress = QStringLiteral("Enter the printer's IP address, such as 192.168.1.20.");
    const QString badPort = QStringLiteral("The port is a number from 1 to 65535 (usually 631).");
    struct Case
    {
        QString address;
        QString port;
        // An accepted job makes two requests: the attributes query and then the job.
        int requests; // what reached the printer
        QString addressError;
        QString portError;
    };
    // Address and port are checked independently, so the row with both wrong expects both errors
    // at once. 0 and 70000 fall on either side of the range 1 to 65535, "63a1" is no number, and
    // the last row shows that spaces around an address are dropped.
    const Case table[] = {
        {"", "631", 0, noAddress, ""},
        {"  ", "", 0, noAddress, badPort},
        {"127.0.0.1", "63a1", 0, "", badPort},
        {"127.0.0.1", "70000", 0, "", badPort},
        {"127.0.0.1", "0", 0, "", badPort},
        {"127.0.0.1", "-631", 0, "", badPort},
        {"  127.0.0.1 ", QString::number(printer.port()), 2, "", ""},
    };
    for (const Case &row : table) {
        const qsizetype before = printer.requests().size();
        WifiPrintController *controller = open();
        controller->setAddress(row.address);
        controller->setPort(row.port);
        QStringList statuses;
        QObject::connect(controller, &WifiPrintController::statusTextChanged, controller,
                         [&statuses, controller] { statuses << controller->statusText(); });
        controller->printManual();
        // Validation happens inside printManual, so both errors can be read without waiting.
        EXPECT_EQ(controller->addressError(), row.addressError) << row.port.toStdString();
        EXPECT_EQ(controller->portError(), row.portError) << row.port.toStdString();
        if (row.requests > 0) {
            ASSERT_TRUE(test::waitUntil([&] { return closed.isFinished(); }));
            EXPECT_EQ(printer.requests().size() - before, row.requests) << row.port.toStdString();
            EXPECT_EQ(closed.result(), QVariant(true));
            // A typed address has no advertised name, so the trimmed address stands in for it in
            // the status.
            EXPECT_EQ(statuses.first(), QStringLiteral("Contacting 127.0.0.1…"));
            // No TXT record gives a path here, so this is the path used for a typed address.
            EXPECT_EQ(printer.requests().last().path, QStringLiteral("/ipp/print"));
        } else {
            // A rejected row must not start a job at all: no printing state, no print error and no
            // request.
            EXPECT_FALSE(controller->printing()) << row.port.toStdString();
            EXPECT_TRUE(controller->printError().isEmpty()) << row.port.toStdString();
            EXPECT_EQ(printer.requests().size() - before, 0) << row.port.toStdString();
            // Editing a field takes its error away.
            controller->setAddress(QStringLiteral("x"));
            // "x" is no IP address, yet its error stays away: fields are judged when printing is
            // asked for, not while typing.
            controller->setPort(QStringLiteral("1"));
            EXPECT_TRUE(controller->addressError().isEmpty());
            EXPECT_TRUE(controller->portError().isEmpty());
            // A rejected row leaves its screen on the router, so it is popped here; the accepted
            // row's screen has closed itself.
            harness->router.pop();
        }
    }
}

TEST_F(WifiPrintControllerTest, AnEndedSearchSaysWhatItFound)
{
    struct Case
    {
        const char *what;
        bool printerOnTheNetwork;
        QString heading;
        bool hint;
    };
    // The hint column drives two checks, the explanatory text and the opened address fields,
    // because both belong to a search that found nothing.
    const Case table[] = {
        {"nothing found", false, QStringLiteral("No printers found on your WiFi network"), true},
        {"a printer found", true, QStringLiteral("Printers found on your WiFi network"), false},
    };
    for (const Case &row : table) {
        // A fresh screen over a fresh responder.
        harness.reset();
        // The harness is dropped first because its discovery options came from the responder that
        // SetUp now replaces.
        SetUp();
        if (row.printerOnTheNetwork)
            advertise(QStringLiteral("Office"), 631, {"rp=ipp/print"});
        WifiPrintController *controller = open();
        EXPECT_TRUE(controller->searching()) << row.what;
        EXPECT_EQ(controller->heading(), QStringLiteral("Searching your WiFi network for printers…")) << row.what;
        EXPECT_FALSE(controller->manualOpen()) << row.what;
        QSignalSpy searching(controller, &WifiPrintController::searchingChanged);
        // The 20 s delay has to be registered before the clock moves, or the advance would pass it
        // by and the search would not end. With a printer on the network its row is awaited as
        // well, so that the search does not end before the answer arrives.
        ASSERT_TRUE(test::waitUntil([&] {
            const std::vector<milliseconds> pending = clock.pendingDelays();
            return std::find(pending.cbegin(), pending.cend(), milliseconds(20000)) != pending.cend()
                   && (!row.printerOnTheNetwork || controller->printers()->rowCount() == 1);
        })) << row.what;
        clock.advance(milliseconds(20000));
        ASSERT_TRUE(test::waitUntil([&] { return controller->heading() == row.heading; })) << row.what;
        EXPECT_FALSE(controller->searching()) << row.what;
        // One change in both rows, but at different moments: with a printer it comes when the row
        // appears, without one when the 20 s are over. The end of the search must not signal a
        // second time.
        EXPECT_EQ(searching.size(), 1) << row.what;
        EXPECT_EQ(!controller->noPrinterText().isEmpty(), row.hint) << row.what;
        // Nothing found: the address can be typed at once.
        EXPECT_EQ(controller->manualOpen(), row.hint) << row.what;

        // Searching again starts over.
        controller->searchAgain();
        // The new search has to clear the old result at once, before any answer can arrive.
        EXPECT_TRUE(controller->searching()) << row.what;
        EXPECT_EQ(controller->heading(), QStringLiteral("Searching your WiFi network for printers…")) << row.what;
        EXPECT_TRUE(controller->noPrinterText().isEmpty()) << row.what;
        harness->router.pop();
    }
}

// A machine with no network to search on: the search cannot start, and the screen says so and
// ends as a search that found nothing, with the address to type.
TEST_F(WifiPrintControllerTest, ASearchThatCannotStartEndsAsOneThatFoundNothing)
{
    // Replaces the harness from SetUp, whose discovery options would find the loopback responder.
    harness.reset();
    auto env = std::make_shared<AppEnvironment>();
    env->clock = &clock;
    env->log = &log;
    PrinterDiscoveryOptions options; // the real multicast group
    // An empty interface list makes the search fail in the same way on any machine, whatever
    // network it has.
    options.interfaces = [] { return QList<QNetworkInterface>(); };
    harness = std::make_unique<test::ScreenHarness>(
        std::vector<Override>{appEnvironmentProvider.overrideWithValue(AppEnvironmentPtr(env)),
                              printerDiscoveryOptionsProvider.overrideWithValue(options)},
        clock);
    harness->router.push(QStringLiteral("PreviewScreen"), QUrl(), nullptr);
    WifiPrintController *controller = open();

    // Nothing is awaited after open(): the failure is already known when the controller has been
    // built and pushed.
    EXPECT_EQ(controller->discoveryError(), QStringLiteral("Could not search for printers: This computer has no network to search for printers on."));
    EXPECT_FALSE(controller->searching());
    EXPECT_EQ(controller->heading(), QStringLiteral("No printers found on your WiFi network"));
    EXPECT_TRUE(controller->manualOpen());
}

// A printer that is busy or cannot be reached is said so, in words: no HTTP wording, status code
// or printer text on the screen; "Copy full details" holds what the printer answered.
TEST_F(WifiPrintControllerTest, ABusyOrUnreachablePrinterIsSaidInWords)
{
    const auto pdfPrinter = [](const IppRequestSeen &r) { return FakePrinter::answer({.formats = {"application/pdf"}}, r); };
    const auto jpegPrinter = [](const IppRequestSeen &r) { return FakePrinter::answer({.formats = {"image/jpeg"}}, r); };
    const auto http503 = [](const IppRequestSeen &) { return FakeResponse::json(503, "{}"); };
    // The busy status travels inside an IPP answer here, while http503 fails at the HTTP level.
    // The screen must show the same words for both, and the report tells them apart.
    const auto ippBusy = [](const IppRequestSeen &r) { return FakePrinter::answer({.status = 0x0507, .jobId = 9}, r); };
    const auto accepted = [](const IppRequestSeen &r) { return FakePrinter::answer({.jobId = 9}, r); };
    using Answer = std::function<FakeResponse(const IppRequestSeen &)>;
    const QString busy = QStringLiteral("Couldn't print to 127.0.0.1: The printer is busy. Try again in a moment.");
    // Three attempts are the first one and the retries after 2 s and 4 s. Page 1 was accepted
    // before that, so the text must warn that it may already be on paper.
    const QString page2 = QStringLiteral(
        "Couldn't print to 127.0.0.1: Page 2 of 3 could not be sent after 3 attempts (the printer was busy), so the job "
        "was cancelled: page 1 may have printed, and pages 2 to 3 were not printed. Check the printer before printing "
        "again, so no page is printed twice.");
    struct Case
    {
        const char *what;
        // Answers operation 0x000B; the formats it lists decide whether the job goes out as one
        // PDF or page by page as JPEG.
        Answer attributes;
        Answer job;      // to Print-Job and Create-Job
        Answer page;     // to Send-Document after the first page
        int pages;
        QString line;
        QString report;  // what the copied details hold
    };
    // The PDF rows send the document in a single request, so job carries the failure. The JPEG
    // rows need three pages and an accepted job, so that the failure falls on page 2. A null job
    // marks the row with no printer.
    const Case cases[] = {
        {"a whole job answered HTTP 503", pdfPrinter, http503, accepted, 1, busy, "Printer replied with HTTP 503"},
        {"a whole job answered busy", pdfPrinter, ippBusy, accepted, 1, busy, "status 0x507"},
        {"page 2 answered HTTP 503", jpegPrinter, accepted, http503, 3, page2, "Printer replied with HTTP 503"},
        {"page 2 answered busy", jpegPrinter, accepted, ippBusy, 3, page2, "status 0x507"},
        {"nothing listening", nullptr, nullptr, nullptr, 1,
         "Couldn't print to 127.0.0.1: The printer could not be reached. Check that it is on and on the same network "
         "as this computer.",
         "Connection refused"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<FakePrinter> printer;
        quint16 port = 0;
        if (c.job) {
            printer.emplace();
            // Counts Send-Document requests. It is captured by value in a mutable lambda, so the
            // count lives in the handler and starts at 0 for each row.
            int sent = 0;
            printer->setHandler([&c, accepted, sent](const IppRequestSeen &request, int) mutable {
                switch (request.operation) {
                case 0x000B: return c.attributes(request);
                // Request 0 is page 1 and is accepted. Requests 1, 2 and 3 are the three attempts
                // at page 2 and get the row's answer. The Answer wrapper gives both branches of
                // the conditional one type.
                case 0x0006: return (sent++ == 0 ? Answer(accepted) : c.page)(request);
                case 0x0008: return FakePrinter::answer({}, request); // Cancel-Job
                default: return c.job(request);
                }
            });
            port = printer->port();
        } else {
            // Destroyed at the end of this block, after its port has been noted, which frees the
            // port. Within the block the name hides the fixture's closed.
            QTcpServer closed; // a port that was free a moment ago: the connection is refused
            ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
            port = closed.serverPort();
        }
        // Has to come before open(), which hands the document to the controller.
        pdf = test::printTestPdf(c.pages);
        WifiPrintController *controller = open();
        controller->setAddress(QStringLiteral("127.0.0.1"));
        controller->setPort(QString::number(port));
        controller->printManual();
        // Each retry waits 2 s, then 4 s, on the test's clock.
        while (controller->printing()) {
            // Wakes for the end of the job or for a retry delay. The exact values matter: the
            // search's own 20 s delay may be pending too and must not be taken for a retry.
            ASSERT_TRUE(test::waitUntil([&] {
                const std::vector<milliseconds> pending = clock.pendingDelays();
                return !controller->printing() || std::find(pending.cbegin(), pending.cend(), 2000ms) != pending.cend()
                       || std::find(pending.cbegin(), pending.cend(), 4000ms) != pending.cend();
            }, 60s));
            // The job may have ended during the wait, and then there is no retry to release.
            if (!controller->printing())
                break;
            const std::vector<milliseconds> pending = clock.pendingDelays();
            // Moves just far enough for the retry that is waiting. For page 2 answered busy:
            // attempt 1 fails, 2000 ms, attempt 2 fails, 4000 ms, attempt 3 fails, and the loop
            // ends.
            clock.advance(std::find(pending.cbegin(), pending.cend(), 2000ms) != pending.cend() ? 2000ms : 4000ms);
        }
        EXPECT_EQ(controller->printError(), c.line);
        const QString report = controller->printErrorDetail().report(QStringLiteral("Print"));
        EXPECT_TRUE(report.contains(c.report)) << report.toStdString();
        // The failed job leaves its screen open, so it is popped before the next row pushes
        // another.
        harness->router.pop();
    }
}

TEST_F(WifiPrintControllerTest, LeavingDuringAJobStopsListening)
{
    FakePrinter printer;
    // The attributes query succeeds and the job is answered 503, which brings the controller to
    // its first retry wait.
    printer.setHandler([](const IppRequestSeen &request, int) {
        return request.operation == 0x000B ? FakePrinter::answer({}, request) : FakeResponse::json(503, "{}");
    });
    WifiPrintController *controller = open();
    controller->setAddress(QStringLiteral("127.0.0.1"));
    controller->setPort(QString::number(printer.port()));
    controller->printManual();
    // A pending 2 s delay shows that the first attempt has failed and the retry is scheduled,
    // which is the moment to leave.
    ASSERT_TRUE(test::waitUntil([&] {
        const std::vector<milliseconds> pending = clock.pendingDelays();
        return std::find(pending.cbegin(), pending.cend(), milliseconds(2000)) != pending.cend();
    }));
    harness->router.pop();
    ASSERT_TRUE(test::waitUntil([&] { return closed.isFinished(); }));
    // Popped without a result, so the opener can tell leaving from an accepted job, which gives
    // true.
    EXPECT_FALSE(closed.result().isValid());
    // This is when the retry would come due if the job were still alive.
    clock.advance(milliseconds(2000));
    // One attributes query and one job request; a retry would add a second 0x0002.
    EXPECT_EQ(printer.operations(), (QList<quint16>{0x000B, 0x0002})) << "no attempt after the screen closed";
}

} // namespace
} // namespace pq
