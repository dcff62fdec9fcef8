/*
 * Tests printer discovery from its small helpers up to whole searches against a responder on
 * loopback. The fixture owns the responder, a manual clock and the lists that collect what
 * discovery publishes, and its discover() wires these together. Tests advertise printers first,
 * then start discovery, wait for the real socket traffic to reach a known point, and only then
 * advance the clock. That order matters: network answers arrive in real time while timeouts run on
 * the manual clock, so advancing too early would miss timers not yet set. The last two tests build
 * their own options to make the start fail.
 */
#include "services/printing/printer_discovery.h"

#include "fakes/mdns_responder.h"
#include "manual_clock.h"
#include "recording_log.h"
#include "services/printing/network_interfaces.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>

namespace pq {
namespace {

using fake::AdvertisedPrinter;
using fake::MdnsResponder;

TEST(PrinterDiscovery, TxtAttributes)
{
    struct Case
    {
        QString txt;
        QString key;
        std::optional<QString> value;
    };
    // Keys match in either case while the value keeps its own. A value ends at the first white
    // space, so "Laser Jet" gives "Laser". An empty value counts as absent, "xrp" must not match
    // "rp", and a value of 201 characters is dropped whole instead of being cut to 200.
    const Case table[] = {
        {"txtvers=1\nrp=ipp/print\npdl=application/pdf,image/urf", "pdl", QStringLiteral("application/pdf,image/urf")},
        {"PDL=Application/PDF", "pdl", QStringLiteral("Application/PDF")},
        {"rp=ipp/print/ note=x", "rp", QStringLiteral("ipp/print/")},
        {"rp=\npdl=x", "rp", std::nullopt},
        {"xrp=abc", "rp", std::nullopt},
        {"ty=Laser Jet", "ty", QStringLiteral("Laser")},
        {"rp=" + QString(201, QLatin1Char('a')), "rp", std::nullopt},
        {"rp=" + QString(200, QLatin1Char('a')), "rp", QString(200, QLatin1Char('a'))},
    };
    // Only the first 40 characters go into the failure message, because two rows hold some 200
    // letters.
    for (const Case &row : table)
        EXPECT_EQ(extractTxtAttribute(row.txt, row.key), row.value) << row.txt.left(40).toStdString();
}

TEST(PrinterDiscovery, InterfaceFilter)
{
    const QList<QHostAddress> address = {QHostAddress(QStringLiteral("192.0.2.1"))};
    struct Case
    {
        InterfaceFacts facts;
        bool safe;
    };
    // The facts left out of a row default to an interface that is up, running and able to
    // multicast, and neither loopback nor point-to-point. The rows from utun3 to zt7nnfab
    // therefore fail by name alone, and eth0 only for want of an address. eth1, eth2 and eth3 have
    // ordinary names and one flag changed each.
    const Case table[] = {
        {{"eth7", address}, true},
        {{"wlp2s0", address}, true},
        {{"utun3", address}, false},
        {{"VMware Network Adapter", address}, false},
        {{"docker0", address}, false},
        {{"veth1a2b", address}, false},
        {{"virbr0", address}, false},
        {{"br-5f1e", address}, false},
        {{"tun0", address}, false},
        {{"tap0", address}, false},
        {{"wg0", address}, false},
        {{"tailscale0", address}, false},
        {{"zt7nnfab", address}, false},
        {{"eth0", {}}, false},
        {{"lo", address, true, true, /*loopback=*/true}, false},
        {{"ppp0", address, true, true, false, /*pointToPoint=*/true}, false},
        {{"eth1", address, /*up=*/false}, false},
        {{"eth2", address, true, /*running=*/false}, false},
        {{"eth3", address, true, true, false, false, /*canMulticast=*/false}, false},
    };
    for (const Case &row : table)
        EXPECT_EQ(isSafeInterface(row.facts), row.safe) << row.facts.name.toStdString();
}

// Discovery aimed at a responder on loopback: no multicast leaves the test.
class PrinterDiscoveryOnLoopback : public testing::Test
{
protected:
    void SetUp() override
    {
        responder = MdnsResponder::onLoopback();
        // A fatal failure in SetUp() keeps the test body from running, so the tests can use the
        // responder without checking it.
        ASSERT_TRUE(responder);
    }
    std::unique_ptr<PrinterDiscovery> discover()
    {
        PrinterDiscoveryOptions options = responder->loopbackDiscoveryOptions();
        // Replaces only the factory, so that the pinned socket code runs against the loopback
        // endpoint and writes to the test's log. The lambda holds this, so the discovery must go
        // before the fixture does; the tests keep it in a local variable.
        options.socketFactory = [this](QHostAddress host, quint16 port, bool reuseAddress, bool reusePort, int ttl) {
            return pinnedMulticastSocket(log, host, port, reuseAddress, reusePort, ttl);
        };
        auto discovery = std::make_unique<PrinterDiscovery>(clock, log, options);
        QObject::connect(discovery.get(), &PrinterDiscovery::printersChanged, discovery.get(),
                         [this](const QList<DiscoveredPrinter> &list) { published.append(list); });
        QObject::connect(discovery.get(), &PrinterDiscovery::failed, discovery.get(),
                         [this](const ErrorInfo &error) { errors.append(error.rawText); });
        // Started after both connections are made, because failed can be emitted from within
        // start(), as the last two tests show.
        discovery->start();
        return discovery;
    }
    static AdvertisedPrinter printer(QString instance, QString host, QString address, quint16 port = 631,
                                     QList<QByteArray> txt = {}, QString type = QStringLiteral("_ipp._tcp.local"))
    {
        AdvertisedPrinter advertised;
        // The instance is passed as plain text and escaped here as a single label:
        // "Office.Printer" becomes "Office\.Printer._ipp._tcp.local". Joined without dnsName(),
        // its dot would split it into two labels.
        advertised.instance = dnsName({instance}) + QLatin1Char('.') + type;
        advertised.serviceType = type;
        advertised.host = host;
        advertised.address = QHostAddress(address);
        advertised.port = port;
        // With an empty list the responder gives no TXT answer, and the lookup for it has to time
        // out.
        advertised.txt = std::move(txt);
        return advertised;
    }

