// Invoice PDFs checked with the tools a reader would use: poppler (page count, text, links,
// images, renders), qpdf (structure) and zbarimg (the QR code).
#include "base/exceptions.h"
#include "core/invoice_arithmetic.h"
#include "core/number_text.h"
#include "money_rounding_cases.h"
#include "recording_log.h"
#include "services/invoices/invoice_pdf_service.h"
#include "wait_for.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

#include <functional>

namespace pq::test {
namespace {

// The tint bands are derived from this colour, so the expected tint below changes with it.
const QColor accent(0x19, 0x76, 0xD2);

// The exit code and printed text of one program run. The code stays -1 when the program could not
// be started or did not end in time, so a check for 0 fails then too.
struct Tool
{
    int exitCode = -1;
    QString out;
};

// Waits up to a minute and returns the standard output followed by the error output as one text. A
// program that is not installed gives the same empty result as one that hangs, so the test fails
// on its expectations and does not crash.
Tool runTool(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

// Makes a picture of one colour in memory. The buffer writes straight into bytes, which is
// declared first so that it outlives the buffer.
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

// Builds PDFs with the service, saves them in a temporary directory and examines them with outside
// programs. Most tests start from invoice, change a few fields, call write, and look at the file
// through text, urls or render.
class InvoicePdfServiceTest : public ::testing::Test
{
protected:
    RecordingLog log;
    InvoicePdfService service{log};
    QTemporaryDir dir;
    // Numbers both the documents and the rendered pages, so no two files of a test share a name.
    int files = 0;

    // The basic document of these tests. Its lines come to 20 + 25 + 20 = 65, or 60 after the
    // discount of 5; several tests look for these figures, so a change here has to be carried over
    // to them.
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

    // Builds the document and returns the path of the saved file, which is closed on return,
    // before a tool opens it. An exception from build passes through, so the tests of refusals
    // call build directly.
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
        // Takes the word that follows "Annotation" on each line that pdfinfo prints for a link.
        static const QRegularExpression uri(QStringLiteral(R"(Annotation\s+(\S+))"));
        for (auto it = uri.globalMatch(runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-url"), pdf}).out); it.hasNext();)
            found << it.next().captured(1);
        return found;
    }
    // The page rendered at 72 dpi: one pixel per point.
    QImage render(const QString &pdf, const QString &keepAs = {})
    {
        // With -singlefile the tool adds .png to the base name and no page number, so the path is
        // known beforehand.
        const QString base = dir.filePath(QStringLiteral("page%1").arg(++files));
        runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("72"),
                                             QStringLiteral("-singlefile"), pdf, base});
        QImage image(base + QStringLiteral(".png"));
        // The copy to keep is a second render at 150 dpi. The returned image stays at 72 dpi, so
        // that pixel positions remain points. The kept copy is also where the QR code is read
        // from.
        if (!keepAs.isEmpty()) {
            QDir().mkpath(QStringLiteral(PLUMQUILL_BINARY_DIR "/screenshots"));
            runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("150"),
                                                 QStringLiteral("-singlefile"), pdf,
                                                 QStringLiteral(PLUMQUILL_BINARY_DIR "/screenshots/") + keepAs});
        }
        return image;
    }
    // Counts pixels whose red exceeds both green and blue by more than 60. Greys and the blue
    // accent never pass, while a translucent red over white still can.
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
            // The colour must match exactly, so blended pixels at the edge of a band do not count
            // as part of it.
            if (image.pixelColor(x, y).rgb() != color.rgb())
                continue;
            // A run ends just before first + second, so a match on that row lengthens it. Matches
            // in rows 10, 11, 12 and 20 give (10, 3) and (20, 1).
            if (!runs.isEmpty() && runs.last().first + runs.last().second == y)
                ++runs.last().second;
            else
                runs.append({y, 1});
        }
        return runs;
    }
};

// The text names the template in failure traces and in the names of the kept screenshots.
const std::vector<std::pair<InvoiceTemplate, const char *>> templates{{InvoiceTemplate::classic, "classic"},
                                                                      {InvoiceTemplate::modern, "modern"},
                                                                      {InvoiceTemplate::minimal, "minimal"},
                                                                      {InvoiceTemplate::bold, "bold"}};

