/*
 * Feeds whole PDFs to the JPEG rasterizer and checks that it returns one decodable JPEG per page,
 * or throws a StateError naming the page it could not draw.
 */
#include "features/printing/jpeg_page_rasterizer.h"

#include "app/services/printing/print_test_pdf.h"
#include "base/exceptions.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <QImage>

namespace pq {
namespace {

TEST(JpegPageRasterizer, RendersEveryPageOrRefusesTheDocument)
{
    struct Case
    {
        const char *what;
        QByteArray pdf;
        // The refusal row's 0 is compared only if nothing was thrown, and the check before it has
        // failed by then.
        int pages;       // JPEGs expected, when it renders
        QString refusal; // the failure's message, when it does not
    };
    const Case table[] = {
        {"fifty-one pages: every one is printed", test::printTestPdf(51, QPageSize(QSizeF(60, 40), QPageSize::Point)), 51, {}},
        {"a page too small to draw is not left out silently",
         test::blankPagesPdf({QSizeF(60, 40), QSizeF(0.1, 0.1), QSizeF(60, 40)}), 0,
         QStringLiteral("Couldn't prepare page 2 of 3 of this document to print.")},
    };
    for (const Case &row : table) {
        try {
            const QList<QByteArray> pages = test::waitFor(jpegPageRasterizer()(row.pdf));
            EXPECT_TRUE(row.refusal.isEmpty()) << row.what << ": rendered " << pages.size() << " pages";
            ASSERT_EQ(pages.size(), row.pages) << row.what;
            for (const QByteArray &page : pages)
                EXPECT_FALSE(QImage::fromData(page, "JPEG").isNull()) << row.what;
        } catch (const StateError &error) {
            // A row that should render has an empty refusal, so an unexpected StateError fails
            // here and shows its own text.
            EXPECT_EQ(error.message(), row.refusal) << row.what;
        }
    }
}

} // namespace
} // namespace pq
