// The overlay's rules: which box a tap reaches, what a tapped box writes into the draft, the
// wheel's zoom and pan with their limits, and the matching of item texts to recognised lines.
#include "features/processing/ocr_overlay_model.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pq {
namespace {

OcrOverlayItem box(double left, double top, double width, double height, OcrCandidateKind kind, QString value)
{
    return OcrOverlayItem{OcrTextBlock{value, OcrBoundingBox{left, top, width, height}}, kind, value};
}

TEST(OcrOverlayHitTest, SmallestBoxWinsAndOnlyLeftAndTopEdgesCount)
{
    // A line box with a word box inside it; drawn at scale 2 with a margin of 4 on every side.
    const QList<OcrOverlayItem> items{box(10, 10, 100, 20, OcrCandidateKind::merchant, "HARBOUR HARDWARE"),
                                      box(10, 10, 40, 20, OcrCandidateKind::merchant, "HARBOUR")};
    EXPECT_EQ(overlayHitTest(items, {40, 40}, 2, 2), 1);  // inside both: the word
    EXPECT_EQ(overlayHitTest(items, {150, 40}, 2, 2), 0); // only the line
    // The word's drawn rectangle is x 16..104, y 16..64.
    EXPECT_EQ(overlayHitTest(items, {16, 16}, 2, 2), 1);   // left/top edge: in
    EXPECT_EQ(overlayHitTest(items, {104, 40}, 2, 2), 0);  // right edge of the word: out of it
    EXPECT_EQ(overlayHitTest(items, {224, 40}, 2, 2), -1); // right edge of the line: out of both
    EXPECT_EQ(overlayHitTest(items, {40, 64}, 2, 2), -1);  // bottom edge: out
    // Equal areas: the first in the list.
    const QList<OcrOverlayItem> twins{box(0, 0, 10, 10, OcrCandidateKind::date, "a"),
                                      box(0, 0, 10, 10, OcrCandidateKind::price, "b")};
    EXPECT_EQ(overlayHitTest(twins, {5, 5}, 1, 1), 0);
}

TEST(OcrOverlayTap, FillsTheMatchingFieldAndCleansPrices)
{
    ReceiptDraftController draft;
    applyOcrOverlayTap(draft, box(0, 0, 1, 1, OcrCandidateKind::merchant, "Harbour Hardware"));
    applyOcrOverlayTap(draft, box(0, 0, 1, 1, OcrCandidateKind::date, "03/03/2025"));
    applyOcrOverlayTap(draft, box(0, 0, 1, 1, OcrCandidateKind::price, "-$12.50"));
    applyOcrOverlayTap(draft, box(0, 0, 1, 1, OcrCandidateKind::item, "Nails"));
    EXPECT_EQ(draft.merchant.text(), "Harbour Hardware");
    EXPECT_EQ(draft.date.text(), "03/03/2025");
    EXPECT_EQ(draft.amount.text(), "12.50");
    EXPECT_EQ(draft.items.text(), "");

    // A focused split price takes the tapped price instead of the amount.
    EditableText splitPrice;
    draft.priceTarget = &splitPrice;
    applyOcrOverlayTap(draft, box(0, 0, 1, 1, OcrCandidateKind::price, "USD 7.25"));
    EXPECT_EQ(splitPrice.text(), "7.25");
    EXPECT_EQ(draft.amount.text(), "12.50");
}

TEST(OverlayTransform, ModifierWheelZoomsAtThePointerWithinTheLimits)
{
    OverlayTransform t;
    // Delta -200 with the zoom key: e times, the point under the pointer stays put.
    EXPECT_TRUE(t.wheel(-200, true, 100, 50, true, 400, 800));
    EXPECT_NEAR(t.scale(), std::exp(1.0), 1e-9);
    EXPECT_NEAR((100 - t.translateX()) / t.scale(), 100, 1e-9);
    EXPECT_NEAR((50 - t.translateY()) / t.scale(), 50, 1e-9);
    EXPECT_TRUE(t.wheel(-200, true, 100, 50, true, 400, 800));
    EXPECT_DOUBLE_EQ(t.scale(), overlayMaxScale);
    // At the limit nothing moves, but the event is still claimed.
    const double tx = t.translateX();
    EXPECT_TRUE(t.wheel(-200, true, 0, 0, true, 400, 800));
    EXPECT_DOUBLE_EQ(t.translateX(), tx);

    OverlayTransform buttons;
    buttons.zoomBy(4.5);
    EXPECT_DOUBLE_EQ(buttons.zoomBy(1.25), 5.0);
    buttons.reset();
    EXPECT_DOUBLE_EQ(buttons.zoomBy(0.5), overlayMinScale);
    EXPECT_FALSE(t.wheel(0, true, 0, 0, true, 400, 800)); // no vertical delta: ignored
}

TEST(OverlayTransform, TheFullScreenPreviewZoomsToEightTimes)
{
    OverlayTransform t;
    for (int i = 0; i < 20; ++i)
        t.zoomBy(1.25);
    EXPECT_DOUBLE_EQ(t.scale(), 5.0);
    t.setMaxScale(8.0);
    for (int i = 0; i < 20; ++i)
        t.zoomAt(1.25, 10, 10);
    EXPECT_DOUBLE_EQ(t.scale(), 8.0);
    t.setMaxScale(5.0); // a lower limit brings the scale down with it
    EXPECT_DOUBLE_EQ(t.scale(), 5.0);
}

TEST(OverlayTransform, PlainWheelPansOnlyWhenZoomedAndStaysWithinTheContent)
{
    OverlayTransform t;
    // Not zoomed: left to the page's scroll view.
    EXPECT_FALSE(t.wheel(120, false, 0, 0, true, 400, 800));
    EXPECT_DOUBLE_EQ(t.translateY(), 0);
    // Panning always on (side by side): claimed even at scale 1.
    EXPECT_TRUE(t.wheel(120, false, 0, 0, false, 400, 800));
    EXPECT_DOUBLE_EQ(t.translateY(), -120);
    t.reset();

    t.zoomBy(2.0);
    EXPECT_TRUE(t.wheel(300, false, 0, 0, true, 400, 800));
    EXPECT_DOUBLE_EQ(t.translateY(), -300);
    // Content 800 × 2 in a viewport of 400: never above -1200, never below 0.
    EXPECT_TRUE(t.wheel(5000, false, 0, 0, true, 400, 800));
    EXPECT_DOUBLE_EQ(t.translateY(), -1200);
    EXPECT_TRUE(t.wheel(-9000, false, 0, 0, true, 400, 800));
    EXPECT_DOUBLE_EQ(t.translateY(), 0);
    EXPECT_DOUBLE_EQ(t.translateX(), 0);
}

TEST(ItemHighlightMatch, ScoresEqualContainedAndOverlappingLines)
{
    struct Case
    {
        const char *query;
        const char *line;
        double score;
    };
    const Case cases[] = {
        {"Copper pipe", "15MM X 3M COPPER PIPE", 1.0},                   // both words in the line
        {"Copper pipe", "COPPER PIPER FITTINGS", 0.5 + 0.5 * 11.0 / 21}, // containment beats overlap 0.5
        {"Paint", "PAINT", 1.0},
        {"Dog food", "DOG BOWL", 0.5},
        {"Diesel", "DIESEL NO 3", 1.0}, // one word: overlap only
        {"Diesel", "BIODIESEL", 0.0},
        {"  ", "ANYTHING", 0.0},
        {"Milk", "$4.50", 0.0},
    };
    for (const Case &c : cases) {
        const ItemHighlightMatch match
            = findBestItemHighlightMatch({OcrTextBlock{QString::fromUtf8(c.line), {}}}, QString::fromUtf8(c.query));
        EXPECT_NEAR(match.score, c.score, 1e-9) << c.query << " / " << c.line;
        EXPECT_EQ(match.lineIndex.has_value(), c.score > 0) << c.query << " / " << c.line;
    }
}

TEST(ItemHighlightMatch, FirstStrictlyBestLineWins)
{
    const QList<OcrTextBlock> lines{{"TOTAL", {}}, {"dog bowl", {}}, {"DOG BOWL LARGE", {}}, {"dog food", {}}, {"DOG FOOD", {}}};
    const ItemHighlightMatch match = findBestItemHighlightMatch(lines, "Dog food");
    ASSERT_TRUE(match.lineIndex);
    EXPECT_EQ(*match.lineIndex, 3); // the later equal line does not replace it
    EXPECT_EQ(match.score, 1.0);
    EXPECT_EQ(normaliseHighlightText("  15mm-X\t3M  copper/PIPE! "), "15mm x 3m copper pipe");
}

} // namespace
} // namespace pq