TEST_F(InvoicePdfServiceTest, EveryTemplateDrawsOneCheckedPageWithItsTextsAndPaymentLink)
{
    // The lines and the discount do not depend on the template, so one set of totals serves all
    // four.
    const DocumentTotals totals = documentTotals(invoice(InvoiceTemplate::classic).lineItems, true, false, 5);
    // Built from "jane" while the request holds "@jane": the leading sign must make no difference
    // to the link.
    const QString link = *buildPaypalMeLink(QStringLiteral("jane"), totals.total);
    for (const auto &[kind, name] : templates) {
        SCOPED_TRACE(name);
        const QString pdf = write(invoice(kind));
        EXPECT_TRUE(runTool(QStringLiteral("pdfinfo"), {pdf}).out.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
        const Tool check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
        EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
        const QString words = text(pdf);
        // The date is printed day first, 5 March as 05/03. The 2.5 fittings at 10 give $25.00, and
        // $60.00 is the 65 of the lines less the discount of 5.
        for (const char *expected : {"Acme Plumbing", "INV-0007", "05/03/2024", "Zoë Müller", "Labour", "2 hours", "2.50",
                                     "$25.00", "Discount", "-$5.00", "Subtotal after discount", "GST", "$60.00",
                                     "ABN: 98 765", "zoe@example.com", "PAYMENT DETAILS", "BSB 123-456",
                                     "Thank you for your business.", "Pay now via PayPal"})
            EXPECT_TRUE(words.contains(QString::fromUtf8(expected))) << expected << "\n" << words.toStdString();
        EXPECT_TRUE(words.contains(formatMoney(totals.total))) << "the total";
        EXPECT_TRUE(words.contains(QStringLiteral("Tax Invoice"), Qt::CaseInsensitive));
        EXPECT_FALSE(words.contains(QStringLiteral("PAID")));
        EXPECT_EQ(urls(pdf), QStringList{link});
        // Called for the kept copy, which zbarimg reads next; the returned image is not needed.
        render(pdf, QStringLiteral("invoice_") + QString::fromLatin1(name));
        const QString png = QStringLiteral(PLUMQUILL_BINARY_DIR "/screenshots/invoice_") + QString::fromLatin1(name) + QStringLiteral(".png");
        // The QR code and the clickable link have to lead to the same address. With these options
        // the program prints just the decoded text, so its first line is the link.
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
    // Five amounts per document; mid returns fewer for the last one when the number of cases is
    // not a multiple of five.
    for (qsizetype first = 0; first < amounts.size(); first += 5) {
        InvoicePdfRequest request = invoice(InvoiceTemplate::classic);
        request.lineItems.clear();
        request.discount = 0;
        request.showTax = false;
        request.paypalMeUsername.clear();
        const QList<const test::MoneyRoundingCase *> printed = amounts.mid(first, 5);
        // The numbers 10 to 14 all have two digits, and the search text below ends in a space, so
        // a description cannot be found inside another.
        for (qsizetype i = 0; i < printed.size(); ++i)
            request.lineItems.append({QStringLiteral("Case %1").arg(i + 10), 1, QString(), printed[i]->amount, 0});
        const QString pdf = write(request);
        // With -layout the cells of a table row stay on one text line, which lets both money cells
        // be counted in it.
        const QStringList rows = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
                                     .out.split(u'\n');
        for (qsizetype i = 0; i < printed.size(); ++i) {
            const QString description = QStringLiteral("Case %1 ").arg(i + 10);
            const auto row = std::find_if(rows.begin(), rows.end(), [&](const QString &r) { return r.contains(description); });
            ASSERT_NE(row, rows.end()) << printed[i]->what;
            const QString money = QStringLiteral("$") + QString::fromLatin1(printed[i]->text);
            // Two: once as the unit price and once as the amount, which are equal at quantity 1.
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
    // The exact product is 54.555, a half cent that has to go up. Rounding the double as it stands
    // would give 54.55, so that text must appear nowhere.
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
        // The overrides replace the sums of the lines: 50 + 5 gives the $55.00 looked for, whereas
        // the lines alone come to 65.
        receipt.subtotalOverride = 50;
        receipt.taxOverride = 5;
        receipt.discount = 0;
        const QString receiptPdf = write(receipt);
        EXPECT_TRUE(text(receiptPdf).contains(QStringLiteral("$55.00")));
        // The stamp is drawn rotated and translucent over the content: look for its red.
        EXPECT_GT(reddishPixels(render(receiptPdf, QStringLiteral("receipt_") + QString::fromLatin1(name))), 2000);
        // The quote serves as the control: nothing else in a template counts as reddish, so the
        // pixels found on the receipt come from the stamp.
        EXPECT_EQ(reddishPixels(render(quotePdf)), 0);
    }
}

TEST_F(InvoicePdfServiceTest, LogoBoxHeightFollowsTheTemplateAndScale)
{
    // The base heights 44, 36, 40 and 40 times the scale of 1.5. The logo's position must not
    // change them.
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
            // The listing starts with two heading lines, so index 2 is the first image.
            // Simplifying turns the padding between columns into single spaces for the split.
            const QStringList image = lines.value(2).simplified().split(u' ');
            // "object ID" fills two columns, which puts x-ppi at index 12 and y-ppi at 13; at
            // least 14 columns are needed to read both.
            ASSERT_GE(image.size(), 14) << lines.join(u'\n').toStdString();
            EXPECT_EQ(image[4].toInt(), 60);
            // Pixels times 72 over the resolution gives points. The resolution is listed as a
            // whole number: 66 points would be 65.45 ppi, shown as 65, and work back to 66.5. The
            // tolerance of 0.6 allows for that.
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
    // Just the two heading lines are left, so no image was embedded and the document was still
    // built.
    EXPECT_EQ(runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).out.split(u'\n', Qt::SkipEmptyParts).size(), 2);
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines.first().startsWith(QStringLiteral("Invoice PDF: the logo is not a readable image")));
}

TEST_F(InvoicePdfServiceTest, TintBandsAndBarsSitWhereTheTemplatesPutThem)
{
    // Each channel of the accent goes 85 % of the way to 255: 25 becomes 25 + 195.5, about 221
    // (0xDD), 118 becomes 234 (0xEA) and 210 becomes 248 (0xF8).
    const QColor tint(0xDD, 0xEA, 0xF8); // the accent moved 85 % toward white
    // A column where no text is drawn over the bands; a letter there would split one run into
    // several and upset the counts.
    const int inDescription = 150;       // right of the short descriptions, inside the first column

    const QImage bold = render(write(invoice(InvoiceTemplate::bold)));
    EXPECT_EQ(runsOf(bold, inDescription, QColor(0xF5, 0xF5, 0xF5)).size(), 1) << "only the second of three line rows";
    EXPECT_EQ(runsOf(bold, inDescription, tint).size(), 1) << "the table header";
    EXPECT_EQ(bold.pixelColor(5, 400).rgb(), accent.rgb()) << "the bar along the left edge";
    EXPECT_EQ(bold.pixelColor(5, 20).rgb(), QColor(Qt::white).rgb()) << "the bar stops at the top margin";

    const QImage modern = render(write(invoice(InvoiceTemplate::modern)));
    EXPECT_EQ(modern.pixelColor(3, 3).rgb(), accent.rgb()) << "the band starts at the page corner";
    EXPECT_EQ(runsOf(modern, inDescription, tint).size(), 1) << "the table header";
    // This column lies further right, where it crosses the total box as well as the header.
    EXPECT_EQ(runsOf(modern, 400, tint).size(), 2) << "the table header and the total box";
    EXPECT_TRUE(runsOf(modern, inDescription, QColor(0xF5, 0xF5, 0xF5)).isEmpty());

    // The same columns on the two plain templates must show neither colour, and the page corner
    // must stay white.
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
    // Notes made of spaces count as no notes, and a username of just "@" as no username, so
    // neither leaves a trace on the page.
    plain.notes = QStringLiteral("   ");
    plain.paymentInstructions.clear();
    plain.paypalMeUsername = QStringLiteral("@");
    const QString words = text(write(plain));
    // The business's own number is left out when its label is empty, while the client's number is
    // still printed under a general label, as checked next.
    for (const char *absent : {"Subtotal", "Discount", "GST", "PAYMENT DETAILS", "Pay now", "12 345 678"})
        EXPECT_FALSE(words.contains(QString::fromLatin1(absent))) << absent;
    EXPECT_TRUE(words.contains(QStringLiteral("Business number: 98 765")));
    EXPECT_TRUE(words.contains(QStringLiteral("$65.00")));

    InvoicePdfRequest discounted = plain;
    discounted.discount = 10;
    const QString withDiscount = text(write(discounted));
    EXPECT_TRUE(withDiscount.contains(QStringLiteral("Discount")));
    // With a discount but no tax the page goes straight to the total, 65 - 10 = 55, without the
    // subtotal between them.
    EXPECT_FALSE(withDiscount.contains(QStringLiteral("Subtotal after discount")));
    EXPECT_TRUE(withDiscount.contains(QStringLiteral("$55.00")));
}

// Thirty lines with notes, payment details and a link: a long but ordinary invoice.
QList<InvoiceLineItem> numberedLines(int count)
{
    QList<InvoiceLineItem> lines;
    for (int i = 1; i <= count; ++i)
        lines.append({QStringLiteral("Copper elbow 15 mm, fitted (line %1)").arg(i, 2, 10, QLatin1Char('0')), 2, QString(), 1000.0 + i, 0});
    return lines;
}

// Every word box pdftotext finds, as (x min, y min, x max, y max) in points.
QList<QRectF> wordBoxes(const QString &bboxHtml)
{
    QList<QRectF> boxes;
    // The raw string needs a delimiter of its own, because the pattern contains a closing bracket
    // followed by a quote, which would end a plain one.
    static const QRegularExpression word(
        QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)")re"));
    for (auto it = word.globalMatch(bboxHtml); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        boxes.append(QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                            QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())));
    }
    return boxes;
}

