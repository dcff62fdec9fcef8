#include "core/unicode_spaces.h"

#include <gtest/gtest.h>

namespace pq {

TEST(UnicodeSpaces, EverySpaceSeparatorBecomesABlankAndNothingElseChanges)
{
    const struct
    {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("Bay\u00A0Harbour"), QStringLiteral("Bay Harbour")},
        {QStringLiteral("a\u2000b\u200Ac\u202Fd\u205Fe\u3000f\u1680g"), QStringLiteral("a b c d e f g")},
        // Line breaks keep the lines apart, tabs stay, and a zero-width space is not a space.
        {QStringLiteral("TOTAL\n12.50\tx\u200By\u2028z"), QStringLiteral("TOTAL\n12.50\tx\u200By\u2028z")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(normalizeUnicodeSpaces(c.text), c.expected) << c.text.toStdString();
}

} // namespace pq
