#include "core/invoice_arithmetic.h"

#include "build_settings.h"
#include "core/number_text.h"

#include <QUrl>

#include <algorithm>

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

DocumentTotals documentTotals(const QList<InvoiceLineItem> &lines, bool showTax, bool pricesIncludeTax,
                              double discount)
{
    double subtotal = 0;
    double tax = 0;
    for (const InvoiceLineItem &line : lines) {
        subtotal += lineNet(line, showTax, pricesIncludeTax);
        if (showTax)
            tax += line.taxAmount;
    }
    const DiscountedTotals applied = applyDiscountToTotals(discount, subtotal, tax);
    return {subtotal, applied.discount, applied.tax, applied.total};
}

DocumentTotals storedDocumentTotals(double subtotal, double tax, double discount, std::optional<double> total)
{
    const double ceiling = subtotal + tax;
    const double applied = ceiling > 0 ? std::clamp(discount, 0.0, ceiling) : 0.0;
    return {subtotal, applied, tax, total.value_or(subtotal + tax - applied)};
}

bool storedPricesIncludeTax(const InvoiceRecord &record)
{
    // The sums the editor made, in its order, so the comparison meets the same cents.
    double gross = 0;
    double net = 0;
    for (const InvoiceLineItem &line : record.lineItems) {
        gross += lineNet(line, true, false);
        net += lineNet(line, true, true);
    }
    const QString stored = formatMoney(record.subtotal);
    return formatMoney(net) == stored && formatMoney(gross) != stored;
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