TEST_F(InvoicePdfServiceTest, ThirtyLinesWithNotesAndALinkFitOnePageInEveryTemplate)
{
    for (const auto &[kind, name] : templates) {
        SCOPED_TRACE(name);
        InvoicePdfRequest r = invoice(kind);
        r.lineItems = numberedLines(30);
        r.notes = QStringLiteral("Thank you for your business.\nAll work is guaranteed for twelve months.");
        r.paymentInstructions.clear();
        // No value means that the content fits. It is asserted first, so that a layout grown too
        // tall fails here with a clear result and not with an exception from build.
        ASSERT_EQ(InvoicePdfService::linesThatFitIfTooMany(r), std::nullopt);
        const QString pdf = write(r);
        EXPECT_TRUE(runTool(QStringLiteral("pdfinfo"), {pdf}).out.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
        // Ligatures ("fi") come back as one character: compared in the compatible form.
        const QString words = text(pdf).normalized(QString::NormalizationForm_KC).simplified();
        for (const InvoiceLineItem &line : r.lineItems) {
            // Exactly once: a line lost from the page gives 0, a line drawn twice gives 2.
            EXPECT_EQ(words.count(line.description), 1) << line.description.toStdString();
            EXPECT_EQ(words.count(u'$' + formatMoney(line.unitPrice)), 1) << line.unitPrice;
            EXPECT_EQ(words.count(u'$' + formatMoney(line.quantity * line.unitPrice)), 1) << line.unitPrice;
        }
        for (const char *expected : {"Thank you for your business.", "All work is guaranteed for twelve months.",
                                     "Pay now via PayPal", "Subtotal after discount"})
            EXPECT_TRUE(words.contains(QString::fromLatin1(expected))) << expected;
        EXPECT_EQ(urls(pdf).size(), 1);

        // Nothing is drawn into the bottom margin or off the page.
        const QList<QRectF> boxes =
            wordBoxes(runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}).out);
        // Each of the 30 lines has seven words of description besides its quantity, price and
        // amount, ten in all, so a full page has over 300. This also keeps the loop below from
        // passing on an empty list.
        ASSERT_GT(boxes.size(), 300);
        for (const QRectF &box : boxes) {
            EXPECT_GE(box.left(), 0);
            EXPECT_LE(box.right(), 595.3);
            EXPECT_GE(box.top(), 0);
            // The page is 841.89 points high with a bottom margin of 36; one point of tolerance is
            // allowed for the word boxes.
            EXPECT_LE(box.bottom(), 841.89 - 36 + 1) << box.bottom();
        }
        const QImage page = render(pdf, QStringLiteral("invoice_30_lines_") + QString::fromLatin1(name));
        // Scans a row 20 points above the page's end, inside the bottom margin. The outer 40
        // pixels on each side are left out, since the bold template has a bar along its left edge.
        for (int x = 40; x < page.width() - 40; ++x)
            EXPECT_EQ(page.pixelColor(x, page.height() - 20).rgb(), QColor(Qt::white).rgb()) << "bottom margin at x=" << x;
    }
}

