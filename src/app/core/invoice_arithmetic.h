#pragma once
// The money rules of an invoice or quote. A document's figures are worked out from each line's
// amount and tax rounded to cents once, so what is printed adds up: the line amounts make the
// subtotal, and subtotal − discount + tax is the total.
#include "base/exceptions.h"
#include "core/invoice_record.h"

#include <QList>
#include <QString>

#include <optional>

namespace pq {

struct DiscountedTotals
{
    double discount = 0; // the discount applied
    double tax = 0;      // the tax after the discount
    double total = 0;
    bool operator==(const DiscountedTotals &) const = default;
};

// The discount is limited to 0..subtotal and reduces the tax in proportion (as if spread over
// the lines); a subtotal of 0 (or less) leaves no tax and no discount.
DiscountedTotals applyDiscountToTotals(double discount, double subtotal, double tax);

// quantity × unit price, less the line's tax when prices include tax and the workspace shows tax.
double lineNet(const InvoiceLineItem &line, bool showTax, bool pricesIncludeTax);

// The tax proposed for a line at a rate in percent: the part of the gross that is tax when
// prices include it, else the rate on top of the gross.
double proposedLineTax(double quantity, double unitPrice, double ratePercent, bool pricesIncludeTax);

struct DocumentTotals
{
    double subtotal = 0;
    double discount = 0; // applied
    double tax = 0;      // after the discount
    double total = 0;
    bool operator==(const DocumentTotals &) const = default;
};

// From the lines: each line's amount (quantity × unit price) and tax rounded to cents, the sum
// of the nets (the amounts, less the taxes when prices include tax), the taxes only when the
// workspace shows tax, then the discount in cents, reducing the tax in proportion (rounded to
// cents). Every figure is a whole number of cents, and total = subtotal − discount + tax exactly.
DocumentTotals documentTotals(const QList<InvoiceLineItem> &lines, bool showTax, bool pricesIncludeTax,
                              double discount);
// From stored totals (the tax already reduced): the discount is limited to 0..subtotal + tax,
// which gives back the stored total of a record the editor wrote. The stored cells are rounded
// to cents one by one, so their sum can miss the issued total by a cent: a stored total, when
// given, is taken as it is.
DocumentTotals storedDocumentTotals(double subtotal, double tax, double discount,
                                    std::optional<double> total = std::nullopt);

// Whether a stored document's prices included tax, which its row keeps no flag for: its stored
// subtotal is the lines' gross less their taxes rather than the gross (summed line by line in
// cents, or unrounded as documents stored before were). Lines without tax make no difference
// and read as excluding it.
bool storedPricesIncludeTax(const InvoiceRecord &record);

// The tax rate of a stored document in percent: the one it was made with, or for a document
// stored without it, its lines' taxes before the discount over its subtotal. Nothing for a
// document without a stored rate and a subtotal of 0.
std::optional<double> storedTaxRatePercent(const InvoiceRecord &record);

// The largest quantity, unit price, line tax, discount, line amount or document figure a
// document takes. Amounts stay exact to the cent far beyond it, and nothing made from such
// figures overflows.
inline constexpr double largestInvoiceAmount = 999'999'999'999.99;
// Whether a figure is more than a document takes: above the largest amount, or not a finite
// number.
bool beyondLargestInvoiceAmount(double value);
// Why such a figure is refused, `subject` naming it: "The quantity" → "The quantity is above
// 999999999999.99, the most a document takes."
QString aboveLargestInvoiceAmountText(const QString &subject);
// Why a document's figures cannot be issued: the first value beyond the largest amount (or
// not a finite number), said as the editor shows it; nothing when all are within it. Lines
// are numbered from 1 in the given order.
std::optional<UserWords> invoiceAmountProblem(const QList<InvoiceLineItem> &lines, double discount,
                                            const DocumentTotals &totals);

// The payment link for a user name and an amount: the service's base address, the bare user
// name (scheme, service host, "@" and every "/" removed) as one percent-encoded path segment,
// "/" and the amount with two decimals. Nothing when the name reduces to nothing.
std::optional<QString> buildPaypalMeLink(const QString &userName, double amount);
// The same with the base address given ("https://host/"); the host is what is stripped.
std::optional<QString> buildPaypalMeLink(const QString &userName, double amount, const QString &baseAddress);

// The base address of the payment-link service (a build setting).
QString paymentLinkBase();

} // namespace pq
