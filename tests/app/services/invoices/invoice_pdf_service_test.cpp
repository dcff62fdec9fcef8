// Invoice PDFs checked with the tools a reader would use: poppler (page count, text, links,
// images, renders), qpdf (structure) and zbarimg (the QR code).
#include "base/exceptions.h"
#include "core/invoice_arithmetic.h"
#include "money_rounding_cases.h"
#include "recording_log.h"
#include "services/invoices/invoice_pdf_service.h"
#include "wait_for.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace pq::test {
namespace {

const QColor accent(0x19, 0x76, 0xD2);

struct Tool
{
    int exitCode = -1;
    QString out;
};

Tool runTool(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

QByteArray pngOf(const QSize &size, const QColor &color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class InvoicePdfServiceTest : public ::testing::Test
{
protected:
    RecordingLog log;
    InvoicePdfService service{log};
    QTemporaryDir dir;
    int files = 0;

    static InvoicePdfRequest invoice(InvoiceTemplate kind)
    {
        InvoicePdfRequest r;
        InvoiceStyle style;
        r.applyStyle(style, accent);
        r.businessNumberLabel = QStringLiteral("ABN");
        r.currencySymbol = QStringLiteral("$");
        r.clientName = QStringLiteral("Zoë Müller");
        r.clientAddress = QStringLiteral("1 Main St\nDarwin NT 0800");
        r.clientEmail = QStringLiteral("zoe@example.com");
        r.clientBusinessNumber = QStringLiteral("98 765");
        r.number = QStringLiteral("INV-0007");
        r.issueDate = QDate(2024, 3, 5).startOfDay();
        r.lineItems = {{QStringLiteral("Labour"), 2, QStringLiteral("hours"), 10, 2},
                       {QStringLiteral("Pipe fittings"), 2.5, QString(), 10, 2},
                       {QStringLiteral("Call-out"), 1, QString(), 20, 0}};
        r.discount = 5;
        r.notes = QStringLiteral("Thank you for your business.");
        r.paymentInstructions = QStringLiteral("BSB 123-456, account 7890");
        r.paypalMeUsername = QStringLiteral("@jane");
        r.settings.businessName = QStringLiteral("Acme Plumbing");
        r.settings.businessNumber = QStringLiteral("12 345 678");
        r.settings.addressLine1 = QStringLiteral("9 Pipe Rd");
        r.settings.city = QStringLiteral("Perth");
        r.settings.email = QStringLiteral("hello@acme.test");
        r.showTax = true;
        r.taxName = QStringLiteral("GST");
        r.templateKind = kind;
        return r;
    }

    QString write(const InvoicePdfRequest &request)
    {
        const QByteArray bytes = test::waitFor(service.build(request));
        const QString path = dir.filePath(QStringLiteral("doc%1.pdf").arg(++files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QString text(const QString &pdf) { return runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).out; }
    QStringList urls(const QString &pdf)
    {
        QStringList found;
        static const QRegularExpression uri(QStringLiteral(R"(Annotation\s+(\S+))"));
        for (auto it = uri.globalMatch(runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-url"), pdf}).out); it.hasNext();)
            found << it.next().captured(1);
        return found;
    }
    // The page rendered at 72 dpi: one pixel per point.
    QImage render(const QString &pdf, const QString &keepAs = {})
    {
        const QString base = dir.filePath(QStringLiteral("page%1").arg(++files));
        runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("72"),
                                             QStringLiteral("-singlefile"), pdf, base});
        QImage image(base + QStringLiteral(".png"));
        if (!keepAs.isEmpty()) {
            QDir().mkpath(QStringLiteral(PLUMQUILL_BINARY_DIR "/screenshots"));
            runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("150"),
                                                 QStringLiteral("-singlefile"), pdf,
                                                 QStringLiteral(PLUMQUILL_BINARY_DIR "/screenshots/") + keepAs});
        }
        return image;
    }
    static int reddishPixels(const QImage &image)
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += c.red() > c.green() + 60 && c.red() > c.blue() + 60 ? 1 : 0;
            }
        }
        return count;
    }
    // Runs of rows (top y and height) whose pixel at x has exactly the colour.
    static QList<std::pair<int, int>> runsOf(const QImage &image, int x, const QColor &color)
    {
        QList<std::pair<int, int>> runs;
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixelColor(x, y).rgb() != color.rgb())
                continue;
            if (!runs.isEmpty() && runs.last().first + runs.last().second == y)
                ++runs.last().second;
            else
                runs.append({y, 1});
        }
        return runs;
    }
};