TEST_F(InvoicePdfServiceTest, ContentBeyondOnePageIsRefusedSayingHowManyLinesFit)
{
    for (const auto &[kind, name] : templates) {
        SCOPED_TRACE(name);
        InvoicePdfRequest r = invoice(kind);
        r.paymentInstructions.clear();
        r.lineItems = numberedLines(90);
        // Set only when the lines do not fit, and then it holds the largest number that would with
        // the same notes and details.
        const std::optional<int> fit = InvoicePdfService::linesThatFitIfTooMany(r);
        ASSERT_TRUE(fit.has_value());
        // At least the thirty lines of the test above; below 90, because 90 were refused.
        EXPECT_GE(*fit, 30);
        EXPECT_LT(*fit, 90);
        try {
            // build has to refuse by itself, with the same count in its message, and not rely on
            // the caller having asked first.
            test::waitFor(service.build(r));
            ADD_FAILURE() << "built";
        } catch (const StateError &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Too many lines for one page: at most %1 lines fit with these "
                                                                  "notes and details.")
                                                       .arg(*fit));
        }
        // The count is exact: that many lines build, one more does not.
        r.lineItems = numberedLines(*fit);
        EXPECT_EQ(InvoicePdfService::linesThatFitIfTooMany(r), std::nullopt);
        EXPECT_FALSE(test::waitFor(service.build(r)).isEmpty());
        r.lineItems = numberedLines(*fit + 1);
        EXPECT_EQ(InvoicePdfService::linesThatFitIfTooMany(r), std::optional<int>(*fit));
    }
}

