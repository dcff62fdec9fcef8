/*
 * Checks the sums of an invoice: totals from line items, the effect of a discount on tax, totals
 * rebuilt from stored figures, the tax proposed for a line, and the payment link that carries the
 * total. The common rule is that the printed figures must agree with each other, so several tests
 * compare formatted text or whole cents and not raw doubles. The rounding cases come from a table
 * that other tests use as well.
 */
#include "core/invoice_arithmetic.h"
#include "core/number_text.h"
#include "money_rounding_cases.h"

#include <cmath>

#include <gtest/gtest.h>

namespace pq {

namespace {

// Each line is 2 at 10 with tax of 2, so together they make 40 with 4 of tax.
const QList<InvoiceLineItem> twoLines{{QStringLiteral("A"), 2, QString(), 10, 2}, {QStringLiteral("B"), 2, QString(), 10, 2}};

TEST(InvoiceArithmeticTest, DocumentTotalsFollowTheTaxSettings)
{
    struct Case
    {
        bool showTax;
        bool pricesIncludeTax;
        double discount;
        DocumentTotals expected;
    };
    // With tax inside the prices the subtotal is 40 - 4 = 36; with tax on top it is 40 and the
    // total 44. A discount of 10 leaves 30/40 of the tax, so 3, and a total of 40 - 10 + 3 = 33. A
    // discount of 50 is cut to the subtotal of 40, and a negative one counts as 0. With tax hidden
    // the line taxes are ignored.
    const std::vector<Case> table{
        {true, true, 0, {36, 0, 4, 40}},
        {true, false, 0, {40, 0, 4, 44}},
        {false, true, 0, {40, 0, 0, 40}},
        {true, false, 10, {40, 10, 3, 33}},
        {true, false, 50, {40, 40, 0, 0}},
        {true, false, -5, {40, 0, 4, 44}},
    };
    for (const Case &c : table) {
        const DocumentTotals t = documentTotals(twoLines, c.showTax, c.pricesIncludeTax, c.discount);
        EXPECT_DOUBLE_EQ(t.subtotal, c.expected.subtotal);
        EXPECT_DOUBLE_EQ(t.discount, c.expected.discount);
        EXPECT_DOUBLE_EQ(t.tax, c.expected.tax);
        EXPECT_DOUBLE_EQ(t.total, c.expected.total);
    }
}

// Whole cents of a figure as it is printed.
qint64 printedCents(double amount)
{
    // Rounding is needed because a parsed 1.15 times 100 falls just below 115 in a double. Text
    // that does not parse gives -100, which no correct figure in this table equals.
    return std::llround(parseDecimalStrict(formatMoney(amount)).value_or(-1) * 100);
}

TEST(InvoiceArithmeticTest, PrintedFiguresAddUp)
{
    const auto lines = [](int count, double quantity, double unitPrice, double tax) {
        return QList<InvoiceLineItem>(count, InvoiceLineItem{QStringLiteral("Line"), quantity, QString(), unitPrice, tax});
    };
    struct Case
    {
        const char *name;
        QList<InvoiceLineItem> lines;
        bool pricesIncludeTax;
        double discount;
        const char *subtotal, *discountApplied, *tax, *total;
    };
    // Amounts are rounded per line before they are summed: three lines of 0.335 print as 0.34 each
    // and make 1.02, not 1.01. In the case with tax in the price and a discount, 1.5 x 36.37
    // prints as 54.56, less 4.96 is 49.60, and three lines make 148.80. The discount of 10.005
    // becomes 10.01, the tax 14.88 x 138.79 / 148.80 = 13.88, and the total 152.67.
    const std::vector<Case> table{
        // Each rounded on its own, these printed 4.00 after the discount, 0.40 and a total of 4.39.
        {"1.5 at 3.33, 10 % on top, 1.00 off", lines(1, 1.5, 3.33, 0.50), false, 1, "5.00", "1.00", "0.40", "4.40"},
        {"three lines of 0.335", lines(3, 1, 0.335, 0), false, 0, "1.02", "0.00", "0.00", "1.02"},
        {"ten lines printed as 6.41", lines(10, 1, 6.405, 0), false, 0, "64.10", "0.00", "0.00", "64.10"},
        {"three lines of 0.335 with tax in the price", lines(3, 1, 0.335, 0.03), true, 0, "0.93", "0.00", "0.09", "1.02"},
        {"tax in the price, a discount", lines(3, 1.5, 36.37, 4.96), true, 10.005, "148.80", "10.01", "13.88",
         "152.67"},
        {"a discount in half cents on top", lines(2, 7, 0.145, 0.10), false, 0.125, "2.04", "0.13", "0.19", "2.10"},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        const DocumentTotals t = documentTotals(c.lines, true, c.pricesIncludeTax, c.discount);
        EXPECT_EQ(formatMoney(t.subtotal), c.subtotal);
        EXPECT_EQ(formatMoney(t.discount), c.discountApplied);
        EXPECT_EQ(formatMoney(t.tax), c.tax);
        EXPECT_EQ(formatMoney(t.total), c.total);
        // What a reader adds up on the page: the printed amounts (less the lines' taxes when
        // prices include them) make the subtotal, and subtotal - discount + tax the total.
        qint64 lineCents = 0;
        for (const InvoiceLineItem &line : c.lines)
            lineCents += printedCents(line.quantity * line.unitPrice) - (c.pricesIncludeTax ? printedCents(line.taxAmount) : 0);
        EXPECT_EQ(lineCents, printedCents(t.subtotal));
        // Done in whole cents, so the comparison is exact.
        EXPECT_EQ(printedCents(t.subtotal) - printedCents(t.discount) + printedCents(t.tax), printedCents(t.total));
    }
}

TEST(InvoiceArithmeticTest, DiscountReducesTaxInProportionAndNeverBelowZero)
{
    // The arguments are discount, subtotal and tax; the result holds the applied discount, the
    // reduced tax and the total. A zero subtotal must give zeros, since the share of tax to keep
    // would otherwise be 0 divided by 0.
    EXPECT_EQ(applyDiscountToTotals(10, 40, 4), (DiscountedTotals{10, 3, 33}));
    EXPECT_EQ(applyDiscountToTotals(0, 0, 5), (DiscountedTotals{0, 0, 0}));
    EXPECT_EQ(applyDiscountToTotals(99, 40, 4), (DiscountedTotals{40, 0, 0}));
    EXPECT_EQ(applyDiscountToTotals(-1, 40, 4), (DiscountedTotals{0, 4, 44}));
}

TEST(InvoiceArithmeticTest, StoredTotalsGiveBackTheStoredTotal)
{
    const DocumentTotals fromLines = documentTotals(twoLines, true, false, 10);
    // The stored tax of 3 has already been reduced by the discount, so it must not be reduced
    // again: 40 - 10 + 3 gives the same 33.
    const DocumentTotals again = storedDocumentTotals(fromLines.subtotal, fromLines.tax, fromLines.discount);
    EXPECT_DOUBLE_EQ(again.total, fromLines.total);
    // Here the discount is capped at subtotal plus tax, 44, and not at the subtotal alone, and the
    // tax stays at 4.
    EXPECT_EQ(storedDocumentTotals(40, 4, 100), (DocumentTotals{40, 44, 4, 0}));
    EXPECT_EQ(storedDocumentTotals(40, 4, 4), (DocumentTotals{40, 4, 4, 40}));
}

TEST(InvoiceArithmeticTest, ProposedLineTax)
{
    // When 110 already includes 10 %, the tax is 110 x 10 / 110 = 10; on top of 110 it is 11.
    EXPECT_NEAR(proposedLineTax(1, 110, 10, true), 10.0, 1e-9);
    EXPECT_NEAR(proposedLineTax(1, 110, 10, false), 11.0, 1e-9);
    EXPECT_NEAR(proposedLineTax(2, 55, 0, false), 0.0, 1e-9);
}

TEST(InvoiceArithmeticTest, PaymentLinkReducesTheNameToOnePathSegment)
{
    const QString base = QStringLiteral("https://pay.example/");
    struct Case
    {
        QString name;
        double amount;
        std::optional<QString> link;
    };
    const std::vector<Case> table{
        {"  @jane ", 44, "https://pay.example/jane/44.00"},
        {"https://WWW.Pay.Example/jane", 5.5, "https://pay.example/jane/5.50"},
        {"http://pay.example/jane", 1, "https://pay.example/jane/1.00"},
        {"pay.example/@jane", 1, "https://pay.example/jane/1.00"},
        {"ja/ne", 1, "https://pay.example/jane/1.00"},
        {"HTTPS://jane", 1, "https://pay.example/HTTPS%3Ajane/1.00"},
        {"jane?x=1#", 2, "https://pay.example/jane%3Fx%3D1%23/2.00"},
        {"jo%20e", 2, "https://pay.example/jo%2520e/2.00"},
        {"/", 1, std::nullopt},
        {"@", 1, std::nullopt},
        {"   ", 1, std::nullopt},
        {"https://www.pay.example/", 1, std::nullopt},
    };
    for (const Case &c : table)
        EXPECT_EQ(buildPaypalMeLink(c.name, c.amount, base), c.link) << c.name.toStdString();
    // Without a third argument the link uses paymentLinkBase(). A missing link turns into empty
    // text here, where value() would throw.
    EXPECT_TRUE(buildPaypalMeLink(QStringLiteral("jane"), 1).value_or(QString()).startsWith(paymentLinkBase()));
}

TEST(InvoiceArithmeticTest, PaymentLinkAsksForTheAmountAsThePdfPrintsIt)
{
    const QString base = QStringLiteral("https://pay.example/");
    for (const test::MoneyRoundingCase &c : test::moneyRoundingCases()) {
        // A link is checked only for amounts of zero and above.
        if (c.amount < 0)
            continue;
        EXPECT_EQ(buildPaypalMeLink(QStringLiteral("jane"), c.amount, base),
                  QStringLiteral("https://pay.example/jane/") + QString::fromLatin1(c.text))
            << c.what;
    }
}

} // namespace

} // namespace pq
