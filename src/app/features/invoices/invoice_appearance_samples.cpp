/*
 * Builds the invoice request a preview can draw without any stored invoice.
 * appearanceSampleRequest settles the tax choices from the region first, because sampleLines needs
 * the rate, the inclusive flag and whether tax is shown to work out each line. Customer, number
 * and lines are fixed, while notes and payment details come from the settings passed in.
 */
#include "features/invoices/invoice_appearance_samples.h"

namespace pq {

double sampleTaxRate(double regionRate)
{
    return regionRate == 0 ? 10.0 : regionRate;
}

QList<InvoiceLineItem> sampleLines(bool showTax, double ratePercent, bool pricesIncludeTax)
{
    QList<InvoiceLineItem> lines{
        InvoiceLineItem{QStringLiteral("20 round hay bales"), 20, QStringLiteral("bales"), 50.00, 0},
        InvoiceLineItem{QStringLiteral("Delivery"), 1, QStringLiteral("load"), 127.27, 0},
    };
    for (InvoiceLineItem &line : lines) {
        const double amount = line.quantity * line.unitPrice;
        // At 10 %, the bales' 1000.00 gets 100.00 on top when prices exclude tax, or contains 1000
        // - 1000 / 1.1, about 90.91, when they include it. Nothing is rounded here.
        if (!showTax)
            line.taxAmount = 0;
        else if (pricesIncludeTax)
            line.taxAmount = amount - amount / (ratePercent / 100 + 1);
        else
            line.taxAmount = amount * ratePercent / 100;
    }
    return lines;
}

InvoicePdfRequest appearanceSampleRequest(const std::optional<RegionConfig> &region, const InvoiceSettings &settings,
                                          const QDateTime &today)
{
    InvoicePdfRequest request;
    // A region with an empty tax name shows no tax, and its lines then carry 0 whatever the rate.
    request.showTax = !region || !region->taxName.isEmpty();
    request.taxName = region ? region->taxName : QStringLiteral("GST");
    const double rate = region ? sampleTaxRate(region->defaultTaxRatePercent) : 10.0;
    request.pricesIncludeTax = region && region->taxInclusive;
    request.lineItems = sampleLines(request.showTax, rate, request.pricesIncludeTax);
    request.businessNumberLabel = region ? region->businessNumberLabel : QStringLiteral("ABN");
    request.currencySymbol = region ? region->currencySymbol : QStringLiteral("$");
    request.discount = 0;
    request.number = QStringLiteral("INV-0001");
    request.issueDate = today;
    request.clientName = sampleCustomerName;
    request.clientEmail = sampleCustomerEmail;
    request.clientAddress = sampleCustomerAddress;
    request.notes = settings.defaultNotes;
    request.paymentInstructions = settings.paymentInstructions;
    request.paypalMeUsername = settings.paypalMeUsername;
    // A copy, so the caller's settings stay as they are; a name made of spaces counts as blank.
    InvoiceSettings shown = settings;
    if (shown.businessName.trimmed().isEmpty())
        shown.businessName = QStringLiteral("Your Business");
    request.settings = shown;
    return request;
}

} // namespace pq
