/*
 * Pins down the text comparison rules for receipts: when two words count as the same despite a
 * misread letter, when an item is mentioned in a line, and which phrases a line offers as item
 * names. The strict whole-word search and the forgiving item search are tested side by side, since
 * they differ on case and spelling.
 */
#include "services/ocr/receipt_text_rules.h"

#include <gtest/gtest.h>

namespace pq {

TEST(ReceiptTextRules, OneEditApartTable)
{
    struct Case
    {
        QString a, b;
        bool expected;
    };
    // Equal texts pass at every length tried, even empty, but one edit is not forgiven in words as
    // short as SHEL or KIWI. HARBOUR and HRBOURS have equal length yet need two edits, dropping A
    // and adding S. Case counts as a difference.
    const QList<Case> cases = {
        {"HARBOUR", "HARBOURS", true},      {"STATIONERY", "STATIONARY", true}, {"SHEL", "SHELL", false},
        {"ABC", "ABC", true},               {"KIWI", "KIWl", false},            {"HARB0UR", "HARBOUR", true},
        {"HARBOUR", "HRBOURS", false},      {"HARBOUR", "HARBOR", true},        {"HARBOUR", "harbour", false},
        {"ABCDE", "ABCDEFG", false},        {"ABCDE", "XBCDY", false},          {"", "", true},
        {"HARBOURS", "ARBOURS", true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ReceiptTextRules::isOneEditApart(c.a, c.b), c.expected) << c.a.toStdString() << " / " << c.b.toStdString();
        // The pair is also tried swapped, because an added letter seen from one side is a missing
        // letter from the other.
        EXPECT_EQ(ReceiptTextRules::isOneEditApart(c.b, c.a), c.expected) << c.b.toStdString() << " / " << c.a.toStdString();
    }
}

TEST(ReceiptTextRules, WholeWordsAndItemMentions)
{
    EXPECT_TRUE(ReceiptTextRules::containsWholeWord("1 x GARDEN HOSE", "HOSE"));
    EXPECT_FALSE(ReceiptTextRules::containsWholeWord("HOSEPIPE", "HOSE"));
    // The underscore is a word character, so it forms no boundary.
    EXPECT_FALSE(ReceiptTextRules::containsWholeWord("HOSE_PIPE", "HOSE"));
    EXPECT_FALSE(ReceiptTextRules::containsWholeWord("hose", "HOSE"));
    EXPECT_FALSE(ReceiptTextRules::containsWholeWord("anything", ""));
    EXPECT_FALSE(ReceiptTextRules::containsWholeWord("a (b) c", "(b)")); // a boundary needs a word character
    EXPECT_TRUE(ReceiptTextRules::containsWholeWord("2 x a.b", "a.b"));

    EXPECT_TRUE(ReceiptTextRules::textMentionsItem("1 x GARDEN HOSE", "garden hose"));
    EXPECT_FALSE(ReceiptTextRules::textMentionsItem("HOSEPIPE", "hose"));
    // The item is trimmed and compared without regard to case. As a single long word it may also
    // be one edit away, here the missing E.
    EXPECT_TRUE(ReceiptTextRules::textMentionsItem("2 x SPRINKLR 9.95", " Sprinkler "));
    EXPECT_FALSE(ReceiptTextRules::textMentionsItem("GARDEN HOZE", "garden hose")); // phrases need the exact words
    EXPECT_FALSE(ReceiptTextRules::textMentionsItem("anything", "   "));
    // A no-break space in the item or the text is a blank like any other.
    EXPECT_TRUE(ReceiptTextRules::textMentionsItem("1 x GARDEN HOSE", QStringLiteral("garden\u00A0hose")));
    EXPECT_TRUE(ReceiptTextRules::textMentionsItem(QStringLiteral("1 x GARDEN\u202FHOSE"), "garden hose"));
    // An item made only of blanks is never found, not even in a text of blanks.
    EXPECT_FALSE(ReceiptTextRules::textMentionsItem(QStringLiteral("\u00A0\u3000"), "\u00A0"));
}

TEST(ReceiptTextRules, CandidatePhrasesFromAmountLines)
{
    // Single words and neighbouring pairs come out in text order and in lower case. The x and the
    // 24 do not stand alone but may join a neighbour, and 24 appears because the amount is split
    // at its point.
    EXPECT_EQ(ReceiptTextRules::extractCandidatePhrases("2 x Garden hose 15m 24.95"),
              QStringList({"x garden", "garden", "garden hose", "hose", "hose 15m", "15m", "15m 24"}));
    // Without an amount the line offers nothing, and 15m does not count as one.
    EXPECT_TRUE(ReceiptTextRules::extractCandidatePhrases("Garden hose 15m").isEmpty());
    // Stop words (built in and extra, any case) are dropped; repeats are listed once.
    EXPECT_EQ(ReceiptTextRules::extractCandidatePhrases("TOTAL Paint $5.00\nPaint Brush 5.00", {"BRUSH"}),
              QStringList({"paint", "paint 5"}));
    // Adding or removing a built-in stop word means updating this count.
    EXPECT_EQ(ReceiptTextRules::builtInStopWords().size(), 68);
}

} // namespace pq
