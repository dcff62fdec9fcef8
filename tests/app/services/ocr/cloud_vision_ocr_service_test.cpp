/*
 * Checks the two steps around text recognition: turning a cloud reply's JSON into an OcrResult,
 * and preparing a page image for the local engine. Parsing forgives what is absent or has the
 * wrong shape, but throws on a wrongly typed value. Preparation returns the new bytes together
 * with the scale it used, which a caller needs to map boxes back to the page.
 */
#include "services/ocr/cloud_vision_ocr_service.h"

#include "receipt_images.h"
#include "scripted_engines.h"
#include "wait_for.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace pq {

namespace {

using nlohmann::json;


} // namespace

TEST(CloudOcrReply, ParsesMapsAndToleratesMissingValues)
{
    const json reply = {{"fullText", "HARBOUR\nTOTAL 4.50"},
                        {"blocks", json::array({{{"text", "HARBOUR"}, {"left", 10}, {"top", 20.5}, {"height", 8}},
                                                "not a map",
                                                {{"left", 1}}})},
                        {"lines", "not a list"}};
    const OcrResult result = parseCloudOcrReply(reply);
    EXPECT_EQ(result.fullText, "HARBOUR\nTOTAL 4.50");
    ASSERT_EQ(result.blocks.size(), 2);
    EXPECT_EQ(result.blocks[0], (OcrTextBlock{"HARBOUR", {10, 20.5, 0, 8}})); // no "width": 0
    EXPECT_EQ(result.blocks[1], (OcrTextBlock{"", {1, 0, 0, 0}}));
    // A "lines" value that is not an array counts as no lines, just as a "blocks" element that is
    // not an object is skipped.
    EXPECT_TRUE(result.lines.isEmpty());

    EXPECT_EQ(parseCloudOcrReply(json::array({1, 2})), OcrResult{});
    EXPECT_EQ(parseCloudOcrReply(json(nullptr)), OcrResult{});
    // A text, coordinate or fullText that is present with the wrong type throws;
    // OcrServiceWithFallback turns such a reply into a local reading.
    EXPECT_THROW(parseCloudOcrReply({{"blocks", json::array({{{"text", 5}}})}}), std::invalid_argument);
    EXPECT_THROW(parseCloudOcrReply({{"lines", json::array({{{"left", "5"}}})}}), std::invalid_argument);
    EXPECT_THROW(parseCloudOcrReply({{"fullText", 1}}), std::invalid_argument);
}

TEST(LocalOcrPreparation, ScaleKeepsImagesUnderSeventyMillionPixels)
{
    // The scale applies to both sides, hence the square root: 70,000,000 / 100,000,000 = 0.7, and
    // 10000 * 0.8367 rounds to 8367.
    const double scale = localOcrScale(10000, 10000);
    EXPECT_DOUBLE_EQ(scale, std::sqrt(0.7));
    EXPECT_EQ(std::lround(10000 * scale), 8367);
    // Exactly 70,000,000 pixels still fits the cap, and an image without pixels keeps scale 1.
    EXPECT_EQ(localOcrScale(7000, 10000), 1.0);
    EXPECT_EQ(localOcrScale(0, 10), 1.0);
}

TEST(LocalOcrPreparation, GreyStretchedAndShrunkToTheCap)
{
    // Light paper, a dark block and a block halfway between them in grey.
    QImage colour(100, 100, QImage::Format_RGB32);
    colour.fill(QColor(200, 180, 160));
    const int light = qGray(qRgb(200, 180, 160)), dark = qGray(qRgb(60, 70, 80));
    // The greys are 183 for the paper, 68 for the dark block and 125 between them.
    const int middle = (light + dark) / 2;
    for (int y = 40; y < 60; ++y) {
        for (int x = 10; x < 40; ++x)
            colour.setPixel(x, y, qRgb(60, 70, 80));
        for (int x = 60; x < 90; ++x)
            colour.setPixel(x, y, qRgb(middle, middle, middle));
    }
    // 10,000 pixels against a cap of 7,000 give sides of 83.67, rounded to 84.
    const PreparedImage prepared = prepareImageForLocalOcr(test::encodeImage(colour, "PNG"), 7000);
    EXPECT_DOUBLE_EQ(prepared.scale, std::sqrt(0.7));
    const QImage out = QImage::fromData(prepared.bytes, "JPEG");
    ASSERT_FALSE(out.isNull());
    EXPECT_EQ(out.size(), QSize(84, 84));
    EXPECT_TRUE(out.isGrayscale());
    EXPECT_GT(qGray(out.pixel(80, 10)), 245); // the lightest value became white
    EXPECT_TRUE(prepared.bytes.startsWith("\xFF\xD8"));

    // The point (21, 42) divided by 0.8367 is about (25, 50), the centre of the dark block.
    EXPECT_LT(qGray(out.pixel(21, 42)), 10);  // the darkest value became black

    // Both ends of the stretch, and the straight line between them.
    const PreparedImage small = prepareImageForLocalOcr(test::encodeImage(colour, "PNG"));
    EXPECT_EQ(small.scale, 1.0);
    const QImage full = QImage::fromData(small.bytes);
    EXPECT_EQ(full.size(), QSize(100, 100));
    EXPECT_GT(qGray(full.pixel(50, 10)), 250);
    EXPECT_LT(qGray(full.pixel(25, 50)), 5);
    // (125 - 68) * 255 / (183 - 68) is about 126; the margins allow for JPEG loss.
    EXPECT_NEAR(qGray(full.pixel(75, 50)), (middle - dark) * 255.0 / (light - dark), 4);

    // Bytes that cannot be decoded pass through unchanged, so the engine itself gets to judge
    // them.
    const PreparedImage garbage = prepareImageForLocalOcr("not an image");
    EXPECT_EQ(garbage.bytes, "not an image");
    EXPECT_EQ(garbage.scale, 1.0);
}

} // namespace pq
