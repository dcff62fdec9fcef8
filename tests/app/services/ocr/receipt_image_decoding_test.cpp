/*
 * Tests how uploaded bytes become page images for OCR and for display. Single images pass through
 * unchanged if they decode and stay under a pixel cap, while PDF pages are rendered at two scales.
 * The failure style differs by case and callers depend on it: an unusable image or a PDF without
 * pages gives no value, but a damaged PDF throws. The inputs are produced in memory by the helpers
 * in receipt_images.h.
 */
#include "services/ocr/receipt_image_decoding.h"

#include "app/services/ocr/receipt_images.h"
#include "base/exceptions.h"
#include "wait_for.h"

#include <QImage>

#include <gtest/gtest.h>

namespace pq {

namespace {
QSize decodedSize(const QByteArray &bytes)
{
    const QImage image = QImage::fromData(bytes);
    return image.size();
}
} // namespace

TEST(ReceiptImageDecoding, SingleImageKeepsItsBytes)
{
    const QByteArray png = test::encodeImage(test::renderReceiptPage({"A"}, "DejaVu Sans"), "PNG");
    const auto pages = decodeSingleImage(png);
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 1);
    // An image is not encoded again: OCR and display both get the original bytes.
    EXPECT_EQ(pages->first().ocrBytes, png);
    EXPECT_EQ(pages->first().displayBytes, png);
    EXPECT_EQ(QSize(pages->first().width, pages->first().height), decodedSize(png));

    EXPECT_EQ(decodeSingleImage("just some text, not an image"), std::nullopt);
    EXPECT_EQ(test::waitFor(decodeSingleImageAsync(png)), pages);
}

TEST(ReceiptImageDecoding, ImageOverThePixelCapIsRefused)
{
    // The one-bit format keeps this at about 15 MB in memory, where 32 bits per pixel would take
    // 484 MB.
    QImage huge(11000, 11000, QImage::Format_Mono); // 121 million pixels
    huge.fill(1);
    EXPECT_EQ(decodeSingleImage(test::encodeImage(huge, "PNG")), std::nullopt);
    // Together with the image above, this places the cap at 100 million pixels or more, but below
    // 121 million.
    QImage large(10000, 10000, QImage::Format_Mono); // within the cap, over Qt's own default limit
    large.fill(1);
    const auto pages = decodeSingleImage(test::encodeImage(large, "PNG"));
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->first().width, 10000);
}

TEST(ReceiptImageDecoding, PdfPagesRenderInOrderWithCallbacks)
{
    const QByteArray pdf = test::writeReceiptPdf({{"PAGE ONE"}, {"PAGE TWO"}, {"PAGE THREE"}}, "DejaVu Sans");
    QList<int> started;
    // The callback receives page numbers counted from 1. It writes to a local list, which is read
    // only after the wait has ended.
    const auto pages = test::waitFor(renderAllPdfPages(pdf, [&](int page) { started.append(page); }));
    ASSERT_TRUE(pages);
    EXPECT_EQ(started, QList<int>({1, 2, 3}));
    ASSERT_EQ(pages->size(), 3);
    for (const DecodedImage &page : *pages) {
        // 80 x 120 mm is 226.8 x 340.2 points: 4x for OCR, 1.5x for display.
        EXPECT_NEAR(page.width, 907, 1);
        EXPECT_NEAR(page.height, 1361, 1);
        // The stored width and height describe the OCR image and not the smaller display image.
        EXPECT_EQ(decodedSize(page.ocrBytes), QSize(page.width, page.height));
        // 226.8 points times 1.5 is 340.2. That this equals the page height in points is a
        // coincidence of the 2:3 page shape.
        EXPECT_NEAR(decodedSize(page.displayBytes).width(), 340, 1);
        // Flattened onto white, not black.
        EXPECT_GT(qGray(QImage::fromData(page.ocrBytes).pixel(5, 5)), 240);
    }

    const auto first = test::waitFor(renderFirstPdfPage(pdf));
    ASSERT_TRUE(first);
    // The first-page call renders once, at display scale, and uses that image for both purposes,
    // so its width is 340 and not 907.
    EXPECT_EQ(first->ocrBytes, first->displayBytes);
    EXPECT_NEAR(first->width, 340, 1);
}

TEST(ReceiptImageDecoding, HugePdfPageIsScaledUnderTheCap)
{
    QByteArray bytes;
    {
        // The inner block ends the painter and then the writer before the bytes are used, so the
        // PDF is complete by then.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // At the usual 4x this page would be 8000 x 4000, or 32 million pixels.
        writer.setPageSize(QPageSize(QSizeF(2000, 1000), QPageSize::Point));
        QPainter painter(&writer);
        painter.drawText(100, 100, "BIG");
    }
    // Rendering and encoding the largest page allowed takes as long as the machine's load makes it.
    const auto pages = test::waitFor(renderAllPdfPages(bytes), test::untilDone);
    ASSERT_TRUE(pages);
    const DecodedImage &page = pages->first();
    // The cast comes before the multiplication, so the product is computed in 64 bits. The ratio
    // check below shows that both sides shrink by the same factor.
    EXPECT_LE(qint64(page.width) * page.height, maxPdfRenderPixels);
    EXPECT_NEAR(double(page.width) / page.height, 2.0, 0.01);
}

TEST(ReceiptImageDecoding, PdfWithoutPagesYieldsNothing)
{
    // A well-formed document (with its cross-reference table) whose page tree is empty.
    QByteArray empty = "%PDF-1.4\n";
    // Each offset is taken just before its object is appended, because the cross-reference table
    // must hold exact byte positions, padded to ten digits. The catalog starts at 9, right after
    // the header line. Measuring them keeps the table right when the object text is edited.
    const qsizetype catalog = empty.size();
    empty += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    const qsizetype pagesTree = empty.size();
    empty += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    const qsizetype xref = empty.size();
    empty += "xref\n0 3\n0000000000 65535 f \n" + QByteArray::number(catalog).rightJustified(10, '0') + " 00000 n \n"
             + QByteArray::number(pagesTree).rightJustified(10, '0') + " 00000 n \n"
             + "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    EXPECT_EQ(test::waitFor(renderAllPdfPages(empty)), std::nullopt);
    EXPECT_EQ(test::waitFor(renderFirstPdfPage(empty)), std::nullopt);
}

TEST(ReceiptImageDecoding, DamagedPdfFails)
{
    // The error is raised inside the asynchronous work and reaches the caller when the result is
    // waited for.
    EXPECT_THROW(test::waitFor(renderAllPdfPages("%PDF-1.4 broken")), StateError);
    EXPECT_THROW(test::waitFor(renderFirstPdfPage("not a pdf")), StateError);
}

} // namespace pq
