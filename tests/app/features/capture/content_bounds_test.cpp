// The crop proposal: the pure search on raw pixels, and photos composited from a rendered
// receipt on a dark, noisy table, decoded from JPEG bytes.
#include "app/services/ocr/receipt_images.h"
#include "features/capture/content_bounds.h"
#include "recording_log.h"
#include "wait_for.h"

#include <QPainter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace pq::test {
namespace {

// RGBA pixels of a w × h image: dark everywhere, white where paint says so.
QByteArray pixels(int w, int h, const std::function<bool(int, int)> &white)
{
    QByteArray rgba(qsizetype(w) * h * 4, '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const char v = white(x, y) ? char(240) : char(30);
            const qsizetype i = 4 * (qsizetype(y) * w + x);
            rgba[i] = v;
            rgba[i + 1] = v;
            rgba[i + 2] = v;
            rgba[i + 3] = char(255);
        }
    return rgba;
}

TEST(ContentBounds, FindsTheRectangleThatDiffersFromTheCorners)
{
    struct Case
    {
        const char *name;
        std::function<bool(int, int)> white;
        ContentBoundsFractions expected;
    };
    const int w = 100;
    const int h = 80;
    const Case cases[] = {
        {"white sheet on a dark table", [](int x, int y) { return x >= 20 && x < 80 && y >= 10 && y < 70; },
         {0.20, 10.0 / 80, 0.79, 69.0 / 80}},
        {"evenly dark", [](int, int) { return false; }, ContentBoundsFractions::fullFrame()},
        {"a speck under 5 % of the area", [](int x, int y) { return x >= 40 && x < 55 && y >= 30 && y < 45; },
         ContentBoundsFractions::fullFrame()},
        // Only the corners show the table: the content reaches every edge, which is not the
        // full frame and so is proposed.
        {"content to every edge", [](int x, int y) { return !((x < 4 || x >= 96) && (y < 4 || y >= 76)); },
         {0, 0, 99.0 / 100, 79.0 / 80}},
    };
    for (const Case &c : cases) {
        const ContentBoundsFractions found = detectContentBounds(h, pixels(w, h, c.white), w);
        EXPECT_NEAR(found.left, c.expected.left, 1e-9) << c.name;
        EXPECT_NEAR(found.top, c.expected.top, 1e-9) << c.name;
        EXPECT_NEAR(found.right, c.expected.right, 1e-9) << c.name;
        EXPECT_NEAR(found.bottom, c.expected.bottom, 1e-9) << c.name;
    }
    EXPECT_EQ(detectContentBounds(h, QByteArray(10, '\0'), w), ContentBoundsFractions::fullFrame());
}

// A camera-sized photo: the rendered receipt scaled into `place` on a dark table with noise.
QByteArray photo(QSize size, QRect place)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator noise(7);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int v = 35 + int(noise.bounded(12));
            line[x] = qRgb(v, v - 5, v - 10);
        }
    }
    QPainter painter(&image);
    painter.drawImage(place, renderReceiptPage(harbourHardwareLines(), "DejaVu Sans", 30));
    painter.end();
    return encodeImage(image, "JPEG", 90);
}

TEST(ContentBounds, CompositedPhotosGiveTheReceiptWithinTwoDetectionPixels)
{
    struct Case
    {
        QSize size;
        QRect receipt;
    };
    const Case cases[] = {
        {{2000, 1500}, {700, 150, 600, 1200}},
        {{1600, 1200}, {90, 300, 700, 820}},
        {{1200, 1600}, {250, 100, 700, 1300}},
    };
    RecordingLog log;
    const double tolerance = 2.0 / 600;
    for (const Case &c : cases) {
        const auto found = test::waitFor(detectContentBoundsFromImageBytes(photo(c.size, c.receipt), log));
        ASSERT_TRUE(found.has_value());
        const double w = c.size.width();
        const double h = c.size.height();
        EXPECT_NEAR(found->left, c.receipt.left() / w, tolerance);
        EXPECT_NEAR(found->top, c.receipt.top() / h, tolerance);
        EXPECT_NEAR(found->right, (c.receipt.left() + c.receipt.width()) / w, tolerance);
        EXPECT_NEAR(found->bottom, (c.receipt.top() + c.receipt.height()) / h, tolerance);
    }
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST(ContentBounds, EvenPhotoFullFrameAndUnreadableBytesProposeNothing)
{
    RecordingLog log;
    QImage even(1200, 900, QImage::Format_RGB32);
    even.fill(qRgb(200, 190, 180));
    EXPECT_FALSE(test::waitFor(detectContentBoundsFromImageBytes(encodeImage(even, "JPEG", 90), log)).has_value());

    // A photo that is all receipt: the corners are the receipt, so nothing stands out.
    QImage sheet(1200, 900, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    EXPECT_FALSE(test::waitFor(detectContentBoundsFromImageBytes(encodeImage(sheet, "PNG"), log)).has_value());
    EXPECT_TRUE(log.lines.isEmpty());

    EXPECT_FALSE(test::waitFor(detectContentBoundsFromImageBytes(QByteArray("not a photo"), log)).has_value());
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].startsWith("Camera capture: auto-crop detection failed: "));
}

} // namespace
} // namespace pq::test
