#include "services/invoices/invoice_pdf_service.h"

#include "base/exceptions.h"
#include "core/invoice_arithmetic.h"
#include "core/number_text.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/invoices/invoice_pdf_layout.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainterPath>
#include <QPdfWriter>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <qrcodegen.hpp>

#include <cmath>

namespace pq {

namespace {

using namespace pdf;

const QColor grey(0x75, 0x75, 0x75);
const QColor lightGrey(0x9E, 0x9E, 0x9E);
const QColor darkGrey(0x61, 0x61, 0x61);
const QColor band(0xF5, 0xF5, 0xF5);
const QColor stampRed(0xF4, 0x43, 0x36);
const QColor white(0xFF, 0xFF, 0xFF);

constexpr double pageWidth = 595.28;
constexpr double pageHeight = 841.89;

bool blank(const QString &text)
{
    return text.trimmed().isEmpty();
}

QColor tintOf(const QColor &accent)
{
    const auto toWhite = [](int channel) { return int(std::lround(channel + (255 - channel) * 0.85)); };
    return QColor(toWhite(accent.red()), toWhite(accent.green()), toWhite(accent.blue()));
}

QString quantityText(const InvoiceLineItem &line)
{
    const bool whole = std::isfinite(line.quantity) && line.quantity == std::floor(line.quantity);
    QString text = whole ? QString::number(line.quantity, 'f', 0) : formatMoney(line.quantity);
    if (!line.unit.isEmpty())
        text += u' ' + line.unit;
    return text;
}

// Everything one drawing needs, worked out before it starts.
struct Page
{
    InvoicePdfRequest in;
    QImage logo; // null: none
    DocumentTotals totals;
    std::optional<QString> link;

    QString money(double amount) const { return in.currencySymbol + formatMoney(amount); }
    QString title() const { return in.titleOverride.value_or(in.settings.invoiceHeading); }
    TextStyle body(double size = 12, bool bold = false) const { return {size, bold, in.bodyTextColor}; }
    static TextStyle styled(double size, bool bold, const QColor &color) { return {size, bold, color}; }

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
            const QString label = in.businessNumberLabel.isEmpty() ? QStringLiteral("Business number") : in.businessNumberLabel;
            lines << label + QStringLiteral(": ") + in.clientBusinessNumber;
        }
        return lines;
    }

    ItemPtr logoPlacement(ItemPtr header, double baseHeight, bool onWhiteBox) const
    {
        if (logo.isNull())
            return header;
        ItemPtr picture = image(logo, baseHeight * std::max(in.logoScale, 0.0));
        if (onWhiteBox)
            picture = box(picture, QMarginsF(4, 4, 4, 4), white, false);
        switch (in.logoPosition) {
        case InvoiceLogoPosition::center: return column({picture, space(8), header}, Align::center);
        case InvoiceLogoPosition::right: return row({header, hspace(12), picture}, Align::start, 0);
        case InvoiceLogoPosition::left: break;
        }
        return row({picture, hspace(12), header}, Align::start, 2);
    }

    ItemPtr billToBlock() const
    {
        std::vector<ItemPtr> items{text(QStringLiteral("BILL TO"), styled(9, false, grey)),
                                   text(in.clientName, body(12, true))};
        for (const QString &line : furtherBillToLines())
            items.push_back(text(line, body(9)));
        return column(std::move(items), Align::stretch);
    }

    ItemPtr lineTable(bool smallLabels, TableStyle style) const
    {
        const TextStyle headerStyle = smallLabels ? styled(8, true, lightGrey) : body(12, true);
        const auto label = [&](const QString &t) { return smallLabels ? t.toUpper() : t; };
        std::vector<ItemPtr> header{text(label(QStringLiteral("Description")), headerStyle),
                                    text(label(QStringLiteral("Qty")), headerStyle, Qt::AlignRight),
                                    text(label(QStringLiteral("Unit price")), headerStyle, Qt::AlignRight),
                                    text(label(QStringLiteral("Amount")), headerStyle, Qt::AlignRight)};
        std::vector<std::vector<ItemPtr>> rows;
        for (const InvoiceLineItem &line : in.lineItems) {
            rows.push_back({text(line.description, body()), text(quantityText(line), body(), Qt::AlignRight),
                            text(money(line.unitPrice), body(), Qt::AlignRight),
                            text(money(line.quantity * line.unitPrice), body(), Qt::AlignRight)});
        }
        return table({4, 1.4, 1.4, 1.4}, std::move(header), std::move(rows), std::move(style));
    }

