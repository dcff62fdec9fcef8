// Three receipts rendered here and read by the real tesseract through the fallback engine (the
// cloud refuses), the runner filling the draft from what the program read.
#include "services/ocr/receipt_image_decoding.h"
#include "features/receipts/receipt_ocr_runner.h"

#include "memory_drive.h"
#include "app/services/ocr/receipt_images.h"
#include "app/services/ocr/scripted_engines.h"
#include "manual_clock.h"
#include "qt_printers.h"
#include "services/ocr/cloud_vision_ocr_service.h"
#include "services/ocr/tesseract_cli_ocr_service.h"
#include "wait_for.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pq {

namespace {

using namespace std::chrono_literals;

// Members are built from top to bottom and destroyed in reverse. The log's callback reads dir, and
// the runner's factory uses offline, clock, dir and log, so the runner has to stay last.
struct RealReceiptFixture : ::testing::Test
{
    QTemporaryDir dir;
    test::ManualClock clock;
    FileDiagnosticLog log{[this] { return std::optional<QString>(dir.path()); }, clock};
    // Throws on each call, so the cloud engine cannot answer and the fallback has to read the
    // pages.
    test::ScriptedFunctionCaller offline{[](const QString &, const nlohmann::json &) -> nlohmann::json {
        throw CallableFunctionException("UNAVAILABLE", "offline");
    }};
    ReceiptOcrRunner runner{clock,
                            [this]() -> std::shared_ptr<OcrService> {
                                // The program and its language data are given as absolute paths,
                                // so these tests need tesseract installed in exactly these places.
                                OcrPlatform platform{&offline, &clock, "/usr/bin/tesseract",
                                                     "/usr/share/tesseract-ocr/5/tessdata", dir.path(), &log};
                                return buildPlatformOcrService(platform);
                            },
                            log};

    struct Read
    {
        ReceiptDraftController draft;
        OcrRunResult result;
    };

    // Runs the whole recognition over the pages, checks what holds for any receipt, and returns
    // the draft and result for the caller's own expectations. The runner gets the address of
    // draft, so the pair is created on the heap before the run starts.
    std::unique_ptr<Read> read(QList<DecodedImage> pages)
    {
        auto out = std::make_unique<Read>();
        std::shared_ptr<OcrRunnerScreen> noScreen;
        LivenessCheck alive = [] { return true; };
        // "Metro" is also the start of "Metro Fuel", so the fuel receipt shows that the longer
        // name wins.
        QStringList merchants{"Greenleaf Grocer", "Harbour Hardware", "Metro Fuel", "Metro"};
        RegionConfig region;
        OcrPagesOptions options;
        options.autoConfirmOnTimeout = true;
        out->result = test::waitFor(runner.runOcrOverPages(noScreen, &out->draft, alive,
                                                           MerchantDetectionSettings::defaults(), merchants, pages,
                                                           region, options),
                                    120s);
        for (qsizetype p = 0; p < pages.size(); ++p) {
            const QRectF bounds(0, 0, pages[p].width, pages[p].height);
            const auto &page = out->result.pageResults.value(p);
            EXPECT_TRUE(page.has_value()) << "page " << p;
            // EXPECT_TRUE lets the test go on after a failure, so a page without a result has to
            // be skipped before it is dereferenced.
            if (!page)
                continue;
            EXPECT_FALSE(page->blocks.isEmpty());
            for (const OcrTextBlock &block : page->blocks + page->lines) {
                const auto &b = block.boundingBox;
                // Each box must lie within its page, with one pixel of slack on every side.
                EXPECT_TRUE(bounds.adjusted(-1, -1, 1, 1).contains(QRectF(b.left, b.top, b.width, b.height)))
                    << block.text.toStdString();
            }
        }
        // Without this check, a cloud answer could satisfy the tests although tesseract never ran.
        EXPECT_TRUE(out->result.usedFallback);
        return out;
    }
};

} // namespace

TEST_F(RealReceiptFixture, CleanSansReceipt)
{
    const QByteArray png = test::encodeImage(test::renderReceiptPage(test::harbourHardwareLines(), "DejaVu Sans"), "PNG");
    const auto pages = decodeSingleImage(png);
    ASSERT_TRUE(pages);
    // The new variable is already in scope in its own initialiser and hides the method of the same
    // name, hence this->.
    const auto read = this->read(*pages);
    EXPECT_EQ(read->draft.merchant.text(), "Harbour Hardware");
    EXPECT_EQ(read->draft.date.text(), "03/03/2025");
    EXPECT_EQ(read->draft.amount.text(), "45.50");
}

TEST_F(RealReceiptFixture, SkewedNoisyPhotoInSerif)
{
    // Rotated 2 degrees anticlockwise on a noisy grey background, JPEG quality 60. (Rotated the
    // other way, the program reads the total's full stop as a colon: "65:52".)
    const QByteArray jpeg
        = test::photographReceipt(test::renderReceiptPage(test::metroFuelLines(), "DejaVu Serif"), -2.0, 14);
    const auto pages = decodeSingleImage(jpeg);
    ASSERT_TRUE(pages);
    const auto read = this->read(*pages);
    EXPECT_EQ(read->draft.merchant.text(), "Metro Fuel");
    EXPECT_EQ(read->draft.date.text(), "14/02/2025");
    // The log is read only when the comparison fails, because gtest evaluates the streamed part in
    // that case alone.
    EXPECT_EQ(read->draft.amount.text(), "65.52") << test::waitFor(log.readAll()).toStdString();
}

TEST_F(RealReceiptFixture, TwoPagePdfInMono)
{
    const QByteArray pdf = test::writeReceiptPdf(test::greenleafPdfPages(), "DejaVu Sans Mono");
    const auto pages = test::waitFor(renderAllPdfPages(pdf));
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 2);
    const auto read = this->read(*pages);
    EXPECT_EQ(read->draft.merchant.text(), "Greenleaf Grocer");
    EXPECT_EQ(read->draft.date.text(), "21/01/2025");
    EXPECT_EQ(read->draft.amount.text(), "18.15");
    // The price listed first is the same one that filled the draft's amount.
    EXPECT_EQ(read->result.prices.first(), 18.15);
}

} // namespace pq
