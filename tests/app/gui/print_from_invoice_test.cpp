// Printing an invoice over the network the way a user gets there: the invoices tile, a stored
// invoice's preview, "Print", "Print directly over WiFi". A search that finds nothing ends and
// offers the address; the address fields take what they should and say what is wrong; a
// printer's refusal reads in words; and a printer whose answer is lost after it took the job
// ends up holding the invoice once.
#include "cloud_shell_fixture.h"
#include "screen_checks.h"

#include "app/services/printing/print_test_pdf.h"
#include "fakes/fake_printer.h"
#include "fakes/ipp_answer_relay.h"
#include "fakes/ipp_test_printer.h"
#include "fakes/mdns_responder.h"
#include "features/printing/wifi_print_controller.h"
#include "services/cashbook/invoice_tracking_service.h"
#include "services/printing/printing_providers.h"

namespace pq::test {
namespace {

class PrintFromInvoiceGui : public CloudShellFixture
{
protected:
    // The invoice's print screen, reached from the home screen, with discovery aimed at a
    // responder on loopback that knows no printer.
    void openPrintScreen()
    {
        responder = fake::MdnsResponder::onLoopback();
        ASSERT_TRUE(responder);
        PrinterDiscoveryOptions options = responder->loopbackDiscoveryOptions();

        seedProject();
        InvoiceTrackingService tracking(sheetsService, clock, log);
        pq::test::waitFor(tracking.ensureTab(project.spreadsheetId));
        InvoiceRecord record;
        record.id = QStringLiteral("a");
        record.kind = InvoiceRecordKind::invoice;
        record.number = QStringLiteral("INV-0007");
        record.clientName = QStringLiteral("Acme Fencing");
        record.issueDate = QDateTime(QDate(2025, 3, 1), QTime(0, 0));
        record.dueDate = QDateTime(QDate(2025, 3, 15), QTime(0, 0));
        record.subtotal = 100;
        record.total = 100;
        record.createdAt = record.issueDate;
        record.processedFileId = drive->addFile(QStringLiteral("INV-0007.pdf"),
                                                *project.subfolderId(WorkspaceFolders::invoicesToBeProcessed),
                                                QStringLiteral("application/pdf"), pdf);
        pq::test::waitFor(tracking.addRecord(project.spreadsheetId, record));

        goHome({printerDiscoveryOptionsProvider.overrideWithValue(options)}, true);
        resize(900, 760);
        click(QStringLiteral("invoicesTile"));
        ASSERT_TRUE(shown(QStringLiteral("card_a"), std::chrono::seconds(20)));
        click(QStringLiteral("card_a"));
        ASSERT_TRUE(shown(QStringLiteral("invoicePreviewScreen"), std::chrono::seconds(30)));
        ASSERT_TRUE(shown(QStringLiteral("page0"), std::chrono::seconds(30)));
        click(QStringLiteral("printButton"));
        ASSERT_TRUE(popupOpened(QStringLiteral("printSheet")));
        ASSERT_TRUE(shown(QStringLiteral("print_wifi")));
        click(QStringLiteral("print_wifi"));
        ASSERT_TRUE(shown(QStringLiteral("wifiPrintScreen")));
        // The print sheet's dimming takes every click until it has faded.
        ASSERT_TRUE(popupClosed(QStringLiteral("printSheet")));
    }
    // Ends the search the way time does: its 20 s browse runs out.
    void letTheSearchRunOut()
    {
        ASSERT_TRUE(waitUntil([&] {
            const std::vector<milliseconds> pending = clock.pendingDelays();
            return std::find(pending.cbegin(), pending.cend(), milliseconds(20000)) != pending.cend();
        }));
        clock.advance(milliseconds(20000));
    }
    void typeInto(const QString &field, const QString &text)
    {
        clickInForm(field);
        QTest::keySequence(window, QKeySequence::SelectAll);
        typeText(text);
    }
    void printToTypedAddress(quint16 port)
    {
        typeInto(QStringLiteral("addressField"), QStringLiteral("127.0.0.1"));
        typeInto(QStringLiteral("portField"), QString::number(port));
        clickInForm(QStringLiteral("manualPrintButton"));
    }