    static ItemPtr totalsRow(const QString &label, const QString &value, const TextStyle &style)
    {
        return box(spread(text(label, style), text(value, style, Qt::AlignRight)), QMarginsF(0, 3, 0, 3));
    }
    // Rows 1 to 3: subtotal, discount (and subtotal after it), tax, as far as they apply.
    std::vector<ItemPtr> totalsRows(const QColor &color) const
    {
        const TextStyle style = styled(11, false, color);
        std::vector<ItemPtr> rows;
        if (in.showTax)
            rows.push_back(totalsRow(QStringLiteral("Subtotal"), money(totals.subtotal), style));
        if (totals.discount > 0) {
            rows.push_back(totalsRow(QStringLiteral("Discount"), u'-' + money(totals.discount), style));
            if (in.showTax)
                rows.push_back(totalsRow(QStringLiteral("Subtotal after discount"), money(totals.subtotal - totals.discount), style));
        }
        if (in.showTax)
            rows.push_back(totalsRow(in.taxName, money(totals.tax), style));
        return rows;
    }

    ItemPtr qrCode(const QString &url) const
    {
        const qrcodegen::QrCode code = qrcodegen::QrCode::encodeText(url.toUtf8().constData(), qrcodegen::QrCode::Ecc::LOW);
        const QColor color = in.bodyTextColor;
        return square(48, [code, color](QPainter &painter, const QRectF &rect) {
            const int n = code.getSize();
            const double module = rect.width() / n;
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
    std::vector<ItemPtr> notesAndPayment() const
    {
        const bool notes = !blank(in.notes);
        const bool payment = !blank(in.paymentInstructions);
        if (!notes && !payment && !link)
            return {};
        std::vector<ItemPtr> items{space(24), rule(1, in.tableLineColor), space(8)};
        if (notes)
            items.push_back(text(in.notes, body()));
        if (notes && payment)
            items.push_back(space(8));
        if (payment) {
            items.push_back(text(QStringLiteral("PAYMENT DETAILS"), styled(9, false, grey)));
            items.push_back(space(2));
            items.push_back(text(in.paymentInstructions, body()));
        }
        if ((notes || payment) && link)
            items.push_back(space(8));
        if (link) {
            TextStyle linkStyle = styled(12, false, in.accentColor);
            linkStyle.underline = true;
            linkStyle.href = *link;
            ItemPtr left = column({text(QStringLiteral("PAY ONLINE"), styled(9, false, grey)), space(2),
                                   text(QStringLiteral("Pay now via PayPal"), linkStyle)});
            items.push_back(spread(left, row({hspace(12), qrCode(*link)})));
        }
        return items;
    }

    static void append(std::vector<ItemPtr> &to, std::vector<ItemPtr> more)
    {
        to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }

    QString numberAndDate(const QString &joiner) const { return in.number + joiner + formatDocumentDate(in.issueDate); }

    ItemPtr classic() const
    {
        std::vector<ItemPtr> nameLines{text(in.settings.businessName, styled(18, true, in.headingColor))};
        for (const QString &line : {labelledBusinessNumber(), in.settings.address(), in.settings.email}) {
            if (!line.isEmpty())
                nameLines.push_back(text(line, body()));
        }
        ItemPtr right = column({text(title(), styled(16, true, in.headingColor), Qt::AlignRight),
                                text(in.number, body(), Qt::AlignRight),
                                text(formatDocumentDate(in.issueDate), body(), Qt::AlignRight)},
                               Align::end);
        std::vector<ItemPtr> totalsColumn = totalsRows(in.bodyTextColor);
        totalsColumn.push_back(rule(1, in.tableLineColor));
        totalsColumn.push_back(totalsRow(QStringLiteral("Total"), money(totals.total), body(13, true)));
        std::vector<ItemPtr> items{
            spread(logoPlacement(column(std::move(nameLines)), 44, false), right),
            space(8),
            rule(1.5, in.tableLineColor),
            space(12),
            billToBlock(),
            space(16),
            lineTable(false, TableStyle{.headerRule = std::pair<double, QColor>(1, in.tableLineColor)}),
            space(16),
            atRight(220, column(std::move(totalsColumn), Align::stretch)),
        };
        append(items, notesAndPayment());
        return column(std::move(items), Align::stretch);
    }

    ItemPtr modern() const
    {
        const QColor tint = tintOf(in.accentColor);
        ItemPtr right = column({text(title(), styled(16, true, white), Qt::AlignRight),
                                text(in.number, styled(12, false, white), Qt::AlignRight),
                                text(formatDocumentDate(in.issueDate), styled(12, false, white), Qt::AlignRight)},
                               Align::end);
        ItemPtr header = box(spread(logoPlacement(text(in.settings.businessName, styled(20, true, white)), 36, true), right,
                                    Align::center),
                             QMarginsF(36, 28, 36, 24), in.accentColor);
        std::vector<ItemPtr> body;
        const QStringList details = businessDetails();
        if (!details.isEmpty()) {
            body.push_back(text(details.join(QStringLiteral("  ·  ")), styled(9, false, grey)));
            body.push_back(space(16));
        }
        body.push_back(billToBlock());
        body.push_back(space(16));
        body.push_back(lineTable(false, TableStyle{.headerFill = tint}));
        body.push_back(space(16));
        std::vector<ItemPtr> totalsColumn = totalsRows(in.bodyTextColor);
        if (!totalsColumn.empty())
            totalsColumn.push_back(space(4));
        totalsColumn.push_back(box(spread(text(QStringLiteral("Total"), this->body(13, true)),
                                          text(money(totals.total), this->body(13, true), Qt::AlignRight)),
                                   QMarginsF(8, 6, 8, 6), tint));
        body.push_back(atRight(220, column(std::move(totalsColumn), Align::stretch)));
        append(body, notesAndPayment());
        return column({header, box(column(std::move(body), Align::stretch), QMarginsF(36, 24, 36, 36))}, Align::stretch);
    }

    ItemPtr minimal() const
    {
        ItemPtr nameBlock = column({text(in.settings.businessName, styled(22, false, in.headingColor)), space(4),
                                    text(businessDetails().join(QStringLiteral("   ")), styled(9, false, grey))});
        std::vector<ItemPtr> billed{text(QStringLiteral("Billed to").toUpper(), styled(8, true, lightGrey)),
                                    text(in.clientName, body())};
        for (const QString &line : furtherBillToLines())
            billed.push_back(text(line, styled(9, false, darkGrey)));
        ItemPtr right = column({text(title().toUpper(), styled(8, true, lightGrey), Qt::AlignRight),
                                text(in.number, body(), Qt::AlignRight),
                                text(formatDocumentDate(in.issueDate), body(), Qt::AlignRight)},
                               Align::end);
        std::vector<ItemPtr> totalsColumn = totalsRows(grey);
        if (in.showTax || totals.discount > 0)
            totalsColumn.push_back(space(6));
        totalsColumn.push_back(text(QStringLiteral("Total"), styled(9, false, lightGrey), Qt::AlignRight));
        totalsColumn.push_back(text(money(totals.total), styled(22, true, in.accentColor), Qt::AlignRight));
        std::vector<ItemPtr> items{
            logoPlacement(nameBlock, 40, false),
            space(32),
            spread(column(std::move(billed)), right, Align::center),
            space(28),
            lineTable(true, TableStyle{}),
            space(8),
            rule(0.5, in.tableLineColor),
            space(16),
            atRight(240, column(std::move(totalsColumn), Align::stretch)),
        };
        append(items, notesAndPayment());
        return column(std::move(items), Align::stretch);
    }

    ItemPtr bold() const
    {
        const QColor tint = tintOf(in.accentColor);
        std::vector<ItemPtr> inside = totalsRows(white);
        const bool withRows = !inside.empty();
        inside.push_back(text(QStringLiteral("TOTAL  ") + money(totals.total), styled(16, true, white), Qt::AlignRight));
        ItemPtr totalsBox = box(column(std::move(inside), withRows ? Align::stretch : Align::end), QMarginsF(16, 12, 16, 12),
                                in.accentColor, withRows);
        std::vector<ItemPtr> items{
            spread(logoPlacement(text(in.settings.businessName, styled(16, true, in.headingColor)), 40, false),
                   text(title(), styled(30, true, in.accentColor), Qt::AlignRight)),
            space(4),
            text(businessDetails().join(QStringLiteral("  ·  ")), styled(9, false, grey)),
            space(4),
            text(numberAndDate(QStringLiteral("   ·   ")), body()),
            space(20),
            billToBlock(),
            space(16),
            lineTable(false, TableStyle{.headerFill = tint, .bandFill = band}),
            space(16),
            column({totalsBox}, withRows ? Align::stretch : Align::end),
        };
        append(items, notesAndPayment());
        return column(std::move(items), Align::stretch);
    }
};

void drawPaidStamp(QPainter &painter, const QRectF &area)
{
    TextStyle style{90, true, stampRed};
    style.letterSpacing = 4;
    const QFont font = fontFor(style);
    const QFontMetricsF metrics(font, painter.device());
    const QSizeF textSize(metrics.horizontalAdvance(QStringLiteral("PAID")), metrics.height());
    const double border = 6;
    const QSizeF boxSize(textSize.width() + 2 * 12 + 2 * border, textSize.height() + 2 * 4 + 2 * border);
    painter.save();
    painter.setOpacity(0.45);
    painter.translate(area.center());
    painter.rotate(0.5 * 180.0 / M_PI);
    const QRectF outer(-boxSize.width() / 2, -boxSize.height() / 2, boxSize.width(), boxSize.height());
    QPainterPath frame;
    frame.setFillRule(Qt::OddEvenFill);
    frame.addRect(outer);
    frame.addRect(outer.marginsRemoved(QMarginsF(border, border, border, border)));
    painter.fillPath(frame, stampRed);
    painter.setFont(font);
    painter.setPen(stampRed);
    painter.drawText(QRectF(-textSize.width() / 2, -textSize.height() / 2, textSize.width(), textSize.height()),
                     Qt::AlignCenter, QStringLiteral("PAID"));
    painter.restore();
}

struct Rendered
{
    QByteArray bytes;
    bool tooTall = false;
};

Rendered render(const Page &page)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72); // one device unit is one point
    writer.setPageSize(QPageSize(QSizeF(210, 297), QPageSize::Millimeter, QStringLiteral("A4")));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setCreator(QStringLiteral("Plumquill"));
    writer.setTitle(page.title() + u' ' + page.in.number);
    setMeasuringDevice(&writer);

    QMarginsF margins(36, 36, 36, 36);
    if (page.in.templateKind == InvoiceTemplate::modern)
        margins = QMarginsF(0, 0, 0, 0);
    else if (page.in.templateKind == InvoiceTemplate::bold)
        margins = QMarginsF(0, 36, 36, 36);
    const QRectF pageRect(0, 0, pageWidth, pageHeight);
    const QRectF contentArea = pageRect.marginsRemoved(margins);

    ItemPtr content;
    QRectF contentRect = contentArea;
    switch (page.in.templateKind) {
    case InvoiceTemplate::modern: content = page.modern(); break;
    case InvoiceTemplate::minimal: content = page.minimal(); break;
    case InvoiceTemplate::bold:
        content = page.bold();
        contentRect.setLeft(contentArea.left() + 14 + 24);
        break;
    case InvoiceTemplate::classic: content = page.classic(); break;
    }
    const QSizeF size = content->measure(contentRect.width());
    // The page has a fixed size and no continuation: content that does not fit is refused
    // rather than cut off.
    if (size.height() > contentRect.height() + 0.01) {
        setMeasuringDevice(nullptr);
        return {{}, true};
    }

    QPainter painter(&writer);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(pageRect, page.in.backgroundColor);
    if (page.in.templateKind == InvoiceTemplate::bold)
        painter.fillRect(QRectF(contentArea.left(), contentArea.top(), 14, contentArea.height()), page.in.accentColor);
    content->paint(painter, QRectF(contentRect.topLeft(), QSizeF(contentRect.width(), size.height())));
    if (page.in.paidInFull)
        drawPaidStamp(painter, contentArea);
    painter.end();
    setMeasuringDevice(nullptr);
    return {buffer.data(), false};
}

} // namespace

