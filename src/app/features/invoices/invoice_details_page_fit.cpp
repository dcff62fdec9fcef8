#include "features/invoices/invoice_details_page_fit.h"

#include "core/invoice_record.h"
#include "features/invoices/invoice_appearance_samples.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>

namespace pq {

namespace {

// The document of one kind as the editor (invoice, quote) or the record actions (customer
// receipt) would draw it with these details: one sample line, the sample customer, the
// default notes the editor proposes.
InvoicePdfRequest oneLineDocument(const InvoiceDetailsOnPage &details, const QString &kind)
{
    const InvoiceSettings &s = details.settings;
    const bool quote = kind == QLatin1String("quote");
    const bool receipt = kind == QLatin1String("customer receipt");
    InvoicePdfRequest r;
    r.applyStyle(s.style, s.style.accentOverride.value_or(QColor(Qt::black)));
    r.logoBytes = details.logoBytes;
    r.businessNumberLabel = details.businessNumberLabel;
    r.currencySymbol = details.region.currencySymbol;
    r.taxName = details.region.taxName;
    r.showTax = !details.region.taxName.isEmpty();
    r.pricesIncludeTax = details.region.taxInclusive;
    r.lineItems = sampleLines(r.showTax, sampleTaxRate(details.region.defaultTaxRatePercent), r.pricesIncludeTax).first(1);
    r.clientName = sampleCustomerName;
    r.clientEmail = sampleCustomerEmail;
    r.clientAddress = sampleCustomerAddress;
    r.number = proposedDocumentNumber(quote ? InvoiceRecordKind::quote : InvoiceRecordKind::invoice,
                                      quote ? s.nextQuoteNumber : s.nextInvoiceNumber);
    r.issueDate = details.issueDate;
    r.notes = s.defaultNotes;
    r.templateKind = details.templateKind;
    r.settings = s;
    // A receipt drawn from a paid invoice carries no payment details; only an invoice from the
    // editor carries the payment link.
    r.paymentInstructions = receipt ? QString() : s.paymentInstructions;
    r.paypalMeUsername = quote || receipt ? QString() : s.paypalMeUsername;
    if (quote)
        r.titleOverride = s.quoteHeading;
    if (receipt) {
        r.titleOverride = s.receiptHeading;
        r.paidInFull = true;
    }
    return r;
}

bool oneLineDocumentsFit(const InvoiceDetailsOnPage &details)
{
    return oneLineDocumentThatDoesNotFit(details).isEmpty();
}

QString detailsCharactersText(qsizetype count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" character") : QStringLiteral(" characters"));
}

} // namespace

const QByteArray &invoiceLogoStandIn()
{
    static const QByteArray bytes = [] {
        QImage square(4, 4, QImage::Format_RGB32);
        square.fill(Qt::white);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        square.save(&buffer, "PNG");
        return png;
    }();
    return bytes;
}

QString oneLineDocumentThatDoesNotFit(const InvoiceDetailsOnPage &details)
{
    for (const QString kind : {QStringLiteral("invoice"), QStringLiteral("quote"), QStringLiteral("customer receipt")}) {
        if (InvoicePdfService::linesThatFitIfTooMany(oneLineDocument(details, kind)))
            return kind;
    }
    return {};
}

std::optional<InvoiceDetailsRefusal> invoiceDetailsPageRefusal(const InvoiceDetailsOnPage &details,
                                                              const QList<InvoiceDetailsField> &fields)
{
    const QString kind = oneLineDocumentThatDoesNotFit(details);
    if (kind.isEmpty())
        return std::nullopt;
    const QString doesNotFit = QStringLiteral("A one-line ") + kind
                               + QStringLiteral(" with these details doesn't fit on its page \u2014 ");
    // Counted in characters as the user sees them, never splitting one.
    QList<std::pair<QString, QList<uint>>> texts;
    for (const InvoiceDetailsField &field : fields) {
        InvoiceDetailsOnPage copy = details;
        const QList<uint> characters = field.second(copy).toUcs4();
        if (!characters.isEmpty())
            texts.push_back({field.first, characters});
    }
    std::stable_sort(texts.begin(), texts.end(), [](const auto &a, const auto &b) { return a.second.size() > b.second.size(); });
    if (texts.isEmpty())
        return InvoiceDetailsRefusal{fields.isEmpty() ? QString() : fields.front().first,
                                     doesNotFit + QStringLiteral("shorten the texts here.")};
    for (const auto &[name, characters] : std::as_const(texts)) {
        const auto setter = std::find_if(fields.cbegin(), fields.cend(), [&name](const auto &f) { return f.first == name; })->second;
        // The text's first `kept` characters in place of the whole, trimmed as it is stored.
        const auto fitsWith = [&](qsizetype kept) {
            InvoiceDetailsOnPage copy = details;
            setter(copy) = QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData()), kept).trimmed();
            return oneLineDocumentsFit(copy);
        };
        if (!fitsWith(0))
            continue;
        // The longest start that fits: one character more does not.
        qsizetype fits = 0;
        qsizetype tooLong = characters.size();
        while (tooLong - fits > 1) {
            const qsizetype middle = (fits + tooLong) / 2;
            if (fitsWith(middle))
                fits = middle;
            else
                tooLong = middle;
        }
        return InvoiceDetailsRefusal{
            name, doesNotFit + QStringLiteral("shorten this by ") + detailsCharactersText(characters.size() - fits) + u'.'};
    }
    return InvoiceDetailsRefusal{texts.front().first,
                                 doesNotFit + QStringLiteral("shorten this and the other long texts.")};
}

bool invoiceDetailsLeaveNoRoom(const InvoicePdfRequest &request)
{
    InvoicePdfRequest least = request;
    least.notes.clear();
    least.clientName = sampleCustomerName;
    least.clientAddress.clear();
    least.clientEmail.clear();
    least.clientBusinessNumber.clear();
    least.lineItems = {InvoiceLineItem{QStringLiteral("Item"), 1, QString(), 1, 0}};
    least.discount = 0;
    return InvoicePdfService::linesThatFitIfTooMany(least).has_value();
}

QString invoiceDetailsLeaveNoRoomText()
{
    return InvoicePdfService::tooManyLinesMessage.text()
           + QStringLiteral(": the invoicing details leave no room for any line \u2014 shorten them in Invoicing settings.");
}

} // namespace pq
