// "Print Directly Over WiFi" in the real shell: printers found by discovery (a responder on
// loopback, or real multicast inside a private network namespace), a tap prints to a real IPP
// printer and closes the screen with true; the manual address prints too; a port no socket can
// reach is refused at its field.
#include "gui_fixture.h"
#include "screen_checks.h"

#include "app/services/printing/print_test_pdf.h"
#include "fakes/fake_printer.h"
#include "fakes/ipp_test_printer.h"
#include "fakes/mdns_responder.h"
#include "features/printing/wifi_print_session.h"
#include "network_namespace.h"
#include "recording_log.h"
#include "services/app_environment.h"
#include "services/printing/printing_providers.h"

namespace pq::test {
namespace {

// Runs the print screen and stores its answer. The outer optional is empty while the screen is
// open; the inner one is the answer itself, empty when the user left without printing. The
// parameters are taken by value so that they live in the coroutine for as long as it is suspended.
QCoro::Task<> printInto(ScreenContext context, QByteArray pdf, std::shared_ptr<std::optional<std::optional<bool>>> result)
{
    QString jobName = QStringLiteral("Invoice 7.pdf");
    const std::optional<bool> answer = co_await wifiPrintSession().printDocument(context, std::move(pdf), jobName);
    // emplace fills the outer optional even when the answer is empty, so has_value on it means
    // "the screen has closed", whatever the outcome.
    result->emplace(answer);
}

// Holds the shell, a responder that plays the printer's announcement, and a provider container
// that points discovery at it. The order of calls is startShell, then advertise where a printer
// should be found, then open.
class WifiPrintScreenGui : public testing::Test
{
protected:
    // The screen goes before the container its controller reads.
    void TearDown() override { shell.close(); }