void InvoicePdfRequest::applyStyle(const InvoiceStyle &style, const QColor &applicationAccent)
{
    accentColor = style.accentOverride.value_or(applicationAccent);
    backgroundColor = style.background;
    bodyTextColor = style.bodyText;
    headingColor = style.heading;
    tableLineColor = style.tableLine;
    logoScale = style.logoScale;
    logoPosition = style.logoPosition;
}

InvoicePdfService::InvoicePdfService(DiagnosticLog &log) : _log(log) {}

QCoro::Task<QByteArray> InvoicePdfService::build(InvoicePdfRequest request) const
{
    Page page;
    page.in = std::move(request);
    if (page.in.subtotalOverride) {
        page.totals = storedDocumentTotals(*page.in.subtotalOverride, page.in.taxOverride.value_or(0.0), page.in.discount);
    } else {
        page.totals = documentTotals(page.in.lineItems, page.in.showTax, page.in.pricesIncludeTax, page.in.discount);
    }
    page.link = buildPaypalMeLink(page.in.paypalMeUsername, page.totals.total);
    if (page.in.logoBytes) {
        page.logo = QImage::fromData(*page.in.logoBytes);
        if (page.logo.isNull()) {
            _log.log(QStringLiteral("Invoice PDF: the logo is not a readable image (") + QString::number(page.in.logoBytes->size())
                     + QStringLiteral(" bytes); the document is drawn without it"));
        }
    }
    pinnedFontFamilies(); // registered here, on the GUI thread, before the drawing thread uses them
    QFuture<Rendered> drawing = QtConcurrent::run([page] { return render(page); });
    const Rendered rendered = co_await drawing;
    if (rendered.tooTall)
        throw StateError(tooManyLinesMessage);
    co_return rendered.bytes;
}

} // namespace pq