TEST_F(InvoicePdfServiceTest, FiguresBeyondAnyRealAmountAreNeverPrinted)
{
    // 1e200 × 1e200 is not a finite number: it would print as "inf" in the amount, the total
    // and the link.
    for (const InvoiceLineItem &line : {InvoiceLineItem{QStringLiteral("Huge"), 1e200, QString(), 1e200, 0},
                                        InvoiceLineItem{QStringLiteral("Too many"), 2e12, QString(), 1, 0},
                                        InvoiceLineItem{QStringLiteral("Tax"), 1, QString(), 10, 1e300}}) {
        // The other two lines hold finite figures, a quantity of 2e12 at price 1 and a tax figure
        // of 1e300, so a test for infinity alone would let them through: there has to be an upper
        // limit.
        SCOPED_TRACE(line.description.toStdString());
        InvoicePdfRequest r = invoice(InvoiceTemplate::classic);
        r.lineItems = {line};
        try {
            test::waitFor(service.build(r));
            ADD_FAILURE() << "built";
        } catch (const StateError &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("the most a document takes"))) << e.what();
        }
    }
}

TEST_F(InvoicePdfServiceTest, NotesTooLongForAnyLinesAreRefusedSayingSo)
{
    InvoicePdfRequest r = invoice(InvoiceTemplate::classic);
    // The 120 note lines overfill the page by themselves. The answer is then 0 and not an unset
    // value, which would mean that everything fits.
    r.notes = QStringList(120, QStringLiteral("A long condition of sale.")).join(u'\n');
    EXPECT_EQ(InvoicePdfService::linesThatFitIfTooMany(r), std::optional<int>(0));
    // A count of 0 gets other words: fewer lines would not help, so the text points to the notes
    // and payment details.
    EXPECT_EQ(InvoicePdfService::tooManyLinesText(0).text(),
              QStringLiteral("Too many lines for one page: shorten the notes or the payment details."));
}

TEST_F(InvoicePdfServiceTest, MoneyCellsKeepEachAmountWholeAndApart)
{
    // Pairs of quantity and unit price with wide results. The largest, 9 times 98765432109.99, is
    // about 888.9 thousand million and must still be accepted and printed whole.
    const std::pair<double, double> lines[] = {
        {1.5, 1000000000.0}, {1.5, 1185185185.2}, {1.5, 98765432109.99}, {12, 98765432.10}, {9, 98765432109.99}};
    for (const auto &[quantity, unitPrice] : lines) {
        for (const auto &[kind, name] : templates) {
            SCOPED_TRACE(name);
            InvoicePdfRequest r = invoice(kind);
            r.lineItems = {{QStringLiteral("Dam wall, complete with a long description that wraps over lines"), quantity,
                            QStringLiteral("units"), unitPrice, 0}};
            const QString words = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), write(r), QStringLiteral("-")}).out;
            // Each amount a word of its own: neighbouring cells never touch.
            const QStringList separate = words.split(QRegularExpression(QStringLiteral("\\s+")));
            EXPECT_TRUE(separate.contains(u'$' + formatMoney(unitPrice))) << unitPrice << "\n" << words.toStdString();
            EXPECT_TRUE(separate.contains(u'$' + formatMoney(quantity * unitPrice))) << unitPrice << "\n" << words.toStdString();
            // The quantity may be printed with two decimals or plain, so 12 passes as "12.00
            // units" or "12 units".
            EXPECT_TRUE(words.contains(formatMoney(quantity) + QStringLiteral(" units"))
                        || words.contains(QString::number(quantity) + QStringLiteral(" units")));
        }
    }
}