    test::ManualClock clock;
    test::RecordingLog log;
    std::unique_ptr<MdnsResponder> responder;
    // Holds one entry for each printersChanged signal, so the last entry is the current list and
    // the earlier ones show the steps towards it.
    QList<QList<DiscoveredPrinter>> published;
    QStringList errors;
};

DiscoveredPrinter expected(QString name, QString host, int port, QString path, bool tls, bool pdf)
{
    // The host is the numeric address that was resolved, not the advertised ".local" name.
    return DiscoveredPrinter{std::move(name), std::move(host), port, std::move(path), tls, pdf};
}

// Seven advertisements lead to six printers, because the two named Both share one address.
TEST_F(PrinterDiscoveryOnLoopback, ResolvesSortsAndKeepsOnePrinterPerAddress)
{
    responder->advertise(printer("beta", "beta.local", "192.0.2.12", 631, {"rp=/ipp/print/", "pdl=image/urf,image/jpeg"}));
    responder->advertise(printer("Alpha", "alpha.local", "192.0.2.10", 8631, {"rp=printers/a", "PDL=Application/PDF"}));
    // DNS names ignore case, so the two alphas differ by the dot inside the second one's label.
    responder->advertise(printer("alpha.Lab", "alpha2.local", "192.0.2.11", 631));
    // Instance labels with dots of their own are shown whole.
    responder->advertise(printer("Office.Printer", "office1.local", "192.0.2.20", 631, {"rp="}));
    responder->advertise(printer("Office.Scanner", "office2.local", "192.0.2.21", 631));
    // One address under both service types: the plain ipp entry stays.
    responder->advertise(printer("Both", "both.local", "192.0.2.30", 631, {}, "_ipps._tcp.local"));
    responder->advertise(printer("Both", "both.local", "192.0.2.30", 631, {}, "_ipp._tcp.local"));
    auto discovery = discover();
    // Names sort by character code, so capitals come before small letters and "alpha.Lab" follows
    // "Office.Scanner". Paths get a leading slash and lose a trailing one, and an empty or absent
    // rp gives "/ipp/print". Without a pdl entry PDF is taken as accepted; beta lists formats
    // without PDF, so its last field is false.
    const QList<DiscoveredPrinter> all = {
        expected("Alpha", "192.0.2.10", 8631, "/printers/a", false, true),
        expected("Both", "192.0.2.30", 631, "/ipp/print", false, true),
        expected("Office.Printer", "192.0.2.20", 631, "/ipp/print", false, true),
        expected("Office.Scanner", "192.0.2.21", 631, "/ipp/print", false, true),
        expected("alpha.Lab", "192.0.2.11", 631, "/ipp/print", false, true),
        expected("beta", "192.0.2.12", 631, "/ipp/print", false, false),
    };
    // Those with a TXT record resolve at once; the four without wait out their 3 s TXT lookup.
    ASSERT_TRUE(test::waitUntil([&] {
        const std::vector<milliseconds> pending = clock.pendingDelays();
        // All four timers must be pending before the clock moves. One set after the advance would
        // stay pending, since nothing else moves the clock.
        return log.count(QStringLiteral("WiFi print discovery: found")) == 3
               && std::count(pending.cbegin(), pending.cend(), milliseconds(3000)) == 4;
    })) << log.lines.join(QLatin1Char('\n')).toStdString();
    clock.advance(milliseconds(3000));
    ASSERT_TRUE(test::waitUntil([&] { return !published.isEmpty() && published.last().size() == all.size(); }))
        << log.lines.join(QLatin1Char('\n')).toStdString();
    // Both resolutions of the shared address are in; whichever came last, the ipp one shows.
    ASSERT_TRUE(test::waitUntil([&] { return log.count(QStringLiteral("WiFi print discovery: found Both")) == 2; }));
    EXPECT_EQ(published.last(), all);
    // The order must hold for each list published on the way, not just for the final one.
    for (const QList<DiscoveredPrinter> &list : published)
        EXPECT_TRUE(std::is_sorted(list.cbegin(), list.cend(), [](const auto &a, const auto &b) { return a.name < b.name; }));
    EXPECT_EQ(log.count(QStringLiteral("WiFi print discovery: TXT for Alpha._ipp._tcp.local = rp=printers/a\nPDL=Application/PDF")), 1);
    EXPECT_EQ(log.count(QStringLiteral("WiFi print discovery: found Alpha at ipp://192.0.2.10:8631/printers/a")), 1);
    EXPECT_TRUE(errors.isEmpty());
    // Destroying the discovery writes the closing log line, which counts the six printers kept and
    // not the seven resolutions.
    discovery.reset();
    EXPECT_EQ(log.lines.last(), QStringLiteral("WiFi print discovery: stopped (found 6)"));
}

TEST_F(PrinterDiscoveryOnLoopback, AnInstanceWithoutAnAddressIsSkippedAndNothingIsPublishedForIt)
{
    AdvertisedPrinter silent = printer("Silent", "silent.local", "192.0.2.40");
    // The SRV question is still answered, so the lookup gets as far as the address and stalls
    // there.
    silent.answersAddress = false;
    responder->advertise(silent);
    auto discovery = discover();
    // The browse (20 s), the SRV answer and then the A lookup (5 s) that nobody answers.
    ASSERT_TRUE(test::waitUntil([&] { return responder->questionsSeen() >= 4; }));
    // One jump of 20 s covers both the 5 s address lookup and the whole browse.
    clock.advance(milliseconds(20000));
    EXPECT_TRUE(published.isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("WiFi print discovery: found")), 0);
    EXPECT_EQ(log.count(QStringLiteral("WiFi print discovery: resolving")), 0) << "no answer is no failure";
}

TEST_F(PrinterDiscoveryOnLoopback, TheSearchSaysWhenItIsOver)
{
    struct Case
    {
        const char *what;
        QList<AdvertisedPrinter> printers;
        int questions; // asked before the browse's time runs out
        int published;
    };
    AdvertisedPrinter silent = printer("Silent", "silent.local", "192.0.2.40");
    silent.answersAddress = false;
    // The question count rises with how far a lookup gets: 2 with nothing to resolve, 4 when the
    // address stays unanswered, 5 for a printer that resolves fully.
    const Case table[] = {
        {"no printer on the network", {}, 2, 0},
        {"a printer that never gives its address", {silent}, 4, 0},
        {"a printer that resolves", {printer("Office", "office.local", "192.0.2.20", 631, {"rp=ipp/print"})}, 5, 1},
    };
    for (const Case &row : table) {
        // A new responder for each row starts the question count again and drops the printers of
        // the row before.
        responder = MdnsResponder::onLoopback();
        for (const AdvertisedPrinter &advertised : row.printers)
            responder->advertise(advertised);
        published.clear();
        auto discovery = discover();
        QSignalSpy finished(discovery.get(), &PrinterDiscovery::finished);
        // Waits until the row has gone as far as it can without time passing, so that the advance
        // below meets the timers already set.
        ASSERT_TRUE(test::waitUntil([&] {
            return responder->questionsSeen() >= row.questions && published.size() == row.published;
        })) << row.what;
        // 19999 ms and then 1 ms pin the end to exactly 20 s. The silent printer's 5 s lookup is
        // over by then, and it must not end the search early.
        clock.advance(milliseconds(19999));
        EXPECT_EQ(finished.size(), 0) << row.what << ": the browse still runs";
        clock.advance(milliseconds(1));
        ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 1; })) << row.what;
        EXPECT_EQ(published.size(), row.published) << row.what;
        EXPECT_TRUE(errors.isEmpty()) << row.what;
    }
}