    // multicast: real mDNS on the namespace's eth7; else a responder on loopback.
    void startShell(bool multicast)
    {
        ASSERT_TRUE(shell.start());
        shell.resize(800, 700);
        PrinterDiscoveryOptions options;
        if (multicast) {
            responder = fake::MdnsResponder::onMulticast(QNetworkInterface::interfaceFromName(QStringLiteral("eth7")));
        } else {
            // The loopback responder supplies its own discovery options, so the search goes to it
            // and not to the network. With multicast the default options stay.
            responder = fake::MdnsResponder::onLoopback();
            if (responder)
                options = responder->loopbackDiscoveryOptions();
        }
        // Either way of starting the responder may give null; this stops before the container is
        // built with options that lead nowhere.
        ASSERT_TRUE(responder);
        auto env = std::make_shared<AppEnvironment>();
        // The environment keeps plain pointers to the shell's clock and the log. Both are declared
        // before the container, so they are destroyed after it.
        env->clock = &shell.clock;
        env->log = &log;
        container = std::make_unique<ProviderContainer>(
            ProviderContainer::RetryRule{}, shell.clock,
            std::vector<Override>{appEnvironmentProvider.overrideWithValue(AppEnvironmentPtr(env)),
                                  printerDiscoveryOptionsProvider.overrideWithValue(options)});
    }
    // Needs startShell first, which creates the responder. The name becomes a full service
    // instance: "Desk" is announced as "Desk._ipp._tcp.local".
    void advertise(const QString &name, quint16 port, QList<QByteArray> txt)
    {
        fake::AdvertisedPrinter printer;
        printer.instance = name + QStringLiteral("._ipp._tcp.local");
        printer.host = QStringLiteral("printer.local");
        printer.address = QHostAddress::LocalHost;
        printer.port = port;
        printer.txt = std::move(txt);
        responder->advertise(printer);
    }
    void open()
    {
        // A new result for each opening, so an answer from an earlier screen cannot be taken for
        // this one's.
        result = std::make_shared<std::optional<std::optional<bool>>>();
        ScreenContext context{*container, shell.messages(), shell.router(), false};
        // Runs on its own, because the screen's answer comes only after the test has acted on it;
        // the test watches result instead.
        runDetached(printInto(context, pdf, result));
        ASSERT_TRUE(shell.waitForVisible(QStringLiteral("wifiPrintScreen")));
    }
    void typeInto(const QString &field, const QString &text)
    {
        QQuickItem *item = shell.find(field);
        ASSERT_TRUE(item);
        shell.reveal(item);
        shell.click(item);
        // Selecting everything first makes the typed text replace what the field holds, so the
        // port can be typed again in the same test.
        QTest::keySequence(shell.window, QKeySequence::SelectAll);
        shell.typeText(text);
    }
    // Every text of the state on screen whole and inside the window, at the size the test runs
    // at and at the narrowest window the app allows; the window gets its size back after.
    void expectWholeAtBothWidths(const QString &state)
    {
        const QSize normal = shell.window->size();
        ASSERT_TRUE(shell.nextFrameDrawn());
        EXPECT_TRUE(shell.textsOutOfBounds().isEmpty()) << state.toStdString() << ":\n"
                                                        << shell.textsOutOfBounds().join(QLatin1Char('\n')).toStdString();
        // Makes sure the window really sets a minimum width; with 0 the narrow check below would
        // mean nothing.
        ASSERT_GE(shell.window->minimumWidth(), 300);
        shell.resize(shell.window->minimumWidth(), 640);
        ASSERT_TRUE(shell.nextFrameDrawn());
        shell.screenshot(QStringLiteral("narrow_") + state);
        EXPECT_TRUE(shell.textsOutOfBounds().isEmpty()) << "narrow " << state.toStdString() << ":\n"
                                                        << shell.textsOutOfBounds().join(QLatin1Char('\n')).toStdString();
        // Later steps click by position and expect the normal layout, so the size is restored and
        // a frame drawn before returning.
        shell.resize(normal.width(), normal.height());
        ASSERT_TRUE(shell.nextFrameDrawn());
    }
    // Shared by the loopback and multicast tests. Its ASSERT and GTEST_SKIP return from this
    // method alone, so it is the last call in both tests.
    void tapAFoundPrinterPrintsAndCloses()
    {
        QString whyNot;
        auto printer = IppTestPrinter::start({}, &whyNot);
        if (!printer)
            GTEST_SKIP() << whyNot.toStdString();
        // The advertised formats in pdl are URF and JPEG, without PDF, which leads to the "may not
        // support PDF" subtitle. The tags in the name check that it is shown as plain text, not as
        // markup.
        advertise(QStringLiteral("Front Desk <b>Laser</b>"), printer->port(), {"rp=ipp/print", "pdl=image/urf,image/jpeg"});
        open();
        // Discovery may answer before this line runs, so either the search indicator or the first
        // card is accepted.
        EXPECT_TRUE(shell.find(QStringLiteral("searchingIndicator"))->isVisible() || shell.find(QStringLiteral("printerCard0")));
        ASSERT_TRUE(shell.waitForVisible(QStringLiteral("printerCard0")));
        EXPECT_FALSE(shell.find(QStringLiteral("searchingIndicator"))->isVisible());
        EXPECT_TRUE(shell.showsText(QStringLiteral("printerName"), QStringLiteral("Front Desk <b>Laser</b>")));
        EXPECT_TRUE(shell.showsText(QStringLiteral("printerSubtitle"),
                                    QStringLiteral("127.0.0.1:%1 — may not support PDF").arg(printer->port())));
        shell.screenshot(QStringLiteral("wifi-print-discovery"));
        expectWholeAtBothWidths(QStringLiteral("wifi-print-discovery"));
        // Held down, the card keeps its texts readable; let go on it, the tap prints.
        QQuickItem *card = shell.find(QStringLiteral("printerCard0"));
        // Worked out anew at each use, because the width checks between press and release resize
        // the window and may move the card.
        const auto middle = [&] { return sceneRect(card).center().toPoint(); };
        // Press and release are sent separately, to look at the card while it is held down.
        QTest::mousePress(shell.window, Qt::LeftButton, Qt::NoModifier, middle());
        ASSERT_TRUE(waitUntil([&] { return card->property("down").toBool(); }));
        expectTextsFitAtBothWidths(shell, QStringLiteral("wifi-print-pressed"));
        // Checks that the resizing did not cancel the press; otherwise the release below would not
        // count as a tap.
        EXPECT_TRUE(card->property("down").toBool());
        QTest::mouseRelease(shell.window, Qt::LeftButton, Qt::NoModifier, middle());
        // Allows up to 30 seconds, since this is a whole job sent to a running printer.
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); }, std::chrono::seconds(30)));
        EXPECT_EQ(**result, std::optional<bool>(true));
        ASSERT_TRUE(waitUntil([&] { return printer->spooledFiles().size() == 1; }));
        // The spooled bytes must equal the PDF exactly: the document reaches the printer
        // unconverted, despite the formats it advertised.
        EXPECT_EQ(printer->readSpooled(printer->spooledFiles().first()), pdf);
        EXPECT_TRUE(shell.qmlWarnings.isEmpty()) << shell.warnings();
    }

    ShellWindow shell;
    RecordingLog log;
    // Declared before the container, so it is destroyed after it and outlives what the container
    // holds.
    std::unique_ptr<fake::MdnsResponder> responder;
    std::unique_ptr<ProviderContainer> container;
    QByteArray pdf = printTestPdf(1);
    std::shared_ptr<std::optional<std::optional<bool>>> result;
};

TEST_F(WifiPrintScreenGui, TappingAFoundPrinterPrintsAndClosesWithTrue)
{
    shell.state.setSignedOut();
    startShell(false);
    tapAFoundPrinterPrintsAndCloses();
}