TEST_F(InvoicePdfServiceTest, AWideLogoLeavesTheBusinessNameWholeAndNeverRefusesThePage)
{
    struct WideLogo
    {
        QSize pixels;
        double scale;
    };
    // Pictures 4, 6 and 12 times as wide as they are high, at scales that make each of them wide
    // on the page.
    const WideLogo logos[] = {{{400, 100}, 2.0}, {{600, 100}, 1.5}, {{1200, 100}, 1.0}};
    for (const WideLogo &logo : logos) {
        for (const auto &[kind, name] : templates) {
            for (InvoiceLogoPosition position : {InvoiceLogoPosition::left, InvoiceLogoPosition::right}) {
                SCOPED_TRACE(QStringLiteral("%1x%2 at %3, %4, position %5")
                                 .arg(logo.pixels.width())
                                 .arg(logo.pixels.height())
                                 .arg(logo.scale)
                                 .arg(QString::fromLatin1(name))
                                 .arg(int(position))
                                 .toStdString());
                InvoicePdfRequest r = invoice(kind);
                r.logoBytes = pngOf(logo.pixels, QColor(0x20, 0x80, 0x20));
                r.logoScale = logo.scale;
                r.logoPosition = position;
                EXPECT_EQ(InvoicePdfService::linesThatFitIfTooMany(r), std::nullopt);
                const QString pdf = write(r);
                EXPECT_TRUE(text(pdf).contains(QStringLiteral("Acme Plumbing"))) << text(pdf).toStdString();
                // The logo is drawn no wider than its box would make it, leaving room for the name.
                const QStringList image =
                    runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).out.split(u'\n').value(2).simplified().split(u' ');
                ASSERT_GE(image.size(), 14);
                const double baseHeight = kind == InvoiceTemplate::classic ? 44 : kind == InvoiceTemplate::modern ? 36 : 40;
                // The width at the full box height. On the classic template 400 x 100 at scale 2
                // gives 44 * 2 * 4 = 352 points, which is allowed; 1200 x 100 at scale 1 gives
                // 528, above the limit of 411, so that logo has to be drawn smaller.
                const double natural = baseHeight * logo.scale * logo.pixels.width() / logo.pixels.height();
                // Index 3 is the width in pixels and index 12 the horizontal resolution, so this
                // holds whatever size the picture was embedded at.
                EXPECT_LE(image[3].toDouble() * 72.0 / image[12].toDouble(), std::min(natural, 523.0 - 12 - 100) + 0.5);
            }
        }
    }
    InvoicePdfRequest banner = invoice(InvoiceTemplate::classic);
    banner.logoBytes = pngOf(QSize(1200, 100), QColor(0x20, 0x80, 0x20));
    render(write(banner), QStringLiteral("invoice_classic_banner_logo"));
}

TEST_F(InvoicePdfServiceTest, ALargeLogoIsEmbeddedAtTheSizeItIsPrinted)
{
    QImage photo(4000, 3000, QImage::Format_RGB32);
    // The varied pixels compress badly. A picture of one colour would stay small at any size and
    // pass the limit of 1 MB below without having been scaled.
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "JPEG", 95);
    InvoicePdfRequest r = invoice(InvoiceTemplate::classic);
    r.logoBytes = bytes;
    r.logoScale = 2.0;
    const QString pdf = write(r);
    EXPECT_LT(QFileInfo(pdf).size(), 1024 * 1024);
    const QStringList image =
        runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).out.split(u'\n').value(2).simplified().split(u' ');
    ASSERT_GE(image.size(), 14);
    // The classic box is 44 points at scale 1, so 88 at scale 2. At 300 dpi that is 88 * 300 / 72
    // = 366.7 pixels, cut to 366.
    EXPECT_EQ(image[4].toInt(), 366) << "88 points at 300 dpi";
}

// One chosen file and what preparing it must give, either a refusal or a stored picture. The name
// also serves as the file's name, which has no extension, so the type has to be found from the
// content.
struct LogoFileCase
{
    const char *name;
    // A function, so that a large picture is made only when its case is reached.
    std::function<QByteArray()> content;
    const char *problem; // part of the refusal; empty: accepted
    QSize stored;        // the stored picture's size when accepted
    const char *mimeType;
};