const std::vector<std::pair<InvoiceTemplate, const char *>> templates{{InvoiceTemplate::classic, "classic"},
                                                                      {InvoiceTemplate::modern, "modern"},
                                                                      {InvoiceTemplate::minimal, "minimal"},
                                                                      {InvoiceTemplate::bold, "bold"}};

TEST_F(InvoicePdfServiceTest, EveryTemplateDrawsOneCheckedPageWithItsTextsAndPaymentLink)
{
    const DocumentTotals totals = documentTotals(invoice(InvoiceTemplate::classic).lineItems, true, false, 5);
    const QString link = *buildPaypalMeLink(QStringLiteral("jane"), totals.total);
    for (const auto &[kind, name] : templates) {
        SCOPED_TRACE(name);
        const QString pdf = write(invoice(kind));
        EXPECT_TRUE(runTool(QStringLiteral("pdfinfo"), {pdf}).out.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
        const Tool check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
        EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
        const QString words = text(pdf);
        for (const char *expected : {"Acme Plumbing", "INV-0007", "05/03/2024", "Zoë Müller", "Labour", "2 hours", "2.50",
                                     "$25.00", "Discount", "-$5.00", "Subtotal after discount", "GST", "$60.00",
                                     "ABN: 98 765", "zoe@example.com", "PAYMENT DETAILS", "BSB 123-456",
                                     "Thank you for your business.", "Pay now via PayPal"})
            EXPECT_TRUE(words.contains(QString::fromUtf8(expected))) << expected << "\n" << words.toStdString();
        EXPECT_TRUE(words.contains(formatMoney(totals.total))) << "the total";
        EXPECT_TRUE(words.contains(QStringLiteral("Tax Invoice"), Qt::CaseInsensitive));
        EXPECT_FALSE(words.contains(QStringLiteral("PAID")));
        EXPECT_EQ(urls(pdf), QStringList{link});
        render(pdf, QStringLiteral("invoice_") + QString::fromLatin1(name));
        const QString png = QStringLiteral(PLUMQUILL_BINARY_DIR "/screenshots/invoice_") + QString::fromLatin1(name) + QStringLiteral(".png");
        EXPECT_EQ(runTool(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), png}).out.split(u'\n').value(0), link);
    }
}

TEST_F(InvoicePdfServiceTest, MoneyTextsRoundHalfCentsLikeTheRowsAndTheLink)
{
    // One line per amount, at quantity 1: its unit price and its amount both print the amount.
    // A page holds a few such lines, so the amounts go on several documents.
    QList<const test::MoneyRoundingCase *> amounts;
    // (Amounts of a width a line's money cell holds on one text line.)
    for (const test::MoneyRoundingCase &c : test::moneyRoundingCases())
        if (c.amount >= 0 && c.amount < 1e6)
            amounts << &c;
    for (qsizetype first = 0; first < amounts.size(); first += 5) {
        InvoicePdfRequest request = invoice(InvoiceTemplate::classic);
        request.lineItems.clear();
        request.discount = 0;
        request.showTax = false;
        request.paypalMeUsername.clear();
        const QList<const test::MoneyRoundingCase *> printed = amounts.mid(first, 5);
        for (qsizetype i = 0; i < printed.size(); ++i)
            request.lineItems.append({QStringLiteral("Case %1").arg(i + 10), 1, QString(), printed[i]->amount, 0});
        const QString pdf = write(request);
        const QStringList rows = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
                                     .out.split(u'\n');
        for (qsizetype i = 0; i < printed.size(); ++i) {
            const QString description = QStringLiteral("Case %1 ").arg(i + 10);
            const auto row = std::find_if(rows.begin(), rows.end(), [&](const QString &r) { return r.contains(description); });
            ASSERT_NE(row, rows.end()) << printed[i]->what;
            const QString money = QStringLiteral("$") + QString::fromLatin1(printed[i]->text);
            EXPECT_EQ(row->count(money), 2) << printed[i]->what << ": " << row->toStdString();
        }
    }

    // The total and the link of 1.5 hours at 36.37 (54.554999… as a double).
    InvoicePdfRequest hours = invoice(InvoiceTemplate::classic);
    hours.lineItems = {{QStringLiteral("Labour"), 1.5, QStringLiteral("hours"), 36.37, 0}};
    hours.discount = 0;
    hours.showTax = false;
    hours.paypalMeUsername = QStringLiteral("jane");
    const QString hoursPdf = write(hours);
    EXPECT_TRUE(text(hoursPdf).contains(QStringLiteral("$54.56")));
    EXPECT_FALSE(text(hoursPdf).contains(QStringLiteral("54.55")));
    EXPECT_EQ(urls(hoursPdf), QStringList{paymentLinkBase() + QStringLiteral("jane/54.56")});
}

