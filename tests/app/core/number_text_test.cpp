/*
 * Pins down how numbers become text and text becomes numbers for money, rates and percentages.
 * Formatting and parsing are tested against each other: what shortestDecimal or decimalFieldText
 * writes must read back as the very same double. Money is the exception, since it is rounded to
 * cents, with halves going away from zero. Its rounding cases come from a table in
 * money_rounding_cases.h.
 */
#include "core/number_text.h"
#include "money_rounding_cases.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pq {

TEST(NumberText, MoneyHasTwoDecimalsAndNoNegativeZero)
{
    const struct { double value; const char *text; } cases[] = {
        {12.5, "12.50"}, {0, "0.00"}, {-0.0, "0.00"}, {-0.004, "0.00"}, {1234.005, "1234.01"}, {-3.1, "-3.10"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatMoney(c.value), c.text) << c.value;
}

TEST(NumberText, MoneyRoundsHalfCentsAwayFromZeroOnTheDecimalValue)
{
    for (const test::MoneyRoundingCase &c : test::moneyRoundingCases()) {
        EXPECT_EQ(formatMoney(c.amount), QString::fromLatin1(c.text)) << c.what;
        // The rounded amount is the double of the written text, so sums of rounded amounts
        // format as the sum of their texts.
        EXPECT_EQ(roundMoney(c.amount), QString::fromLatin1(c.text).toDouble()) << c.what;
        EXPECT_EQ(formatMoney(roundMoney(c.amount)), QString::fromLatin1(c.text)) << c.what;
    }
    // -0.0 equals 0.0 in a comparison, so the sign bit is checked on its own.
    EXPECT_FALSE(std::signbit(roundMoney(-0.004)));
    // The products are 54.555 and 1.015 and round to 54.56 and 1.02; with 0.10 they make 55.68. If
    // binary error pulled either half cent down, the sum would be 55.67.
    EXPECT_EQ(formatMoney(roundMoney(1.5 * 36.37) + roundMoney(7 * 0.145) + roundMoney(0.1)), "55.68");
}

TEST(NumberText, ShortestDecimalKeepsAPointForWholeNumbers)
{
    const struct { double value; const char *text; } cases[] = {
        {0.5, "0.5"}, {1, "1.0"}, {0, "0.0"}, {0.1 + 0.2, "0.30000000000000004"}, {1234.5, "1234.5"}, {-2, "-2.0"},
        {0.333, "0.333"},
        // Never an exponent, however large or small.
        {1e5, "100000.0"}, {1e7, "10000000.0"}, {1e15, "1000000000000000.0"}, {1.5e20, "150000000000000000000.0"},
        {1e-5, "0.00001"}, {1e-7, "0.0000001"}, {-2.5e-7, "-0.00000025"}, {123456789012.5, "123456789012.5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shortestDecimal(c.value), c.text) << c.value;
}

TEST(NumberText, ShortestDecimalReadsBackAsTheSameNumber)
{
    // The list reaches from the smallest subnormal, 5e-324, to the largest finite double.
    // parseDecimalStrict refuses exponents, so the round trip holds only if these are written out
    // in full digits.
    for (const double value : {1e15, 1e-7, 0.1 + 0.2, 1e300, -1e300, 5e-324, 1.7976931348623157e308, 2.2250738585072014e-308,
                               123456789.125, 1.0 / 3.0, -0.001}) {
        const QString text = shortestDecimal(value);
        EXPECT_EQ(parseDecimalStrict(text), value) << text.toStdString();
    }
}

// A field filled from a stored rate or percentage and saved unchanged stores the same number.
TEST(NumberText, AStoredRateOrPercentageFillsItsFieldAsStored)
{
    // Whole numbers get no decimals, others two, and more when two would lose something: 12.5
    // gives 12.50, but 9.975 stays 9.975.
    const struct { double value; const char *text; } cases[] = {
        {10, "10"}, {100, "100"}, {0, "0"}, {12.5, "12.50"}, {7.25, "7.25"}, {0.1, "0.10"},
        // Two decimals would change these: every digit they have.
        {9.975, "9.975"}, {33.333, "33.333"}, {0.145, "0.145"}, {0.1 + 0.2, "0.30000000000000004"},
        {12.005, "12.005"}, {2.675, "2.675"},
    };
    for (const auto &c : cases) {
        const QString text = decimalFieldText(c.value);
        EXPECT_EQ(text, c.text) << c.value;
        EXPECT_EQ(parseDecimalInput(text), c.value) << c.text;
    }
}

TEST(NumberText, StrictParsingRefusesWhatIsNotAPlainDecimal)
{
    EXPECT_EQ(parseDecimalStrict(" 12.50 "), 12.5);
    EXPECT_EQ(parseDecimalStrict("-3"), -3.0);
    EXPECT_EQ(parseDecimalStrict(".5"), 0.5);
    for (const char *bad : {"", "1e5", "inf", "nan", "1,234.00", "12.5.1", "$3", "--1", "0x10"})
        EXPECT_EQ(parseDecimalStrict(bad), std::nullopt) << bad;
}

TEST(NumberText, DigitsTooManyForADoubleReadAsAnInfinityOnlyWhenAsked)
{
    // A 1 with 400 zeros exceeds the largest double of about 1.8e308, while one with 300 zeros
    // still fits and reads alike in both functions. The unbounded parser relaxes the range, not
    // the syntax: 1e400 and inf are refused by both.
    const QString huge = QStringLiteral("1") + QString(400, u'0');
    const struct
    {
        QString text;
        std::optional<double> strict, unbounded;
    } cases[] = {
        {huge, std::nullopt, HUGE_VAL},
        {QStringLiteral(" -") + huge + QStringLiteral(".5 "), std::nullopt, -HUGE_VAL},
        {QStringLiteral("1") + QString(300, u'0'), 1e300, 1e300},
        {QStringLiteral("12.50"), 12.5, 12.5},
        {QStringLiteral("1e400"), std::nullopt, std::nullopt},
        {QStringLiteral("inf"), std::nullopt, std::nullopt},
        {QStringLiteral("abc"), std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.left(20).toStdString());
        EXPECT_EQ(parseDecimalStrict(c.text), c.strict);
        EXPECT_EQ(parseDecimalUnbounded(c.text), c.unbounded);
    }
}

} // namespace pq