// Writes the picture to memory in the format named, with the writer's default quality.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A pattern that repeats after 256 pixels in each direction; it gives a picture of any size some
// content to encode.
QImage gradient(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, 128));
    }
    return image;
}

TEST_F(InvoicePdfServiceTest, ChosenLogoFilesAreCheckedAndScaledBeforeTheyAreStored)
{
    // A file cut in half still begins like a picture, so the whole of it has to decode before it
    // is accepted. The 4000 x 3000 photo is scaled to 366 high, which makes it 4000 * 366 / 3000 =
    // 488 wide. The BMP keeps its size but is stored as PNG.
    const LogoFileCase cases[] = {
        {"text", [] { return QByteArray("just some words"); }, "can't be used as a logo", {}, ""},
        {"empty", [] { return QByteArray(); }, "can't be used as a logo", {}, ""},
        {"truncated jpeg", [] { const QByteArray whole = encoded(gradient({800, 600}), "JPEG"); return whole.first(whole.size() / 2); },
         "can't be used as a logo", {}, ""},
        {"truncated png", [] { const QByteArray whole = encoded(gradient({800, 600}), "PNG"); return whole.first(whole.size() / 2); },
         "can't be used as a logo", {}, ""},
        {"small png kept", [] { return encoded(gradient({300, 120}), "PNG"); }, "", {300, 120}, "image/png"},
        {"photo scaled", [] { return encoded(gradient({4000, 3000}), "JPEG"); }, "", {488, 366}, "image/jpeg"},
        {"bmp as png", [] { return encoded(gradient({60, 30}), "BMP"); }, "", {60, 30}, "image/png"},
    };
    for (const LogoFileCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray content = c.content();
        file.write(content);
        // Closed before it is prepared, so that all the bytes are on disk when the file is read by
        // its path.
        file.close();
        const PreparedInvoiceLogo logo = prepareInvoiceLogo(path);
        // An accepted case has an empty text here and not a null pointer, so looking at the first
        // character is enough.
        if (*c.problem) {
            EXPECT_TRUE(errorMessage(logo.problem).contains(QString::fromLatin1(c.problem)))
                << errorMessage(logo.problem).toStdString();
            EXPECT_TRUE(logo.bytes.isEmpty());
            continue;
        }
        EXPECT_FALSE(logo.problem);
        EXPECT_EQ(QImage::fromData(logo.bytes).size(), c.stored);
        EXPECT_EQ(logo.mimeType, QString::fromLatin1(c.mimeType));
        // Picks out the small PNG by its size: it needs no scaling, and its bytes must be stored
        // exactly as chosen, not encoded again.
        if (c.stored == QSize(300, 120))
            EXPECT_EQ(logo.bytes, content) << "kept as chosen";
    }

    // A file too large to be a logo is not read at all.
    const QString huge = dir.filePath(QStringLiteral("huge.png"));
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(encoded(gradient({10, 10}), "PNG"));
    // The file begins with a valid small PNG and is then stretched to 21 MB, so its length is the
    // one thing that can get it refused.
    ASSERT_TRUE(file.resize(21 * 1024 * 1024));
    file.close();
    EXPECT_TRUE(errorMessage(prepareInvoiceLogo(huge).problem).contains(QStringLiteral("larger than 20 MB")));
    EXPECT_TRUE(errorMessage(prepareInvoiceLogo(dir.filePath(QStringLiteral("missing.png"))).problem)
                    .startsWith(QStringLiteral("Couldn't read")));
}

