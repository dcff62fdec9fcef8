#include "core/invoice_arithmetic.h"
#include "money_rounding_cases.h"

#include <gtest/gtest.h>

namespace pq {

namespace {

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

TEST(InvoiceArithmeticTest, DiscountReducesTaxInProportionAndNeverBelowZero)
{
    EXPECT_EQ(applyDiscountToTotals(10, 40, 4), (DiscountedTotals{10, 3, 33}));
    EXPECT_EQ(applyDiscountToTotals(0, 0, 5), (DiscountedTotals{0, 0, 0}));
    EXPECT_EQ(applyDiscountToTotals(99, 40, 4), (DiscountedTotals{40, 0, 0}));
    EXPECT_EQ(applyDiscountToTotals(-1, 40, 4), (DiscountedTotals{0, 4, 44}));
}

TEST(InvoiceArithmeticTest, StoredTotalsGiveBackTheStoredTotal)
{
    const DocumentTotals fromLines = documentTotals(twoLines, true, false, 10);
    const DocumentTotals again = storedDocumentTotals(fromLines.subtotal, fromLines.tax, fromLines.discount);
    EXPECT_DOUBLE_EQ(again.total, fromLines.total);
    EXPECT_EQ(storedDocumentTotals(40, 4, 100), (DocumentTotals{40, 44, 4, 0}));
    EXPECT_EQ(storedDocumentTotals(40, 4, 4), (DocumentTotals{40, 4, 4, 40}));
}

TEST(InvoiceArithmeticTest, ProposedLineTax)
{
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
    EXPECT_TRUE(buildPaypalMeLink(QStringLiteral("jane"), 1).value_or(QString()).startsWith(paymentLinkBase()));
}

TEST(InvoiceArithmeticTest, PaymentLinkAsksForTheAmountAsThePdfPrintsIt)
{
    const QString base = QStringLiteral("https://pay.example/");
    for (const test::MoneyRoundingCase &c : test::moneyRoundingCases()) {
        if (c.amount < 0)
            continue;
        EXPECT_EQ(buildPaypalMeLink(QStringLiteral("jane"), c.amount, base),
                  QStringLiteral("https://pay.example/jane/") + QString::fromLatin1(c.text))
            << c.what;
    }
}

} // namespace

} // namespace pq
