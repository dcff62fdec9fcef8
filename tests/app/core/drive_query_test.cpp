/*
 * Checks three small helpers for Drive and Sheets requests: driveQueryLiteral quotes a value for a
 * search query, a1Range quotes a tab title for a cell range, and isValidDriveId refuses an id with
 * characters outside its allowed set.
 */
#include "core/a1_range.h"
#include "core/drive_id.h"
#include "core/drive_query.h"

#include <gtest/gtest.h>

namespace pq {

TEST(DriveQuery, EscapesBackslashBeforeQuote)
{
    const struct { const char *value; const char *literal; } cases[] = {
        {"Receipts", "'Receipts'"},
        {"Bob's", "'Bob\\'s'"},
        {"a\\b", "'a\\\\b'"},
        // The backslash added for the quote must not itself be doubled.
        {"it\\'s", "'it\\\\\\'s'"},
        {"' or name != '", "'\\' or name != \\''"},
        {"", "''"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(driveQueryLiteral(QString::fromUtf8(c.value)), QString::fromUtf8(c.literal)) << c.value;
}

TEST(A1Range, QuotesTitleAndDoublesSingleQuotes)
{
    EXPECT_EQ(a1Range(QStringLiteral("FY2024-25"), QStringLiteral("A2:L")), "'FY2024-25'!A2:L");
    EXPECT_EQ(a1Range(QStringLiteral("Bob's Tab"), QStringLiteral("A1")), "'Bob''s Tab'!A1");
    // Each of the two quotes is doubled, which makes four, and the enclosing pair brings it to
    // six.
    EXPECT_EQ(a1Range(QStringLiteral("''"), QStringLiteral("B4:F6")), "''''''!B4:F6");
}

TEST(DriveId, AcceptsOnlyDriveIdCharacters)
{
    for (const char *ok : {"1AbC_d-9", "root", "x"})
        EXPECT_TRUE(isValidDriveId(QString::fromUtf8(ok))) << ok;
    // Dots, slashes, percent signs and question marks would change the meaning of a URL path, and
    // an empty id names no file.
    for (const char *bad : {"", "a b", "a/b", "a'b", "..", "a%2F", "abc?x=1", "ü"})
        EXPECT_FALSE(isValidDriveId(QString::fromUtf8(bad))) << bad;
}

} // namespace pq
