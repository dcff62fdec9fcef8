// Discovery over real multicast, only inside a private network namespace (run_in_netns.sh):
// lo up with a multicast route, eth7 (192.0.2.1) and utun3 (198.51.100.1) as veth links.
#include "services/printing/printer_discovery.h"

#include "fakes/ipp_test_printer.h"
#include "fakes/mdns_responder.h"
#include "features/printing/jpeg_page_rasterizer.h"
#include "manual_clock.h"
#include "network_namespace.h"
#include "print_test_pdf.h"
#include "recording_log.h"
#include "services/printing/ipp_print_repository.h"
#include "services/printing/network_interfaces.h"
#include "wait_for.h"

#include <gtest/gtest.h>

namespace pq {
namespace {

TEST(MulticastInNetworkNamespace, InterfaceChoiceSkipsLoopbackTunnelsAndVirtualLinks)
{
    // Comes first because the interface names expected below exist only in the prepared namespace.
    PQ_REQUIRE_PRIVATE_NETWORK_NAMESPACE();
    QStringList names;
    for (const QNetworkInterface &interface : safeInterfaces())
        names << interface.name();
    // utun3 is up with an address and is a veth link like eth7, so its name is what rules it out;
    // lo goes as the loopback interface.
    EXPECT_EQ(names, QStringList{QStringLiteral("eth7")});
}

TEST(MulticastInNetworkNamespace, APrinterAnsweringOnEth7IsFoundResolvedAndPrintedTo)
{
    PQ_REQUIRE_PRIVATE_NETWORK_NAMESPACE();
    QString whyNot;
    auto printer = test::IppTestPrinter::start({}, &whyNot);
    ASSERT_TRUE(printer) << whyNot.toStdString();
    const QNetworkInterface eth7 = QNetworkInterface::interfaceFromName(QStringLiteral("eth7"));
    auto responder = fake::MdnsResponder::onMulticast(eth7);
    ASSERT_TRUE(responder);
    fake::AdvertisedPrinter advertised;
    advertised.instance = QStringLiteral("Namespace Printer._ipp._tcp.local");
    advertised.host = QStringLiteral("namespace-printer.local");
    advertised.address = QHostAddress::LocalHost; // the printer listens on the namespace's loopback
    // The port is the one the test printer really listens on, so the advertised record leads to a
    // live server.
    advertised.port = printer->port();
    advertised.txt = {"txtvers=1", "rp=ipp/print", "pdl=application/pdf,image/jpeg"};
    responder->advertise(advertised);

    test::ManualClock clock;
    test::RecordingLog log;
    // The manual clock is not advanced in this test, so the printer has to resolve from the
    // responder's answers alone, without a lookup running out of time.
    PrinterDiscovery discovery(clock, log); // the real group, port, interfaces and pinned socket
    QList<DiscoveredPrinter> found;
    QObject::connect(&discovery, &PrinterDiscovery::printersChanged, &discovery,
                     [&found](const QList<DiscoveredPrinter> &list) { found = list; });
    discovery.start();
    ASSERT_TRUE(test::waitUntil([&] { return !found.isEmpty(); })) << log.lines.join('\n').toStdString();
    // The name is the instance label without its service type, the host is the address from the A
    // record, and "rp=ipp/print" gains a leading slash. The last two fields are no TLS and PDF
    // accepted, the latter from the pdl list.
    EXPECT_EQ(found, (QList<DiscoveredPrinter>{{QStringLiteral("Namespace Printer"), QStringLiteral("127.0.0.1"),
                                                printer->port(), QStringLiteral("/ipp/print"), false, true}}));
    EXPECT_EQ(log.count(QStringLiteral("WiFi print discovery: candidate interfaces for the outgoing multicast pin = eth7 (192.0.2.1)")), 1);
    EXPECT_EQ(log.count(QStringLiteral("WiFi print discovery: pinned outgoing multicast to eth7 (192.0.2.1)")), 1);
    // The log lines above only say that the socket was pinned; the responder's view of the
    // arriving questions shows that the pin took effect.
    for (int index : responder->questionInterfaces())
        EXPECT_EQ(index, eth7.index()) << "every question left through eth7";

    IppPrintRepository repository(clock, log, jpegPageRasterizer());
    auto sink = std::make_shared<PrintProgressSink>([](const PrintProgress &) {});
    // Later progress events must not clear the flag, so it is or-ed with its old value.
    bool accepted = false;
    *sink = [&accepted](const PrintProgress &event) { accepted = accepted || std::holds_alternative<PrintJobAccepted>(event); };
    // The client gets its address from the discovered entry and not from the test printer, so a
    // wrong host, port or path in discovery would make the printing fail.
    IppClient client(found.first().printerUri(), clock, log);
    const QByteArray pdf = test::printTestPdf(1);
    QString jobName = QStringLiteral("Invoice 7.pdf");
    PrintListener listener = sink;
    test::waitFor(repository.printDocument(client, pdf, jobName, listener));
    EXPECT_TRUE(accepted);
    // The spooled file is waited for separately, since acceptance of the job does not by itself
    // show that the file is there.
    ASSERT_TRUE(test::waitUntil([&] { return printer->spooledFiles().size() == 1; }));
    // Equal bytes mean that the PDF went out as it is, not as pages turned into JPEG.
    EXPECT_EQ(printer->readSpooled(printer->spooledFiles().first()), pdf);
}

} // namespace
} // namespace pq