TEST_F(InvoicePdfServiceTest, QuotesCarryNoLinkAndReceiptsAreStampedPaid)
{
    for (const auto &[kind, name] : templates) {
        SCOPED_TRACE(name);
        InvoicePdfRequest quote = invoice(kind);
        quote.titleOverride = QStringLiteral("Quote");
        quote.paypalMeUsername.clear();
        const QString quotePdf = write(quote);
        EXPECT_TRUE(urls(quotePdf).isEmpty());
        EXPECT_FALSE(text(quotePdf).contains(QStringLiteral("Pay now")));

        InvoicePdfRequest receipt = invoice(kind);
        receipt.titleOverride = QStringLiteral("Tax Invoice");
        receipt.paidInFull = true;
        receipt.paypalMeUsername.clear();
        receipt.paymentInstructions.clear();
        receipt.subtotalOverride = 50;
        receipt.taxOverride = 5;
        receipt.discount = 0;
        const QString receiptPdf = write(receipt);
        EXPECT_TRUE(text(receiptPdf).contains(QStringLiteral("$55.00")));
        // The stamp is drawn rotated and translucent over the content: look for its red.
        EXPECT_GT(reddishPixels(render(receiptPdf, QStringLiteral("receipt_") + QString::fromLatin1(name))), 2000);
        EXPECT_EQ(reddishPixels(render(quotePdf)), 0);
    }
}

TEST_F(InvoicePdfServiceTest, LogoBoxHeightFollowsTheTemplateAndScale)
{
    const std::vector<std::pair<InvoiceTemplate, double>> heights{
        {InvoiceTemplate::classic, 66}, {InvoiceTemplate::modern, 54}, {InvoiceTemplate::minimal, 60}, {InvoiceTemplate::bold, 60}};
    for (const auto &[kind, height] : heights) {
        for (InvoiceLogoPosition position : {InvoiceLogoPosition::left, InvoiceLogoPosition::center, InvoiceLogoPosition::right}) {
            InvoicePdfRequest r = invoice(kind);
            r.logoBytes = pngOf(QSize(120, 60), QColor(0x20, 0x80, 0x20));
            r.logoScale = 1.5;
            r.logoPosition = position;
            const QString pdf = write(r);
            // "page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio"
            const QStringList lines = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).out.split(u'\n');
            const QStringList image = lines.value(2).simplified().split(u' ');
            ASSERT_GE(image.size(), 14) << lines.join(u'\n').toStdString();
            EXPECT_EQ(image[4].toInt(), 60);
            EXPECT_NEAR(60.0 * 72.0 / image[13].toDouble(), height, 0.6) << int(kind) << "," << int(position);
        }
    }
    if (HasFailure())
        return;
    InvoicePdfRequest centred = invoice(InvoiceTemplate::modern);
    centred.logoBytes = pngOf(QSize(120, 60), QColor(0x20, 0x80, 0x20));
    centred.logoPosition = InvoiceLogoPosition::center;
    render(write(centred), QStringLiteral("invoice_modern_logo"));
}