    QByteArray pdf = printTestPdf(1);
    std::unique_ptr<fake::MdnsResponder> responder;
};

TEST_F(PrintFromInvoiceGui, NoPrinterFoundEndsTheSearchAndTheAddressFieldsSayWhatIsWrong)
{
    openPrintScreen();
    EXPECT_TRUE(shown(QStringLiteral("searchingIndicator")));
    EXPECT_EQ(text(QStringLiteral("searchingHeading")), QStringLiteral("Searching your WiFi network for printers…"));
    letTheSearchRunOut();
    ASSERT_TRUE(waitUntil([&] { return !find(QStringLiteral("searchingIndicator"))->isVisible(); }));
    EXPECT_EQ(text(QStringLiteral("searchingHeading")), QStringLiteral("No printers found on your WiFi network"));
    EXPECT_TRUE(shown(QStringLiteral("noPrinterText")));
    // The way on is open: the address fields, each with its label.
    ASSERT_TRUE(shown(QStringLiteral("addressField")));
    EXPECT_EQ(text(QStringLiteral("addressLabel")), QStringLiteral("Printer IP address"));
    EXPECT_EQ(text(QStringLiteral("portLabel")), QStringLiteral("Port"));
    screenshot(QStringLiteral("wifi-print-nothing-found"));
    expectTextsFitAtBothWidths(*this, QStringLiteral("wifi-print-nothing-found"));

    // The port takes digits only; a missing address and a port out of range are named.
    typeInto(QStringLiteral("portField"), QStringLiteral("6a3b1c"));
    EXPECT_EQ(text(QStringLiteral("portField")), QStringLiteral("631"));
    typeInto(QStringLiteral("portField"), QStringLiteral("70000"));
    clickInForm(QStringLiteral("manualPrintButton"));
    ASSERT_TRUE(shown(QStringLiteral("portError")));
    EXPECT_EQ(text(QStringLiteral("portError")), QStringLiteral("The port is a number from 1 to 65535 (usually 631)."));
    EXPECT_EQ(text(QStringLiteral("addressError")), QStringLiteral("Enter the printer's IP address, such as 192.168.1.20."));
    EXPECT_TRUE(find(QStringLiteral("wifiPrintScreen"))->isVisible());
    screenshot(QStringLiteral("wifi-print-field-errors"));
    expectTextsFitAtBothWidths(*this, QStringLiteral("wifi-print-field-errors"));

    // A printer's refusal reads in the banners' words; the printer's own text is in the report.
    fake::FakePrinter printer;
    printer.setHandler([](const fake::IppRequestSeen &request, int) {
        return fake::FakePrinter::answer({.status = quint16(request.operation == 0x000B ? 0 : 0x040A),
                                          .statusMessage = QStringLiteral("Out of paper")},
                                         request);
    });
    printToTypedAddress(printer.port());
    ASSERT_TRUE(shown(QStringLiteral("printErrorText"), std::chrono::seconds(20)));
    EXPECT_EQ(text(QStringLiteral("printErrorText")), QStringLiteral("Couldn't print to 127.0.0.1: Something went wrong."));
    ASSERT_TRUE(shown(QStringLiteral("printErrorDetails")));
    EXPECT_TRUE(current<WifiPrintController>()->printErrorDetail().report(QStringLiteral("Print")).contains(QStringLiteral("Out of paper")));
    EXPECT_FALSE(find(QStringLiteral("portError"))->isVisible());
    screenshot(QStringLiteral("wifi-print-refused"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

TEST_F(PrintFromInvoiceGui, APrinterWhoseAnswerIsLostHoldsTheInvoiceOnce)
{
    QString whyNot;
    auto printer = IppTestPrinter::start({}, &whyNot);
    if (!printer)
        GTEST_SKIP() << whyNot.toStdString();
    fake::IppAnswerRelay relay(printer->port());
    relay.setRule([](quint16 operation, int) {
        return operation == 0x0002 ? fake::IppAnswerRelay::Answer::Drop : fake::IppAnswerRelay::Answer::Pass;
    });
    openPrintScreen();
    letTheSearchRunOut();
    ASSERT_TRUE(shown(QStringLiteral("addressField")));
    printToTypedAddress(QUrl(relay.uri()).port());
    // The printer took the job and says so when asked: the screen closes as after any print.
    ASSERT_TRUE(waitForGone(QStringLiteral("wifiPrintScreen"), std::chrono::seconds(30)));
    EXPECT_TRUE(shown(QStringLiteral("invoicePreviewScreen")));
    EXPECT_EQ(relay.answersLost(), 1);
    EXPECT_EQ(relay.operations().count(0x0002), 1);
    ASSERT_TRUE(waitUntil([&] { return !printer->spooledFiles().isEmpty(); }));
    EXPECT_EQ(printer->spooledFiles().size(), 1);
    EXPECT_EQ(printer->readSpooled(printer->spooledFiles().first()), pdf);
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

} // namespace
} // namespace pq::test