TEST_F(WifiPrintScreenGui, ManualAddressPrintsAndAnUnreachablePortIsRefusedAtItsField)
{
    shell.state.setSignedOut();
    startShell(false);
    fake::FakePrinter printer;
    // Nothing is advertised in this test, so the printer can be reached through the manual address
    // alone.
    open();
    // The section may lie below the visible part, so it is scrolled into view before the click,
    // which needs a point on screen.
    shell.reveal(shell.find(QStringLiteral("manualSectionHeader")));
    shell.click(QStringLiteral("manualSectionHeader"));
    ASSERT_TRUE(shell.waitForVisible(QStringLiteral("addressField")));
    typeInto(QStringLiteral("addressField"), QStringLiteral("127.0.0.1"));
    // One of the numbers that fit no port: 70000 is above the limit of 65535.
    typeInto(QStringLiteral("portField"), QStringLiteral("70000"));
    shell.screenshot(QStringLiteral("wifi-print-manual"));
    expectWholeAtBothWidths(QStringLiteral("wifi-print-manual"));
    shell.reveal(shell.find(QStringLiteral("manualPrintButton")));
    shell.click(QStringLiteral("manualPrintButton"));
    // A port no socket can reach is refused at the field, before anything is sent.
    ASSERT_TRUE(shell.waitForVisible(QStringLiteral("portError")));
    EXPECT_TRUE(shell.showsText(QStringLiteral("portError"), QStringLiteral("The port is a number from 1 to 65535 (usually 631).")));
    EXPECT_FALSE(shell.find(QStringLiteral("printingView"))->isVisible());
    EXPECT_FALSE(shell.find(QStringLiteral("printErrorText"))->isVisible());
    // The fake printer saw no request at all, so the refusal came from checking the field and not
    // from a failed connection.
    EXPECT_TRUE(printer.requests().isEmpty());
    shell.screenshot(QStringLiteral("wifi-print-error"));
    expectWholeAtBothWidths(QStringLiteral("wifi-print-error"));

    // A printer that takes the job and stays silent keeps the printing view up.
    printer.setHandler([](const fake::IppRequestSeen &request, int) {
        // In IPP, 0x000B is Get-Printer-Attributes. That question is answered and anything else is
        // left without a reply, so the job hangs after it was sent.
        return request.operation == 0x000B ? fake::FakePrinter::answer({}, request) : fake::FakeResponse::noAnswer();
    });
    typeInto(QStringLiteral("portField"), QString::number(printer.port()));
    shell.reveal(shell.find(QStringLiteral("manualPrintButton")));
    shell.click(QStringLiteral("manualPrintButton"));
    ASSERT_TRUE(shell.waitForVisible(QStringLiteral("printingView")));
    // Two requests: the attributes question that was answered, and the one after it that gets no
    // reply.
    ASSERT_TRUE(waitUntil([&] { return printer.requests().size() == 2; }));
    EXPECT_TRUE(shell.showsText(QStringLiteral("statusText"), QStringLiteral("Sending to 127.0.0.1…")));
    EXPECT_TRUE(shell.showsText(QStringLiteral("connectionText"), QStringLiteral("Over ipp (not encrypted)")));
    shell.screenshot(QStringLiteral("wifi-print-printing"));
    expectWholeAtBothWidths(QStringLiteral("wifi-print-printing"));
    shell.click(QStringLiteral("backButton"));
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    // Leaving with Back closes the screen without an answer: the outer optional is set and the
    // inner one is empty, unlike the true of a finished print.
    EXPECT_EQ(**result, std::nullopt);

    // And a printer that answers prints.
    printer.setHandler([](const fake::IppRequestSeen &request, int) { return fake::FakePrinter::answer({}, request); });
    // The screen was closed by Back, so it is opened afresh and the manual section has to be
    // unfolded and filled in again.
    open();
    shell.reveal(shell.find(QStringLiteral("manualSectionHeader")));
    shell.click(QStringLiteral("manualSectionHeader"));
    ASSERT_TRUE(shell.waitForVisible(QStringLiteral("addressField")));
    typeInto(QStringLiteral("addressField"), QStringLiteral("127.0.0.1"));
    typeInto(QStringLiteral("portField"), QString::number(printer.port()));
    shell.reveal(shell.find(QStringLiteral("manualPrintButton")));
    shell.click(QStringLiteral("manualPrintButton"));
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, std::optional<bool>(true));
    // 0x0002 is IPP's Print-Job, so the last thing the printer received was the document itself.
    EXPECT_EQ(printer.operations().last(), 0x0002);
    EXPECT_TRUE(shell.qmlWarnings.isEmpty()) << shell.warnings();
}

using MulticastInNetworkNamespace = WifiPrintScreenGui;

TEST_F(MulticastInNetworkNamespace, ThePrinterAnsweringOnEth7AppearsAndATapPrints)
{
    // Comes first, because startShell(true) looks up the interface eth7, which belongs to the
    // private namespace.
    PQ_REQUIRE_PRIVATE_NETWORK_NAMESPACE();
    shell.state.setSignedOut();
    startShell(true);
    tapAFoundPrinterPrintsAndCloses();
}

} // namespace
} // namespace pq::test
