#include "core/invoice_arithmetic.h"

#include "build_settings.h"
#include "core/number_text.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace pq {

DiscountedTotals applyDiscountToTotals(double discount, double subtotal, double tax)
{
    DiscountedTotals out;
    // std::clamp needs lo <= hi: a negative subtotal leaves no room for a discount.
    out.discount = subtotal > 0 ? std::clamp(discount, 0.0, subtotal) : 0.0;
    out.tax = subtotal == 0 ? 0.0 : tax * (subtotal - out.discount) / subtotal;
    out.total = subtotal - out.discount + out.tax;
    return out;
}

double lineNet(const InvoiceLineItem &line, bool showTax, bool pricesIncludeTax)
{
    const double gross = line.quantity * line.unitPrice;
    return showTax && pricesIncludeTax ? gross - line.taxAmount : gross;
}

double proposedLineTax(double quantity, double unitPrice, double ratePercent, bool pricesIncludeTax)
{
    const double gross = quantity * unitPrice;
    if (pricesIncludeTax)
        return gross - gross / (ratePercent / 100.0 + 1.0);
    return gross * ratePercent / 100.0;
}

namespace {

// An amount as the whole number of cents it is written with (roundMoney's rule), kept in a
// double: sums of whole cents stay exact far beyond the largest invoice amount. Not-finite
// amounts stay as they are.
double wholeCents(double amount)
{
    return std::isfinite(amount) ? std::round(roundMoney(amount) * 100.0) : amount;
}

// The sum of the nets as documents stored before figures were rounded line by line made it.
double unroundedSubtotal(const QList<InvoiceLineItem> &lines, bool pricesIncludeTax)
{
    double subtotal = 0;
    for (const InvoiceLineItem &line : lines)
        subtotal += lineNet(line, true, pricesIncludeTax);
    return subtotal;
}

} // namespace

DocumentTotals documentTotals(const QList<InvoiceLineItem> &lines, bool showTax, bool pricesIncludeTax,
                              double discount)
{
    double subtotal = 0;
    double tax = 0;
    for (const InvoiceLineItem &line : lines) {
        const double amount = wholeCents(line.quantity * line.unitPrice);
        const double lineTax = showTax ? wholeCents(line.taxAmount) : 0.0;
        subtotal += showTax && pricesIncludeTax ? amount - lineTax : amount;
        tax += lineTax;
    }
    const double applied = subtotal > 0 ? std::clamp(wholeCents(discount), 0.0, subtotal) : 0.0;
    // The discount reduces the tax in proportion, rounded once to cents.
    const double reducedTax = subtotal == 0 ? 0.0 : wholeCents(tax * (subtotal - applied) / subtotal / 100.0);
    return {subtotal / 100.0, applied / 100.0, reducedTax / 100.0, (subtotal - applied + reducedTax) / 100.0};
}

DocumentTotals storedDocumentTotals(double subtotal, double tax, double discount, std::optional<double> total)
{
    const double ceiling = subtotal + tax;
    const double applied = ceiling > 0 ? std::clamp(discount, 0.0, ceiling) : 0.0;
    return {subtotal, applied, tax, total.value_or(subtotal + tax - applied)};
}

bool storedPricesIncludeTax(const InvoiceRecord &record)
{
    const QString stored = formatMoney(record.subtotal);
    const auto madeWith = [&](bool pricesIncludeTax) {
        return formatMoney(documentTotals(record.lineItems, true, pricesIncludeTax, 0).subtotal) == stored
            || formatMoney(unroundedSubtotal(record.lineItems, pricesIncludeTax)) == stored;
    };
    return madeWith(true) && !madeWith(false);
}

std::optional<double> storedTaxRatePercent(const InvoiceRecord &record)
{
    if (record.taxRatePercent)
        return record.taxRatePercent;
    if (record.subtotal == 0)
        return std::nullopt;
    // The stored tax is after the discount: the lines' own taxes are the rate's share of the
    // subtotal, whichever way prices were written.
    double lineTaxes = 0;
    for (const InvoiceLineItem &line : record.lineItems)
        lineTaxes += line.taxAmount;
    return lineTaxes / record.subtotal * 100.0;
}

bool beyondLargestInvoiceAmount(double value)
{
    return !std::isfinite(value) || std::abs(value) > largestInvoiceAmount;
}

QString aboveLargestInvoiceAmountText(const QString &subject)
{
    return subject + QStringLiteral(" is above ") + formatMoney(largestInvoiceAmount)
        + QStringLiteral(", the most a document takes.");
}

namespace {

UserWords aboveLargestInvoiceAmountWords(const UserWords &subject)
{
    return UserWords(u"%1 is above %2, the most a document takes.").arg(subject, formatMoney(largestInvoiceAmount));
}

} // namespace

std::optional<UserWords> invoiceAmountProblem(const QList<InvoiceLineItem> &lines, double discount,
                                            const DocumentTotals &totals)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const InvoiceLineItem &line = lines.at(i);
        const std::pair<const char *, double> values[] = {{"quantity", line.quantity},
                                                          {"unit price", line.unitPrice},
                                                          {"tax", line.taxAmount},
                                                          {"amount", line.quantity * line.unitPrice}};
        for (const auto &[what, value] : values) {
            if (beyondLargestInvoiceAmount(value))
                return aboveLargestInvoiceAmountWords(UserWords(u"Line %1: the %2").arg(i + 1, QLatin1String(what)));
        }
    }
    if (beyondLargestInvoiceAmount(discount))
        return aboveLargestInvoiceAmountWords(u"The discount");
    for (const double figure : {totals.subtotal, totals.tax, totals.total}) {
        if (beyondLargestInvoiceAmount(figure))
            return aboveLargestInvoiceAmountWords(u"The total");
    }
    return std::nullopt;
}

QString paymentLinkBase()
{
    return QString::fromUtf8(build::paymentLinkBase);
}

std::optional<QString> buildPaypalMeLink(const QString &userName, double amount)
{
    return buildPaypalMeLink(userName, amount, paymentLinkBase());
}

std::optional<QString> buildPaypalMeLink(const QString &userName, double amount, const QString &baseAddress)
{
    QString name = userName.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    for (const QLatin1String scheme : {QLatin1String("http://"), QLatin1String("https://")}) {
        if (name.startsWith(scheme)) {
            name.remove(0, scheme.size());
            break;
        }
    }
    const QUrl base(baseAddress);
    const QString host = base.host();
    for (const QString &prefix : {QStringLiteral("www.") + host + u'/', host + u'/'}) {
        if (!host.isEmpty() && name.startsWith(prefix, Qt::CaseInsensitive)) {
            name.remove(0, prefix.size());
            break;
        }
    }
    if (name.startsWith(u'@'))
        name.remove(0, 1);
    name.remove(u'/');
    if (name.isEmpty())
        return std::nullopt;
    // The name is one path segment whatever it holds: "?", "#" or "%" cannot end the path or
    // start a query in the printed link.
    QUrl link = base;
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(name));
    link.setPath(base.path(QUrl::FullyEncoded) + segment + u'/' + formatMoney(amount), QUrl::TolerantMode);
    return link.toString(QUrl::FullyEncoded);
}

} // namespace pq