TEST_F(InvoicePdfServiceTest, NamesInOtherScriptsAreDrawnWithAFallbackFont)
{
    const char *names[] = {"株式会社テスト", "مؤسسة الاختبار", "Ελληνική Εταιρεία", "Łódź Café Ærø", "Café ☕",
                           "김민준 설계", "Тестовая Компания", "חברת בדיקה", "ทดสอบ", "भारत सरकार"};
    for (const auto &[kind, name] : templates) {
        for (const char *customer : names) {
            SCOPED_TRACE(std::string(name) + " " + customer);
            InvoicePdfRequest r = invoice(kind);
            r.clientName = QString::fromUtf8(customer);
            r.settings.businessName = QString::fromUtf8(customer);
            const QString pdf = write(r);
            // Shaped scripts come back in their presentation forms: compared in the compatible form.
            const QString words = text(pdf).normalized(QString::NormalizationForm_KC);
            const QString expected = QString::fromUtf8(customer).normalized(QString::NormalizationForm_KC);
            // At least twice, as the name is set both for the client and for the business.
            EXPECT_GE(words.count(expected), 2) << words.toStdString();
            const QString fonts = runTool(QStringLiteral("pdffonts"), {pdf}).out;
            // "name type encoding emb sub uni object ID"
            for (const QString &line : fonts.split(u'\n', Qt::SkipEmptyParts).mid(2)) {
                // The font type can contain a space, so the columns are counted from the end: ID,
                // object, uni, sub and then emb, the fifth from last.
                const QStringList columns = line.simplified().split(u' ');
                ASSERT_GE(columns.size(), 6);
                EXPECT_EQ(columns[columns.size() - 5], QStringLiteral("yes")) << "embedded: " << line.toStdString();
            }
        }
    }
}

TEST_F(InvoicePdfServiceTest, EmojiInANameAreDrawnNotDropped)
{
    // Counts the darker pixels in the top 120 rows, the part of the page that holds the business
    // name. White and pale shades are above the limit of 160.
    const auto inkIn = [](const QImage &page) {
        int count = 0;
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < page.width(); ++x)
                count += qGray(page.pixel(x, y)) < 160 ? 1 : 0;
        }
        return count;
    };
    InvoicePdfRequest plain = invoice(InvoiceTemplate::classic);
    plain.settings.businessName = QStringLiteral("Acme");
    // A copy that differs in the name alone, so any extra ink at the top comes from the emoji.
    InvoicePdfRequest withEmoji = plain;
    withEmoji.settings.businessName = QString::fromUtf8("Acme \U0001F6B0\U0001F6B0\U0001F6B0\U0001F6B0");
    // Compares what was drawn and not the extracted text, which could hold the characters even if
    // nothing showed. The margin of 100 pixels asks for more than a stray difference.
    EXPECT_GT(inkIn(render(write(withEmoji), QStringLiteral("invoice_emoji_name"))), inkIn(render(write(plain))) + 100);
}

TEST_F(InvoicePdfServiceTest, CharactersNoFontCanDrawAreNamedOnceEach)
{
    // A change to the basic invoice and the characters that must be reported for it, separated by
    // single spaces; an empty text means that all can be drawn.
    struct Case
    {
        const char *name;
        std::function<void(InvoicePdfRequest &)> change;
        const char *unprintable;
    };
    // The cases rely on the fonts in use having no glyph for the hieroglyph or for the letters
    // from U+2C00 on. In the second case the hieroglyph stands in both the name and a line but is
    // listed once, ahead of the letter found after it.
    const Case cases[] = {
        {"Latin, Korean and emoji", [](InvoicePdfRequest &r) { r.clientName = QString::fromUtf8("김민준 ☕ Zoë"); }, ""},
        {"a hieroglyph in the name and a line", [](InvoicePdfRequest &r) {
             r.clientName = QString::fromUtf8("Acme \U00013000");
             r.lineItems[0].description = QString::fromUtf8("\U00013000 and \u2C00");
         }, "\U00013000 \u2C00"},
        {"the address", [](InvoicePdfRequest &r) { r.clientAddress = QString::fromUtf8("1 \u2C01 St\nDarwin"); }, "\u2C01"},
        {"the notes and payment details", [](InvoicePdfRequest &r) {
             r.notes = QString::fromUtf8("\u2C02");
             r.paymentInstructions = QString::fromUtf8("\u2C03");
         }, "\u2C02 \u2C03"},
        {"the business's own details", [](InvoicePdfRequest &r) {
             r.settings.businessName = QString::fromUtf8("\u2C04 Plumbing");
             r.settings.city = QString::fromUtf8("\u2C05");
         }, "\u2C04 \u2C05"},
        {"a line's unit", [](InvoicePdfRequest &r) { r.lineItems[0].unit = QString::fromUtf8("\u2C06"); }, "\u2C06"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InvoicePdfRequest r = invoice(InvoiceTemplate::classic);
        c.change(r);
        // The check needs no built document: it works from the request alone, and the order of the
        // result follows the order in which the texts are gone through.
        EXPECT_EQ(InvoicePdfService::unprintableCharacters(r), QString::fromUtf8(c.unprintable));
    }
}

} // namespace
} // namespace pq::test