TEST_F(PrinterDiscoveryOnLoopback, ASocketThatCannotBindEndsInOneError)
{
    PrinterDiscoveryOptions options;
    options.interfaces = [] { return QList<QNetworkInterface>(); };
    // A loopback group keeps the empty interface list from being the cause of the failure; with
    // the real group that list gives a different error, as the next test shows.
    options.endpoint.group = QHostAddress::LocalHost;
    // The factory hands back a socket that was not bound, which is how the failure is staged.
    options.socketFactory = [](QHostAddress, quint16, bool, bool, int) { return std::make_unique<QUdpSocket>(); };
    PrinterDiscovery discovery(clock, log, options);
    QSignalSpy failed(&discovery, &PrinterDiscovery::failed);
    discovery.start();
    // Checked straight after start() without waiting, so the signal has to be emitted during the
    // call, and just once.
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(log.count(QStringLiteral("WiFi print discovery: mdns.start() failed: StateError: This computer's network could not be searched for printers. (Could not open the multicast DNS socket")), 1);
}

TEST_F(PrinterDiscoveryOnLoopback, NoInterfaceToJoinEndsInOneError)
{
    PrinterDiscoveryOptions options; // the real mDNS group, but no interface allowed
    options.interfaces = [] { return QList<QNetworkInterface>(); };
    PrinterDiscovery discovery(clock, log, options);
    QStringList failed;
    QObject::connect(&discovery, &PrinterDiscovery::failed, &discovery,
                     [&failed](const ErrorInfo &error) { failed << error.rawText; });
    discovery.start();
    // Here too the error must arrive before start() returns. Its text names the missing network,
    // unlike the socket error above.
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first(), QStringLiteral("This computer has no network to search for printers on."));
}

} // namespace
} // namespace pq
