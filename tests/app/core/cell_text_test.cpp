/*
 * Checks how text becomes a spreadsheet cell: textCell puts one apostrophe before every non-empty
 * text, harmless or not, while startsLikeFormula looks for =, +, - or @ as the very first
 * character.
 */
#include "core/cell_text.h"

#include <gtest/gtest.h>

namespace pq {

TEST(CellText, EveryNonEmptyTextIsKeptAsText)
{
    // A text that already begins with an apostrophe gets a second one.
    const struct { const char *text; const char *cell; } cases[] = {
        {"", ""},
        {"=HYPERLINK(\"x\")", "'=HYPERLINK(\"x\")"},
        {"+44 20 7946", "'+44 20 7946"},
        {"-5", "'-5"},
        {"@home", "'@home"},
        {"'quoted", "''quoted"},
        {"7-11", "'7-11"},
        {"Café", "'Café"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(textCell(QString::fromUtf8(c.text)), QString::fromUtf8(c.cell)) << c.text;
}

TEST(CellText, FormulaStarts)
{
    for (const char *text : {"=1", "+1", "-1", "@a"})
        EXPECT_TRUE(startsLikeFormula(QString::fromLatin1(text))) << text;
    for (const char *text : {"", "a=1", " =1", "'=1"})
        EXPECT_FALSE(startsLikeFormula(QString::fromLatin1(text))) << text;
}

} // namespace pq
