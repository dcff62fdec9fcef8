// A1 notation and field masks as the fakes read them.
#include "fakes/a1_range.h"
#include "fakes/field_mask.h"

#include <gtest/gtest.h>

namespace pq::test {
namespace {

TEST(A1RangeTest, ParsesEveryShapeTheClientsSend)
{
    // Sheet1 is the one known tab, so the bare "Sheet1" below reads as a title, while "ABCD1",
    // also letters and a digit, must be refused.
    const auto isTab = [](const QString &t) { return t == QLatin1String("Sheet1"); };
    const struct
    {
        const char *text;
        const char *tab; // "" when the range names none
        // Indexes count from 0 and ends are exclusive: B4:F6 gives rows 3 to 6 and columns 1 to 6.
        // Reversed corners are put in order, so C3:A1 equals A1:C3.
        int startRow, startColumn, endRow, endColumn; // -1: open
        bool singleCell;
    } cases[] = {
        {"'Bob''s Tab'!A2:L", "Bob's Tab", 1, 0, -1, 12, false},
        {"'FY 2024-25'!B4:F6", "FY 2024-25", 3, 1, 6, 6, false},
        {"T!A5", "T", 4, 0, 5, 1, true},
        {"A:A", "", 0, 0, -1, 1, false},
        {"2:5", "", 1, 0, 5, -1, false},
        {"$B$2:$C$3", "", 1, 1, 3, 3, false},
        {"C3:A1", "", 0, 0, 3, 3, false},
        {"AA10", "", 9, 26, 10, 27, true},
        {"Sheet1", "Sheet1", 0, 0, -1, -1, false},
        {"'Only Title'", "Only Title", 0, 0, -1, -1, false},
    };
    for (const auto &c : cases) {
        const auto r = fake::A1Range::parse(QString::fromUtf8(c.text), isTab);
        ASSERT_TRUE(r) << c.text;
        EXPECT_EQ(r->sheetTitle.value_or(QString()), QString::fromUtf8(c.tab)) << c.text;
        EXPECT_EQ(r->startRow, c.startRow) << c.text;
        EXPECT_EQ(r->startColumn, c.startColumn) << c.text;
        EXPECT_EQ(r->endRow.value_or(-1), c.endRow) << c.text;
        EXPECT_EQ(r->endColumn.value_or(-1), c.endColumn) << c.text;
        EXPECT_EQ(r->singleCell, c.singleCell) << c.text;
    }
    // Rows start at 1, so A0 fails; A:B5 mixes a whole column with a cell; "T!" has a title but no
    // range after it.
    for (const char *bad : {"", "'Unclosed!A1", "T!", "A1:B2:C3", "A0", "A:B5", "ABCD1", "'x'A1", "!A1"})
        EXPECT_FALSE(fake::A1Range::parse(QString::fromUtf8(bad), isTab)) << bad;
}

TEST(A1RangeTest, WritesTitlesAndRangesAsTheServiceAnswers)
{
    EXPECT_EQ(fake::formatA1(QStringLiteral("Sheet1"), 0, 0, 3, 3), QStringLiteral("Sheet1!A1:C3"));
    // An apostrophe in a title forces quotes and is doubled. Rows 4 to 5 and columns 0 to 1 cover
    // one cell, so no colon is written.
    EXPECT_EQ(fake::formatA1(QStringLiteral("Bob's Tab"), 4, 0, 5, 1), QStringLiteral("'Bob''s Tab'!A5"));
    // Unquoted, this title would read as a cell reference.
    EXPECT_EQ(fake::formatA1(QStringLiteral("A1"), 0, 0, 1, 1), QStringLiteral("'A1'!A1"));
    EXPECT_EQ(fake::columnLetters(25), QStringLiteral("Z"));
    EXPECT_EQ(fake::columnLetters(26), QStringLiteral("AA"));
    // One-letter names take 0 to 25 and the 676 two-letter ones 26 to 701, so 702 is the first
    // with three.
    EXPECT_EQ(fake::columnLetters(702), QStringLiteral("AAA"));
    EXPECT_EQ(fake::columnIndex(QStringLiteral("az")), 51);
}

TEST(FieldMaskTest, KeepsOnlyTheSelectedMembers)
{
    const auto value = nlohmann::ordered_json::parse(R"({"kind":"k","nextPageToken":"t","files":[
        {"id":"1","name":"a","parents":["p"]},{"id":"2","name":"b"}],
        "sheets":[{"properties":{"sheetId":1,"title":"T","gridProperties":{"rowCount":5,"columnCount":6}}}]})");
    auto apply = [&](const char *mask) { return fake::FieldMask::parse(QString::fromLatin1(mask))->apply(value); };
    // A mask applies to each element of an array, so no index is written.
    EXPECT_EQ(apply("files(id)"), nlohmann::ordered_json::parse(R"({"files":[{"id":"1"},{"id":"2"}]})"));
    // The second file has no parents; the member is left out rather than filled with null.
    EXPECT_EQ(apply("nextPageToken, files(id,parents)"),
              nlohmann::ordered_json::parse(R"({"nextPageToken":"t","files":[{"id":"1","parents":["p"]},{"id":"2"}]})"));
    // Dots and parentheses mix freely, and the path passes through the sheets array.
    EXPECT_EQ(apply("sheets.properties(title,gridProperties(columnCount))"),
              nlohmann::ordered_json::parse(R"({"sheets":[{"properties":{"title":"T","gridProperties":{"columnCount":6}}}]})"));
    EXPECT_EQ(apply(""), value);
    EXPECT_EQ(apply("*"), value);
    for (const char *bad : {"files(id", "files)", "a,,b", "files(id))", ".x"})
        EXPECT_FALSE(fake::FieldMask::parse(QString::fromLatin1(bad))) << bad;
}

} // namespace
} // namespace pq::test