TEST_F(InvoicePdfServiceTest, AnUnreadableLogoLeavesItOutAndSaysSo)
{
    InvoicePdfRequest r = invoice(InvoiceTemplate::classic);
    r.logoBytes = QByteArray("not an image");
    const QString pdf = write(r);
    EXPECT_EQ(runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).out.split(u'\n', Qt::SkipEmptyParts).size(), 2);
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines.first().startsWith(QStringLiteral("Invoice PDF: the logo is not a readable image")));
}

TEST_F(InvoicePdfServiceTest, TintBandsAndBarsSitWhereTheTemplatesPutThem)
{
    const QColor tint(0xDD, 0xEA, 0xF8); // the accent moved 85 % toward white
    const int inDescription = 150;       // right of the short descriptions, inside the first column

    const QImage bold = render(write(invoice(InvoiceTemplate::bold)));
    EXPECT_EQ(runsOf(bold, inDescription, QColor(0xF5, 0xF5, 0xF5)).size(), 1) << "only the second of three line rows";
    EXPECT_EQ(runsOf(bold, inDescription, tint).size(), 1) << "the table header";
    EXPECT_EQ(bold.pixelColor(5, 400).rgb(), accent.rgb()) << "the bar along the left edge";
    EXPECT_EQ(bold.pixelColor(5, 20).rgb(), QColor(Qt::white).rgb()) << "the bar stops at the top margin";

    const QImage modern = render(write(invoice(InvoiceTemplate::modern)));
    EXPECT_EQ(modern.pixelColor(3, 3).rgb(), accent.rgb()) << "the band starts at the page corner";
    EXPECT_EQ(runsOf(modern, inDescription, tint).size(), 1) << "the table header";
    EXPECT_EQ(runsOf(modern, 400, tint).size(), 2) << "the table header and the total box";
    EXPECT_TRUE(runsOf(modern, inDescription, QColor(0xF5, 0xF5, 0xF5)).isEmpty());

    for (InvoiceTemplate plain : {InvoiceTemplate::classic, InvoiceTemplate::minimal}) {
        const QImage page = render(write(invoice(plain)));
        EXPECT_TRUE(runsOf(page, inDescription, tint).isEmpty());
        EXPECT_TRUE(runsOf(page, inDescription, QColor(0xF5, 0xF5, 0xF5)).isEmpty());
        EXPECT_EQ(page.pixelColor(3, 3).rgb(), QColor(Qt::white).rgb());
    }
}

TEST_F(InvoicePdfServiceTest, RowsAndLinesFollowTheDocumentsValues)
{
    InvoicePdfRequest plain = invoice(InvoiceTemplate::classic);
    plain.showTax = false;
    plain.discount = 0;
    plain.businessNumberLabel.clear();
    plain.notes = QStringLiteral("   ");
    plain.paymentInstructions.clear();
    plain.paypalMeUsername = QStringLiteral("@");
    const QString words = text(write(plain));
    for (const char *absent : {"Subtotal", "Discount", "GST", "PAYMENT DETAILS", "Pay now", "12 345 678"})
        EXPECT_FALSE(words.contains(QString::fromLatin1(absent))) << absent;
    EXPECT_TRUE(words.contains(QStringLiteral("Business number: 98 765")));
    EXPECT_TRUE(words.contains(QStringLiteral("$65.00")));

    InvoicePdfRequest discounted = plain;
    discounted.discount = 10;
    const QString withDiscount = text(write(discounted));
    EXPECT_TRUE(withDiscount.contains(QStringLiteral("Discount")));
    EXPECT_FALSE(withDiscount.contains(QStringLiteral("Subtotal after discount")));
    EXPECT_TRUE(withDiscount.contains(QStringLiteral("$55.00")));
}

TEST_F(InvoicePdfServiceTest, ContentBeyondOnePageIsRefusedNotClipped)
{
    for (const auto &[kind, name] : templates) {
        InvoicePdfRequest r = invoice(kind);
        r.lineItems = QList<InvoiceLineItem>(40, {QStringLiteral("Part"), 1, QString(), 1, 0});
        try {
            test::waitFor(service.build(r));
            ADD_FAILURE() << name << ": built";
        } catch (const StateError &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Too many lines for one page")) << name;
        }
    }
}

} // namespace
} // namespace pq::test
