/*
 * Checks two small text helpers: sheet column numbers turned into letters, and colours written to
 * and read from hex text. Bad input gives an empty result rather than an error.
 */
#include "core/color_hex.h"
#include "core/sheet_columns.h"

#include <gtest/gtest.h>

namespace pq {

TEST(ColumnLetter, BaseTwentySixWithoutZero)
{
    // There is no zero digit: 53 is 2 * 26 + 1, so BA, and 702 is 26 * 26 + 26, so ZZ.
    const struct { int column; const char *letters; } cases[] = {
        {1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"},
        {0, ""}, {-4, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(columnLetter(c.column), QString::fromLatin1(c.letters)) << c.column;
}

TEST(ColorHex, WritesSixUpperCaseDigitsWithoutAlpha)
{
    // The first byte is alpha and is dropped; leading zeros of the rest stay.
    EXPECT_EQ(colorToHex(QColor::fromRgba(0xFF57BEFE)), "#57BEFE");
    EXPECT_EQ(colorToHex(QColor::fromRgba(0x80000A0B)), "#000A0B");
}

TEST(ColorHex, ParsesOnlyEightHexDigitsAfterPrefixing)
{
    const struct { const char *text; std::optional<quint32> argb; } cases[] = {
        {"1ea7fd", 0xFF1EA7FD}, {"  #1EA7FD ", 0xFF1EA7FD}, {"801EA7FD", 0x801EA7FD},
        {"##1EA7FD", std::nullopt}, {"1EA7F", std::nullopt}, {"GGGGGG", std::nullopt},
        {"", std::nullopt}, {"+1EA7FD", std::nullopt}, {"1EA7FD00FF", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto color = hexToColor(QString::fromLatin1(c.text));
        ASSERT_EQ(color.has_value(), c.argb.has_value()) << c.text;
        if (color)
            EXPECT_EQ(color->rgba(), *c.argb) << c.text;
    }
}

} // namespace pq
