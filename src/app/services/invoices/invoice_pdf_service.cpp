/*
 * Draws an invoice as a one-page A4 PDF and prepares logo pictures for it. build() gathers the
 * request, totals, link and logo into an InvoicePage, refuses impossible amounts, and hands a copy
 * to a worker thread. There renderInvoicePage() lays the page out with its template, squeezing
 * step by step until it fits, and then paints it. If even the tightest step is too tall, it
 * returns how many lines would fit, which becomes the error text. Layout measures text on the
 * device set for the current thread, so a MeasuringInvoiceOn must be alive around it.
 */
#include "services/invoices/invoice_pdf_service.h"

#include "base/exceptions.h"
#include "core/invoice_arithmetic.h"
#include "core/number_text.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/invoices/invoice_pdf_layout.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPageSize>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <qrcodegen.hpp>

#include <cmath>

namespace pq {

namespace {

// Fixed colours that stay the same whatever style the user picks; the request supplies the others.
const QColor pdfGrey(0x75, 0x75, 0x75);
const QColor pdfLightGrey(0x9E, 0x9E, 0x9E);
const QColor pdfDarkGrey(0x61, 0x61, 0x61);
const QColor pdfBand(0xF5, 0xF5, 0xF5);
const QColor pdfStampRed(0xF4, 0x43, 0x36);
const QColor pdfWhite(0xFF, 0xFF, 0xFF);

// A4 in points, matching the writer's 72 dpi: 210 mm / 25.4 * 72 = 595.28 and 297 mm / 25.4 * 72 =
// 841.89.
constexpr double a4Width = 595.28;
constexpr double a4Height = 841.89;

bool isBlankText(const QString &text)
{
    return text.trimmed().isEmpty();
}

QColor accentTint(const QColor &accent)
{
    // Moves each channel 85% of the way to white, so 0 becomes 217, 100 becomes 232 and 255 stays
    // as it is.
    const auto toWhite = [](int channel) { return int(std::lround(channel + (255 - channel) * 0.85)); };
    return QColor(toWhite(accent.red()), toWhite(accent.green()), toWhite(accent.blue()));
}

QString lineQuantityText(const InvoiceLineItem &line)
{
    // Infinity equals its own floor, so without the finite test it would count as a whole number.
    // A quantity of 3 prints as "3", while 2.5 goes through formatMoney.
    const bool whole = std::isfinite(line.quantity) && line.quantity == std::floor(line.quantity);
    QString text = whole ? QString::number(line.quantity, 'f', 0) : formatMoney(line.quantity);
    if (!line.unit.isEmpty())
        text += u' ' + line.unit;
    return text;
}

// How tightly the line table and the notes are set. A document that does not fit at full size
// is tried again with the table, and then the notes, a step smaller, down to a size that still
// reads well in print.
struct InvoiceSqueeze
{
    double tableText = 12;
    double cellPadding = 6;
    double notesText = 12;
    double lineHeight = 0; // every text's line spacing as a multiple of its size; 0: the font's
};
// Order matters: layOutInvoiceSqueezed takes the first step that fits, and invoiceLinesThatFit
// relies on the last being the tightest. The notes shrink only once the table text is down to 7.
const std::vector<InvoiceSqueeze> invoiceSqueezes{{12, 6, 12, 0},     {11, 4, 12, 1.2}, {10, 3, 12, 1.2},
                                                  {9, 2, 12, 1.2},    {8, 1.5, 12, 1.2}, {7, 1, 12, 1.2},
                                                  {7, 1, 10, 1.2},    {7, 1, 8, 1.2}};

// The largest logo box: the tallest template base height (44) at the largest scale (2), and
// the content width of a page with margins (a centred logo can take all of it), in pixels at
// 300 dpi. A bigger picture only makes the file larger.
const QSize largestLogoPixels(int(523 * 300 / 72), int(44 * 2 * 300 / 72));
// Applied to the chosen file before it is decoded; the words shown on refusal name the same 20 MB,
// so change both together.
constexpr qint64 largestLogoFileBytes = 20 * 1024 * 1024;

QSize logoPixelsFor(const QSize &size)
{
    if (size.width() <= largestLogoPixels.width() && size.height() <= largestLogoPixels.height())
        return size;
    // Fits the picture into 2179 x 366 pixels: 4000 x 1000 becomes 1464 x 366. A very thin picture
    // could round down to a side of 0, which expandedTo lifts to 1.
    return size.scaled(largestLogoPixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// A JPEG cut short still decodes: libjpeg fills the missing rows with grey. Its main image's
// last scan must be followed by the end-of-image marker.
bool jpegIsWhole(const QByteArray &bytes)
{
    // Searching from the last scan skips the end marker of a thumbnail embedded ahead of the main
    // picture. Inside scan data a 0xFF byte is followed by a stuffed zero, so the marker cannot
    // turn up there by chance.
    const qsizetype lastScan = bytes.lastIndexOf(QByteArrayLiteral("\xFF\xDA"));
    return lastScan >= 0 && bytes.indexOf(QByteArrayLiteral("\xFF\xD9"), lastScan) > lastScan;
}

// Everything one drawing needs, worked out before it starts.
struct InvoicePage
{
    InvoicePdfRequest in;
    QImage logo; // null: none
    // Set by invoicePageOf and not recalculated during layout, so trials with fewer lines still
    // show the whole document's totals.
    DocumentTotals totals;
    std::optional<QString> link;
    // Read by every template method while it builds its items, so it must be set before the
    // template is called; items already built do not follow a later change.
    InvoiceSqueeze squeeze;

    QString money(double amount) const { return in.currencySymbol + formatMoney(amount); }
    QString title() const { return in.titleOverride.value_or(in.settings.invoiceHeading); }
    pdf::TextStyle body(double size = 12, bool bold = false) const { return styled(size, bold, in.bodyTextColor); }
    pdf::TextStyle styled(double size, bool bold, const QColor &color) const
    {
        // The one place where the squeeze's line spacing reaches the page's texts; a style made
        // without this helper would keep the font's own spacing and not tighten with the rest.
        pdf::TextStyle style{size, bold, color};
        style.lineHeight = squeeze.lineHeight;
        return style;
    }

    // The user's business number with its label; nothing without a label or a number.
    QString labelledBusinessNumber() const
    {
        const QString &label = in.businessNumberLabel;
        const QString &number = in.settings.businessNumber;
        return label.isEmpty() || number.isEmpty() ? QString() : label + u' ' + number;
    }
    QStringList businessDetails() const
    {
        QStringList parts;
        // Empty parts are left out here, so joining the list never leaves a separator with nothing
        // beside it.
        for (const QString &part : {labelledBusinessNumber(), in.settings.address(), in.settings.email}) {
            if (!part.isEmpty())
                parts << part;
        }
        return parts;
    }
    QStringList furtherBillToLines() const
    {
        QStringList lines;
        if (!in.clientAddress.isEmpty())
            lines << in.clientAddress;
        if (!in.clientEmail.isEmpty())
            lines << in.clientEmail;
        if (!in.clientBusinessNumber.isEmpty()) {
            // Unlike the user's own number, the client's is still printed when no label is set,
            // under a general one.
            const QString label = in.businessNumberLabel.isEmpty() ? QStringLiteral("Business number") : in.businessNumberLabel;
            lines << label + QStringLiteral(": ") + in.clientBusinessNumber;
        }
        return lines;
    }

    pdf::ItemPtr logoPlacement(pdf::ItemPtr header, double baseHeight, bool onWhiteBox) const
    {
        // Lets the templates call this unconditionally: without a logo the header stands alone,
        // with no gap or box.
        if (logo.isNull())
            return header;
        // The scale multiplies the template's base height, so 44 at 1.5 gives 66 points. A
        // negative scale counts as 0.
        pdf::ItemPtr picture = pdf::image(logo, baseHeight * std::max(in.logoScale, 0.0));
        // For a header on the accent colour, where a dark or transparent logo could be hard to
        // see. The box does not stretch, so the white stays 4 points around the picture.
        if (onWhiteBox)
            picture = pdf::box(picture, QMarginsF(4, 4, 4, 4), pdfWhite, false);
        switch (in.logoPosition) {
        case InvoiceLogoPosition::center: return pdf::column({picture, pdf::space(8), header}, pdf::Align::center);
        case InvoiceLogoPosition::right: return pdf::logoBeside(picture, 12, header, false);
        case InvoiceLogoPosition::left: break;
        }
        // The left position ends up here, as would any value the switch does not name, so a
        // picture is always placed.
        return pdf::logoBeside(picture, 12, header, true);
    }

    pdf::ItemPtr billToBlock() const
    {
        std::vector<pdf::ItemPtr> items{pdf::text(QStringLiteral("BILL TO"), styled(9, false, pdfGrey)),
                                   pdf::text(in.clientName, body(12, true))};
        for (const QString &line : furtherBillToLines())
            items.push_back(pdf::text(line, body(9)));
        return pdf::column(std::move(items), pdf::Align::stretch);
    }

    pdf::ItemPtr lineTable(bool smallLabels, pdf::TableStyle style) const
    {
        const double size = squeeze.tableText;
        // Small labels are 8 points but never larger than the rows below them: at the tightest
        // squeeze, with 7-point table text, they are 7 too.
        const pdf::TextStyle headerStyle = smallLabels ? styled(std::min(8.0, size), true, pdfLightGrey) : body(size, true);
        const auto label = [&](const QString &t) { return smallLabels ? t.toUpper() : t; };
        std::vector<pdf::ItemPtr> header{pdf::text(label(QStringLiteral("Description")), headerStyle),
                                    pdf::text(label(QStringLiteral("Qty")), headerStyle, Qt::AlignRight),
                                    pdf::text(label(QStringLiteral("Unit price")), headerStyle, Qt::AlignRight),
                                    pdf::text(label(QStringLiteral("Amount")), headerStyle, Qt::AlignRight)};
        std::vector<std::vector<pdf::ItemPtr>> rows;
        for (const InvoiceLineItem &line : in.lineItems) {
            // The amount is worked out from quantity and unit price, so 3 at 19.99 shows 59.97,
            // even when the totals below come from stored figures.
            rows.push_back({pdf::text(line.description, body(size)), pdf::text(lineQuantityText(line), body(size), Qt::AlignRight),
                            pdf::text(money(line.unitPrice), body(size), Qt::AlignRight),
                            pdf::text(money(line.quantity * line.unitPrice), body(size), Qt::AlignRight)});
        }
        // Overwrites any padding the template gave: templates choose only fills and rules, while
        // the height of the rows belongs to the squeeze.
        style.cellPaddingV = squeeze.cellPadding;
        // The proportions add up to 8.2, so in classic's 523-point width the description gets
        // about 255 points and each number column about 89, before any widening for long words.
        return pdf::table({4, 1.4, 1.4, 1.4}, std::move(header), std::move(rows), std::move(style));
    }

    static pdf::ItemPtr totalsRow(const QString &label, const QString &value, const pdf::TextStyle &style)
    {
        // The 3 points above and below are fixed; the squeeze tightens only the line spacing of
        // these rows, not their padding.
        return pdf::box(pdf::spread(pdf::text(label, style), pdf::text(value, style, Qt::AlignRight)), QMarginsF(0, 3, 0, 3));
    }
    // Rows 1 to 3: subtotal, discount (and subtotal after it), tax, as far as they apply.
    std::vector<pdf::ItemPtr> totalsRows(const QColor &color) const
    {
        // The total itself is left to each template. With tax and a discount there are four rows;
        // with a discount alone just the Discount row; with neither the list is empty, and modern
        // and bold check for that.
        const pdf::TextStyle style = styled(11, false, color);
        std::vector<pdf::ItemPtr> rows;
        if (in.showTax)
            rows.push_back(totalsRow(QStringLiteral("Subtotal"), money(totals.subtotal), style));
        if (totals.discount > 0) {
            // The minus goes in front of the currency symbol, not between the symbol and the
            // figure.
            rows.push_back(totalsRow(QStringLiteral("Discount"), u'-' + money(totals.discount), style));
            if (in.showTax)
                rows.push_back(totalsRow(QStringLiteral("Subtotal after discount"), money(totals.subtotal - totals.discount), style));
        }
        if (in.showTax)
            rows.push_back(totalsRow(in.taxName, money(totals.tax), style));
        return rows;
    }

    pdf::ItemPtr qrCode(const QString &url) const
    {
        // The lowest error correction needs the fewest modules, which keeps each one as large as
        // possible in the small square.
        const qrcodegen::QrCode code = qrcodegen::QrCode::encodeText(url.toUtf8().constData(), qrcodegen::QrCode::Ecc::LOW);
        const QColor color = in.bodyTextColor;
        // Captures copies rather than the page, so the item can be painted whatever has become of
        // the page that made it.
        return pdf::square(48, [code, color](QPainter &painter, const QRectF &rect) {
            const int n = code.getSize();
            // The code fills the whole square with no quiet border of its own: 29 modules across
            // 48 points are about 1.66 points each.
            const double module = rect.width() / n;
            // All modules go into one path filled once, since separate antialiased fills could
            // leave hairlines between neighbours. Winding fill keeps any sliver where two
            // rectangles overlap by rounding filled.
            QPainterPath path;
            path.setFillRule(Qt::WindingFill);
            for (int y = 0; y < n; ++y) {
                for (int x = 0; x < n; ++x) {
                    if (code.getModule(x, y))
                        path.addRect(QRectF(rect.left() + x * module, rect.top() + y * module, module, module));
                }
            }
            painter.fillPath(path, color);
        });
    }

    // The last block of every template; nothing when there is nothing to say.
    std::vector<pdf::ItemPtr> notesAndPayment() const
    {
        const bool notes = !isBlankText(in.notes);
        const bool payment = !isBlankText(in.paymentInstructions);
        // Text of nothing but spaces counts as absent. An empty result also leaves out the rule
        // and spacing, so the page does not end with a stray line.
        if (!notes && !payment && !link)
            return {};
        std::vector<pdf::ItemPtr> items{pdf::space(24), pdf::rule(1, in.tableLineColor), pdf::space(8)};
        if (notes)
            items.push_back(pdf::text(in.notes, body(squeeze.notesText)));
        if (notes && payment)
            items.push_back(pdf::space(8));
        if (payment) {
            items.push_back(pdf::text(QStringLiteral("PAYMENT DETAILS"), styled(9, false, pdfGrey)));
            items.push_back(pdf::space(2));
            items.push_back(pdf::text(in.paymentInstructions, body(squeeze.notesText)));
        }
        // The gap belongs between blocks: a link on its own follows straight after the 8 points
        // below the rule.
        if ((notes || payment) && link)
            items.push_back(pdf::space(8));
        if (link) {
            pdf::TextStyle linkStyle = styled(12, false, in.accentColor);
            linkStyle.underline = true;
            // Makes the text clickable on screen; the code beside it carries the same link for a
            // printed copy.
            linkStyle.href = *link;
            pdf::ItemPtr left = pdf::column({pdf::text(QStringLiteral("PAY ONLINE"), styled(9, false, pdfGrey)), pdf::space(2),
                                   pdf::text(QStringLiteral("Pay now via PayPal"), linkStyle)});
            // The right side keeps its natural width of 60 points, 12 of gap and 48 of code, so
            // the text can never touch the code.
            items.push_back(pdf::spread(left, pdf::row({pdf::hspace(12), qrCode(*link)})));
        }
        return items;
    }

    static void append(std::vector<pdf::ItemPtr> &to, std::vector<pdf::ItemPtr> more)
    {
        to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }

    QString numberAndDate(const QString &joiner) const { return in.number + joiner + formatDocumentDate(in.issueDate); }

    pdf::ItemPtr classic() const
    {
        // Classic sets the business details one per line under the name, where the other templates
        // join them into a single line.
        std::vector<pdf::ItemPtr> nameLines{pdf::text(in.settings.businessName, styled(18, true, in.headingColor))};
        for (const QString &line : {labelledBusinessNumber(), in.settings.address(), in.settings.email}) {
            if (!line.isEmpty())
                nameLines.push_back(pdf::text(line, body()));
        }
        pdf::ItemPtr right = pdf::column({pdf::text(title(), styled(16, true, in.headingColor), Qt::AlignRight),
                                pdf::text(in.number, body(), Qt::AlignRight),
                                pdf::text(formatDocumentDate(in.issueDate), body(), Qt::AlignRight)},
                               pdf::Align::end);
        // The rule and the Total row always follow, so a document without tax or discount shows
        // just those two.
        std::vector<pdf::ItemPtr> totalsColumn = totalsRows(in.bodyTextColor);
        totalsColumn.push_back(pdf::rule(1, in.tableLineColor));
        totalsColumn.push_back(totalsRow(QStringLiteral("Total"), money(totals.total), body(13, true)));
        // The 44 is the base height that largestLogoPixels is worked out from; a template with a
        // taller logo needs that constant raised as well, or large logos lose sharpness in print.
        std::vector<pdf::ItemPtr> items{
            pdf::spread(logoPlacement(pdf::column(std::move(nameLines)), 44, false), right),
            pdf::space(8),
            pdf::rule(1.5, in.tableLineColor),
            pdf::space(12),
            billToBlock(),
            pdf::space(16),
            lineTable(false, pdf::TableStyle{.headerRule = std::pair<double, QColor>(1, in.tableLineColor)}),
            pdf::space(16),
            pdf::atRight(220, pdf::column(std::move(totalsColumn), pdf::Align::stretch)),
        };
        append(items, notesAndPayment());
        return pdf::column(std::move(items), pdf::Align::stretch);
    }

    pdf::ItemPtr modern() const
    {
        const QColor tint = accentTint(in.accentColor);
        pdf::ItemPtr right = pdf::column({pdf::text(title(), styled(16, true, pdfWhite), Qt::AlignRight),
                                pdf::text(in.number, styled(12, false, pdfWhite), Qt::AlignRight),
                                pdf::text(formatDocumentDate(in.issueDate), styled(12, false, pdfWhite), Qt::AlignRight)},
                               pdf::Align::end);
        // The padding stands in for page margins: modern's content area is the whole page, so the
        // coloured band reaches the edges while its text stays 36 points in.
        pdf::ItemPtr header = pdf::box(pdf::spread(logoPlacement(pdf::text(in.settings.businessName, styled(20, true, pdfWhite)), 36, true), right,
                                    pdf::Align::center),
                             QMarginsF(36, 28, 36, 24), in.accentColor);
        // This local hides the body() style helper, which is why the total below is written with
        // this->body.
        std::vector<pdf::ItemPtr> body;
        const QStringList details = businessDetails();
        if (!details.isEmpty()) {
            body.push_back(pdf::text(details.join(QStringLiteral("  ·  ")), styled(9, false, pdfGrey)));
            body.push_back(pdf::space(16));
        }
        body.push_back(billToBlock());
        body.push_back(pdf::space(16));
        body.push_back(lineTable(false, pdf::TableStyle{.headerFill = tint}));
        body.push_back(pdf::space(16));
        std::vector<pdf::ItemPtr> totalsColumn = totalsRows(in.bodyTextColor);
        // The gap separates the total from the rows above it, so it is left out when there are
        // none.
        if (!totalsColumn.empty())
            totalsColumn.push_back(pdf::space(4));
        totalsColumn.push_back(pdf::box(pdf::spread(pdf::text(QStringLiteral("Total"), this->body(13, true)),
                                          pdf::text(money(totals.total), this->body(13, true), Qt::AlignRight)),
                                   QMarginsF(8, 6, 8, 6), tint));
        body.push_back(pdf::atRight(220, pdf::column(std::move(totalsColumn), pdf::Align::stretch)));
        append(body, notesAndPayment());
        // The header stays outside the padded box; putting it inside would indent the coloured
        // band from the page edges.
        return pdf::column({header, pdf::box(pdf::column(std::move(body), pdf::Align::stretch), QMarginsF(36, 24, 36, 36))}, pdf::Align::stretch);
    }

    pdf::ItemPtr minimal() const
    {
        pdf::ItemPtr nameBlock = pdf::column({pdf::text(in.settings.businessName, styled(22, false, in.headingColor)), pdf::space(4),
                                    pdf::text(businessDetails().join(QStringLiteral("   ")), styled(9, false, pdfGrey))});
        std::vector<pdf::ItemPtr> billed{pdf::text(QStringLiteral("Billed to").toUpper(), styled(8, true, pdfLightGrey)),
                                    pdf::text(in.clientName, body())};
        for (const QString &line : furtherBillToLines())
            billed.push_back(pdf::text(line, styled(9, false, pdfDarkGrey)));
        pdf::ItemPtr right = pdf::column({pdf::text(title().toUpper(), styled(8, true, pdfLightGrey), Qt::AlignRight),
                                pdf::text(in.number, body(), Qt::AlignRight),
                                pdf::text(formatDocumentDate(in.issueDate), body(), Qt::AlignRight)},
                               pdf::Align::end);
        std::vector<pdf::ItemPtr> totalsColumn = totalsRows(pdfGrey);
        // The same condition under which totalsRows returns any row; if that method gains another
        // row, this test has to follow.
        if (in.showTax || totals.discount > 0)
            totalsColumn.push_back(pdf::space(6));
        totalsColumn.push_back(pdf::text(QStringLiteral("Total"), styled(9, false, pdfLightGrey), Qt::AlignRight));
        totalsColumn.push_back(pdf::text(money(totals.total), styled(22, true, in.accentColor), Qt::AlignRight));
        std::vector<pdf::ItemPtr> items{
            logoPlacement(nameBlock, 40, false),
            pdf::space(32),
            pdf::spread(pdf::column(std::move(billed)), right, pdf::Align::center),
            pdf::space(28),
            lineTable(true, pdf::TableStyle{}),
            pdf::space(8),
            pdf::rule(0.5, in.tableLineColor),
            pdf::space(16),
            pdf::atRight(240, pdf::column(std::move(totalsColumn), pdf::Align::stretch)),
        };
        append(items, notesAndPayment());
        return pdf::column(std::move(items), pdf::Align::stretch);
    }

    pdf::ItemPtr bold() const
    {
        const QColor tint = accentTint(in.accentColor);
        std::vector<pdf::ItemPtr> inside = totalsRows(pdfWhite);
        // Taken before the total is added, after which the list is never empty.
        const bool withRows = !inside.empty();
        inside.push_back(pdf::text(QStringLiteral("TOTAL  ") + money(totals.total), styled(16, true, pdfWhite), Qt::AlignRight));
        // With rows above the total the box spans the full width, so labels and values sit at
        // opposite edges. With the total alone it shrinks to the text and the column below moves
        // it to the right.
        pdf::ItemPtr totalsBox = pdf::box(pdf::column(std::move(inside), withRows ? pdf::Align::stretch : pdf::Align::end), QMarginsF(16, 12, 16, 12),
                                in.accentColor, withRows);
        // The coloured bar at the left is not part of these items: renderInvoicePage paints it,
        // and layOutInvoice moves the content clear of it.
        std::vector<pdf::ItemPtr> items{
            pdf::spread(logoPlacement(pdf::text(in.settings.businessName, styled(16, true, in.headingColor)), 40, false),
                   pdf::text(title(), styled(30, true, in.accentColor), Qt::AlignRight)),
            pdf::space(4),
            pdf::text(businessDetails().join(QStringLiteral("  ·  ")), styled(9, false, pdfGrey)),
            pdf::space(4),
            pdf::text(numberAndDate(QStringLiteral("   ·   ")), body()),
            pdf::space(20),
            billToBlock(),
            pdf::space(16),
            lineTable(false, pdf::TableStyle{.headerFill = tint, .bandFill = pdfBand}),
            pdf::space(16),
            pdf::column({totalsBox}, withRows ? pdf::Align::stretch : pdf::Align::end),
        };
        append(items, notesAndPayment());
        return pdf::column(std::move(items), pdf::Align::stretch);
    }
};

void drawPaidStamp(QPainter &painter, const QRectF &area)
{
    pdf::TextStyle style{90, true, pdfStampRed};
    style.letterSpacing = 4;
    const QFont font = pdf::fontFor(style);
    // Measured for the device being painted on; metrics for the screen could give a box that does
    // not match the text on the page.
    const QFontMetricsF metrics(font, painter.device());
    const QSizeF textSize(metrics.horizontalAdvance(QStringLiteral("PAID")), metrics.height());
    const double border = 6;
    // Adds 12 points of padding at the sides, 4 above and below, and the border all round: text of
    // 250 x 104 gets a box of 286 x 124.
    const QSizeF boxSize(textSize.width() + 2 * 12 + 2 * border, textSize.height() + 2 * 4 + 2 * border);
    painter.save();
    painter.setOpacity(0.45);
    // With the origin at the centre of the area, the rectangles below are laid around (0, 0) and
    // the rotation turns the stamp about its own middle.
    painter.translate(area.center());
    // QPainter takes degrees: half a radian is about 28.6, and a positive angle turns clockwise.
    painter.rotate(0.5 * 180.0 / M_PI);
    const QRectF outer(-boxSize.width() / 2, -boxSize.height() / 2, boxSize.width(), boxSize.height());
    QPainterPath frame;
    // With odd-even fill the inner rectangle becomes a hole, leaving a 6-point frame. As a single
    // fill, the half-transparent corners are not painted twice and do not come out darker.
    frame.setFillRule(Qt::OddEvenFill);
    frame.addRect(outer);
    frame.addRect(outer.marginsRemoved(QMarginsF(border, border, border, border)));
    painter.fillPath(frame, pdfStampRed);
    painter.setFont(font);
    painter.setPen(pdfStampRed);
    painter.drawText(QRectF(-textSize.width() / 2, -textSize.height() / 2, textSize.width(), textSize.height()),
                     Qt::AlignCenter, QStringLiteral("PAID"));
    painter.restore();
}

void setUpInvoiceWriter(QPdfWriter &writer)
{
    writer.setResolution(72); // one device unit is one point
    writer.setPageSize(QPageSize(QSizeF(210, 297), QPageSize::Millimeter, QStringLiteral("A4")));
    // No margins, so the painter's origin is the corner of the paper and fills can reach its
    // edges; invoiceContentArea supplies the margins instead.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
}

// Measures on the writer's device for as long as it lives.
class MeasuringInvoiceOn
{
public:
    explicit MeasuringInvoiceOn(const QPaintDevice *device) { pdf::setMeasuringDevice(device); }
    // Clears the device rather than putting back an earlier one, so two of these must not be
    // nested on one thread.
    ~MeasuringInvoiceOn() { pdf::setMeasuringDevice(nullptr); }
    // A copy would clear the device when destroyed, while the first object was still measuring.
    MeasuringInvoiceOn(const MeasuringInvoiceOn &) = delete;
    MeasuringInvoiceOn &operator=(const MeasuringInvoiceOn &) = delete;
};

const QRectF invoicePageRect(0, 0, a4Width, a4Height);

QRectF invoiceContentArea(InvoiceTemplate kind)
{
    // Modern has no margins because its header runs to the edges and its body pads itself. Bold
    // has none on the left, where its bar touches the edge of the page.
    QMarginsF margins(36, 36, 36, 36);
    if (kind == InvoiceTemplate::modern)
        margins = QMarginsF(0, 0, 0, 0);
    else if (kind == InvoiceTemplate::bold)
        margins = QMarginsF(0, 36, 36, 36);
    return invoicePageRect.marginsRemoved(margins);
}

struct LaidOutInvoice
{
    pdf::ItemPtr content;
    QRectF rect; // where the content goes; its height is the content's
};

// The page's content when it fits the page at the page's squeeze, measured on the current device.
std::optional<LaidOutInvoice> layOutInvoice(const InvoicePage &page)
{
    const QRectF contentArea = invoiceContentArea(page.in.templateKind);
    QRectF contentRect = contentArea;
    pdf::ItemPtr content;
    switch (page.in.templateKind) {
    case InvoiceTemplate::modern: content = page.modern(); break;
    case InvoiceTemplate::minimal: content = page.minimal(); break;
    case InvoiceTemplate::bold:
        content = page.bold();
        // Clears the 14-point bar and a 24-point gap, so the content starts at 38. Only the left
        // edge moves, which leaves a width of 521.28.
        contentRect.setLeft(contentArea.left() + 14 + 24);
        break;
    case InvoiceTemplate::classic: content = page.classic(); break;
    }
    const QSizeF size = content->measure(contentRect.width());
    // The hundredth of a point absorbs rounding in the summed heights, so content that exactly
    // fills the page is not refused.
    if (size.height() > contentRect.height() + 0.01)
        return std::nullopt;
    // The rectangle starts at the top and is only as high as the content, so a short invoice
    // leaves its spare room at the bottom.
    return LaidOutInvoice{content, QRectF(contentRect.topLeft(), QSizeF(contentRect.width(), size.height()))};
}

// The first squeeze at which the page fits, tightest last.
std::optional<LaidOutInvoice> layOutInvoiceSqueezed(InvoicePage &page)
{
    for (const InvoiceSqueeze &squeeze : invoiceSqueezes) {
        // Left on the page when a step fits; after a failure the page keeps the tightest one.
        page.squeeze = squeeze;
        if (std::optional<LaidOutInvoice> laid = layOutInvoice(page))
            return laid;
    }
    return std::nullopt;
}

// How many of the page's lines, from the first, fit at the tightest squeeze.
int invoiceLinesThatFit(const InvoicePage &page)
{
    // Tried on a copy, as the loop replaces the line items and the caller still needs the full
    // list.
    InvoicePage trial = page;
    trial.squeeze = invoiceSqueezes.back();
    const QList<InvoiceLineItem> all = page.in.lineItems;
    int fits = 0;
    // The answer always lies from fits up to, but not including, tooMany, which starts one past
    // the end so that all lines can be the answer. With 30 lines of which 18 fit, the tries are
    // 15, 23, 19, 17 and 18. It relies on more lines never making the page shorter.
    int tooMany = int(all.size()) + 1;
    while (tooMany - fits > 1) {
        const int middle = (fits + tooMany) / 2;
        trial.in.lineItems = all.first(middle);
        if (layOutInvoice(trial))
            fits = middle;
        else
            tooMany = middle;
    }
    // Still 0 when not even one line fits, for instance because long notes fill the page.
    return fits;
}

struct RenderedInvoice
{
    QByteArray bytes;
    std::optional<int> linesThatFit; // set when the document does not fit
};

RenderedInvoice renderInvoicePage(InvoicePage page)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    setUpInvoiceWriter(writer);
    writer.setCreator(QStringLiteral("Plumquill"));
    writer.setTitle(page.title() + u' ' + page.in.number);
    // Declared after the writer, so it is destroyed first and the thread is never left pointing at
    // a dead device.
    const MeasuringInvoiceOn measuring(&writer);

    // The page has a fixed size and no continuation: content that does not fit even at the
    // tightest squeeze is refused rather than cut off.
    const std::optional<LaidOutInvoice> laid = layOutInvoiceSqueezed(page);
    if (!laid)
        return {{}, invoiceLinesThatFit(page)};

    const QRectF contentArea = invoiceContentArea(page.in.templateKind);
    QPainter painter(&writer);
    painter.setRenderHint(QPainter::Antialiasing);
    // Painted from back to front: background, bar, content, stamp. Filling the page any later
    // would cover what is already there.
    painter.fillRect(invoicePageRect, page.in.backgroundColor);
    if (page.in.templateKind == InvoiceTemplate::bold)
        painter.fillRect(QRectF(contentArea.left(), contentArea.top(), 14, contentArea.height()), page.in.accentColor);
    laid->content->paint(painter, laid->rect);
    if (page.in.paidInFull)
        drawPaidStamp(painter, contentArea);
    // Ending the painter is what finishes the PDF, so the buffer must not be read before this.
    painter.end();
    return {buffer.data(), std::nullopt};
}

InvoicePage invoicePageOf(InvoicePdfRequest request, DiagnosticLog *log)
{
    InvoicePage page;
    page.in = std::move(request);
    // A stored subtotal means the document keeps its recorded figures, with a missing tax counted
    // as 0; otherwise everything is worked out from the lines.
    if (page.in.subtotalOverride) {
        page.totals = storedDocumentTotals(*page.in.subtotalOverride, page.in.taxOverride.value_or(0.0), page.in.discount,
                                           page.in.totalOverride);
    } else {
        page.totals = documentTotals(page.in.lineItems, page.in.showTax, page.in.pricesIncludeTax, page.in.discount);
    }
    // Comes after the totals, because the link carries the amount to pay.
    page.link = buildPaypalMeLink(page.in.paypalMeUsername, page.totals.total);
    if (page.in.logoBytes) {
        page.logo = QImage::fromData(*page.in.logoBytes);
        // A logo stored before pictures were scaled when chosen: drawn at the size it needs.
        if (!page.logo.isNull() && logoPixelsFor(page.logo.size()) != page.logo.size())
            page.logo = page.logo.scaled(logoPixelsFor(page.logo.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // An unreadable logo does not stop the document. Callers that only check the layout pass
        // no log, so the message appears just when a PDF is built.
        if (page.logo.isNull() && log) {
            log->log(QStringLiteral("Invoice PDF: the logo is not a readable image (") + QString::number(page.in.logoBytes->size())
                     + QStringLiteral(" bytes); the document is drawn without it"));
        }
    }
    return page;
}

} // namespace

void InvoicePdfRequest::applyStyle(const InvoiceStyle &style, const QColor &applicationAccent)
{
    // Without an accent of its own the style follows the application's, so the caller passes the
    // current one each time.
    accentColor = style.accentOverride.value_or(applicationAccent);
    backgroundColor = style.background;
    bodyTextColor = style.bodyText;
    headingColor = style.heading;
    tableLineColor = style.tableLine;
    logoScale = style.logoScale;
    logoPosition = style.logoPosition;
}

InvoicePdfService::InvoicePdfService(DiagnosticLog &log) : _log(log) {}

PreparedInvoiceLogo prepareInvoiceLogo(const QString &path)
{
    // Problems come back inside the result instead of being thrown, so the caller has to look at
    // the error before using the bytes.
    const auto refused = [](const UserWords &problem, const QString &detail = {}) {
        return PreparedInvoiceLogo{{}, {}, std::make_exception_ptr(StateError(problem, detail))};
    };
    const UserWords notAnImage = u"The chosen file isn't a complete PNG or JPEG picture, so it can't be used as a logo. "
                                 u"Choose another file.";
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refused(u"Couldn't read the chosen file.", file.errorString());
    const UserWords tooLarge = u"The chosen file is larger than 20 MB, too large for a logo. Choose a smaller picture.";
    if (file.size() > largestLogoFileBytes)
        return refused(tooLarge);
    // Reads one byte past the limit, so a file that grew after the size check, or did not report
    // its true size, is still caught without loading all of it.
    const QByteArray bytes = file.read(largestLogoFileBytes + 1);
    if (bytes.size() > largestLogoFileBytes)
        return refused(tooLarge);

    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    // The reader sees only bytes and no file name, so the format comes from the content: a JPEG
    // named .png is treated as a JPEG.
    QImageReader reader(&source);
    const QByteArray format = reader.format();
    const QSize size = reader.size();
    // Format and dimensions come before the pixels are decoded, so a file that is no picture is
    // turned away early.
    if (format.isEmpty() || !size.isValid() || size.isEmpty())
        return refused(notAnImage);
    if (format == "jpeg" && !jpegIsWhole(bytes))
        return refused(notAnImage);
    const QSize wanted = logoPixelsFor(size);
    QImage image;
    // Must be set before read() to have any effect.
    if (format == "jpeg")
        reader.setScaledSize(wanted); // decoded at the smaller size, not whole and then scaled
    // Decoded even when the file's own bytes are returned below, because a good header does not
    // prove that the picture data can be read.
    if (!reader.read(&image) || image.isNull())
        return refused(notAnImage);

    const bool keptFormat = format == "png" || format == "jpeg";
    // A PNG or JPEG that is already small enough is kept byte for byte, so a JPEG loses nothing to
    // a second compression.
    if (keptFormat && wanted == size)
        return {bytes, format == "png" ? QStringLiteral("image/png") : QStringLiteral("image/jpeg"), {}};
    // Skipped for a JPEG the reader has already brought to this size; other formats were decoded
    // whole and are scaled here.
    if (image.size() != wanted)
        image = image.scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Any other readable format, a BMP for example, is stored as PNG, which loses no detail and
    // keeps transparency.
    const QByteArray written = format == "jpeg" ? QByteArray("jpeg") : QByteArray("png");
    QByteArray out;
    QBuffer target(&out);
    target.open(QIODevice::WriteOnly);
    QImageWriter writer(&target, written);
    if (written == "jpeg")
        writer.setQuality(90);
    if (!writer.write(image))
        return refused(notAnImage);
    return {out, written == "jpeg" ? QStringLiteral("image/jpeg") : QStringLiteral("image/png"), {}};
}

UserWords InvoicePdfService::tooManyLinesText(int linesThatFit)
{
    // With no room for even one line, a count would not help, so the text points at the notes and
    // payment details instead.
    if (linesThatFit <= 0)
        return tooManyLinesMessage + u": shorten the notes or the payment details.";
    return tooManyLinesMessage
           + UserWords(u": at most %1 %2 with these notes and details.")
                 .arg(linesThatFit, linesThatFit == 1 ? UserWords(u"line fits") : UserWords(u"lines fit"));
}

std::optional<int> InvoicePdfService::linesThatFitIfTooMany(const InvoicePdfRequest &request)
{
    pdf::pinnedFontFamilies();
    // No log is passed, since this is only a check and a bad logo would otherwise be reported here
    // as well as by build().
    InvoicePage page = invoicePageOf(request, nullptr);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // Never painted on: it is there so that text is measured just as it will be for the real
    // document.
    QPdfWriter writer(&buffer);
    setUpInvoiceWriter(writer);
    const MeasuringInvoiceOn measuring(&writer);
    // Only the tightest step is tried, as the question is whether the document fits at all, not
    // how it will look.
    page.squeeze = invoiceSqueezes.back();
    if (layOutInvoice(page))
        return std::nullopt;
    return invoiceLinesThatFit(page);
}

QString InvoicePdfService::unprintableCharacters(const InvoicePdfRequest &request)
{
    // The families must be registered before canDraw can answer for them.
    pdf::pinnedFontFamilies();
    const InvoiceSettings &own = request.settings;
    // What the user or the settings supply; the templates' fixed labels are not checked. A new
    // text field printed on the page has to be added here too.
    QStringList texts{request.clientName, request.clientAddress, request.clientEmail, request.clientBusinessNumber,
                      request.number, request.notes, request.paymentInstructions, request.taxName,
                      request.currencySymbol, request.businessNumberLabel,
                      request.titleOverride.value_or(own.invoiceHeading), own.businessName, own.businessNumber,
                      own.address(), own.email};
    for (const InvoiceLineItem &line : request.lineItems)
        texts << line.description << line.unit;
    // Shared by all the texts, so a character is looked up and reported once, in the order it is
    // first met.
    QSet<char32_t> seen;
    QStringList unprintable;
    for (const QString &text : std::as_const(texts)) {
        // Taken as whole code points: in UTF-16 an emoji would arrive as two surrogate halves,
        // neither of which is a character with a glyph.
        for (const char32_t c : text.toUcs4()) {
            // Line breaks, spaces and invisible marks are never drawn as glyphs.
            const QChar::Category category = QChar::category(c);
            // The two ranges are variation selectors, which Unicode classes as nonspacing marks,
            // so the category tests alone would let them through.
            if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line
                || category == QChar::Separator_Paragraph || category == QChar::Separator_Space
                || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) || seen.contains(c))
                continue;
            seen.insert(c);
            if (!pdf::canDraw(c))
                unprintable << QString::fromUcs4(&c, 1);
        }
    }
    // Empty when everything can be drawn, so callers can test for that.
    return unprintable.join(u' ');
}

QCoro::Task<QByteArray> InvoicePdfService::build(InvoicePdfRequest request) const
{
    InvoicePage page = invoicePageOf(std::move(request), &_log);
    // A figure beyond any real amount ("inf" among them) is never printed, and a save builds
    // its PDF before it writes anything.
    if (const std::optional<UserWords> problem = invoiceAmountProblem(page.in.lineItems, page.totals.discount, page.totals))
        throw StateError(*problem);
    pdf::pinnedFontFamilies(); // registered here, on the GUI thread, before the drawing thread uses them
    // The worker gets its own copy of the page, so nothing it reads is shared with this coroutine.
    QFuture<RenderedInvoice> drawing = QtConcurrent::run([page] { return renderInvoicePage(page); });
    // Waiting this way leaves the GUI thread free while the page is drawn.
    const RenderedInvoice rendered = co_await drawing;
    // Tests whether a count is set, not its value: 0 also means the document did not fit, and the
    // bytes are then empty.
    if (rendered.linesThatFit)
        throw StateError(tooManyLinesText(*rendered.linesThatFit));
    co_return rendered.bytes;
}

} // namespace pq
