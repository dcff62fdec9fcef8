/*
 * Checks how OCR boxes are mapped back from a scaled image, and how the text of a run is joined
 * from its pages.
 */
#include "services/ocr/ocr_result.h"

#include "qt_printers.h"

#include <gtest/gtest.h>

namespace pq {

TEST(OcrResultModel, RescalingDividesEveryBoxAndKeepsTexts)
{
    OcrResult result;
    result.fullText = "A\nB";
    result.blocks = {{"A", {1, 2, 3, 4}}};
    result.lines = {{"A B", {0.5, 1, 10, 2.5}}};
    EXPECT_EQ(rescaleOcrResultBoundingBoxes(result, 1.0), result);
    // Dividing by 0.25 multiplies by 4, so a left of 1 becomes 4; the scale is the one the image
    // was shrunk by.
    const OcrResult larger = rescaleOcrResultBoundingBoxes(result, 0.25);
    EXPECT_EQ(larger.fullText, "A\nB");
    EXPECT_EQ(larger.blocks, QList<OcrTextBlock>({{"A", {4, 8, 12, 16}}}));
    EXPECT_EQ(larger.lines, QList<OcrTextBlock>({{"A B", {2, 4, 40, 10}}}));
    EXPECT_EQ(toString(OcrCandidateKind::price), "OcrCandidateKind.price");
}

TEST(OcrResultModel, RunFullTextSkipsPagesContinuedByHandAndBlankPages)
{
    OcrRunResult run;
    OcrResult first, blank, third;
    first.fullText = "FIRST";
    blank.fullText = "  \n ";
    third.fullText = "THIRD";
    run.pageResults = {first, std::nullopt, blank, third};
    run.overlayItemsByPage = {{}, {}, {}, {}};
    // Skipped pages leave no empty line behind, and a run without pages gives an empty text.
    EXPECT_EQ(run.fullText(), "FIRST\nTHIRD");
    EXPECT_EQ(OcrRunResult{}.fullText(), "");
}

} // namespace pq
